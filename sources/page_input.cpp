#include "sources/page_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "text/fatal_error.h"
#include "text/plain_words.h"

namespace reader {
namespace {

// Reads fd to its end into source.bytes, or records why not. Reading stops one byte past maxBytes: that
// byte is enough to know the page is too large, and nothing more is held in memory.
void readToEnd(int fd, std::size_t maxBytes, PageInput& source) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    source.failure = errnoText(errno);
    return;
  }
  if (S_ISDIR(status.st_mode)) {
    source.failure = "is a directory";
    return;
  }
  const bool regular = S_ISREG(status.st_mode);
  if (regular && static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
    source.failure = largerThanText(maxBytes);
    return;
  }

  // The buffer grows by doubling, and never past the one byte over the limit. Its size is asked for
  // here rather than left to the string, so that exhausted memory can name the request that failed.
  const std::size_t ceiling = maxBytes + 1;
  std::string bytes;
  auto makeRoom = [&](std::size_t wanted) {
    if (wanted <= bytes.capacity()) return;
    const std::size_t grown = std::min(std::max(wanted, bytes.capacity() * 2), ceiling);
    try {
      bytes.reserve(grown);
    } catch (const std::bad_alloc&) {
      fatalOutOfMemory(grown);
    }
  };
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  // A regular file's size is known: one buffer of that size (and the byte that shows a file grown since).
  makeRoom(regular ? std::min(static_cast<std::size_t>(status.st_size) + 1, ceiling) : kPiece);
  for (;;) {
    const std::size_t room = ceiling - bytes.size();
    const std::size_t piece = std::min(kPiece, room);
    makeRoom(bytes.size() + piece);
    const std::size_t before = bytes.size();
    bytes.resize(before + piece);  // within the capacity just made: no allocation
    const ssize_t got = ::read(fd, bytes.data() + before, piece);
    bytes.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      source.failure = errnoText(errno);
      return;
    }
    if (bytes.size() > maxBytes) {
      source.failure = largerThanText(maxBytes);
      return;
    }
  }
  source.bytes = ByteSeq(std::move(bytes));
}

}  // namespace

PageInput readPageFile(const std::string& path, std::size_t maxBytes) {
  PageInput source;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    source.failure = errnoText(errno);
    return source;
  }
  readToEnd(fd, maxBytes, source);
  ::close(fd);
  return source;
}

PageInput readPageDescriptor(int fd, std::size_t maxBytes) {
  PageInput source;
  if (fd < 0) {
    source.failure = "standard input is closed";
    return source;
  }
  readToEnd(fd, maxBytes, source);
  return source;
}

}  // namespace reader
