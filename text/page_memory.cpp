#include "text/page_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace reader {

void keepPageSizedBuffers() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t LargePage = std::uintptr_t{2} << 20;
  if (bytes < 2 * LargePage) return;
  // Only the large pages wholly inside the buffer: the advice covers whole pages of the mapping, and the
  // bytes around the buffer belong to others.
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + LargePage - 1) & ~(LargePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(LargePage - 1);
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint only
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace reader
