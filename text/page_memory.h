// How the process's allocator treats page-sized buffers.
#pragma once

#include <cstddef>

namespace reader {

// An extraction builds a handful of buffers as large as the page. With the allocator's defaults, buffers
// of a few megabytes are mapped fresh from the system and handed back at every free, so each extraction
// of such a page pays for faulting them in again (four times the cost per megabyte of smaller and larger
// pages, measured). The programs call this once at start-up: buffers up to 64 MiB come from the heap,
// and up to 256 MiB of freed heap is kept for the next page instead of being returned at once.
// Call it before any other thread starts: the allocator reads these settings without a lock.
void keepPageSizedBuffers();

// A buffer of many megabytes that a stage fills from its start (the cleaned text, the one byte per line
// of a page of many lines) is asked to be backed by the system's large pages where it offers them: the
// first write to each 2 MiB then costs one fault instead of 512. On a page of nothing but line breaks the
// faults were a third of the extraction's time. Call it once the buffer is reserved and before its bytes
// are first written. A buffer of less than a few large pages, and a system without them, are left as they
// are; the advice changes no byte and no size.
void adviseLargePages(const void* data, std::size_t bytes);

}  // namespace reader
