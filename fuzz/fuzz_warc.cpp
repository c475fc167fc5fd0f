// The web archive reader on arbitrary bytes, as a crawl's file may hold them: it must end every archive
// with its pages or one error, never crash, hang or hold more than the archive gives; and the HTTP payload
// of any response is a page only when its status is a success, and never longer than the limit (an
// encoded body is inflated no further than the limit).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sources/warc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  {
    constexpr std::size_t kLimit = 1 << 16;
    const reader::HttpPayload payload = reader::httpPayload(bytes, kLimit);
    FUZZ_CHECK(payload.body.view().size() <= kLimit);
    FUZZ_CHECK(payload.kind == reader::HttpPayload::Kind::Page || payload.body.empty());
    if (payload.kind == reader::HttpPayload::Kind::Page) FUZZ_CHECK(bytes.substr(0, 5) == "HTTP/");
  }

  // The reader reads files: the bytes go to one in memory.
  const int fd = ::memfd_create("fuzz-warc", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    FUZZ_CHECK(written > 0);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  {
    reader::WarcReader archive(path, 1 << 20);
    std::uint64_t lastOffset = 0;
    bool first = true;
    while (std::optional<reader::WarcPage> page = archive.next()) {
      // Records come in order, each after the one before.
      FUZZ_CHECK(first || page->offset > lastOffset);
      lastOffset = page->offset;
      first = false;
      FUZZ_CHECK(page->payload.view().size() <= std::size_t{1} << 20);
      FUZZ_CHECK(!page->tooLarge || page->payload.empty());
      FUZZ_CHECK(page->failure.empty() || page->payload.empty());
    }
    FUZZ_CHECK(!archive.next());  // the end stays the end
    if (!archive.error().empty()) FUZZ_CHECK(archive.error().rfind(path + ": ", 0) == 0);
  }
  ::close(fd);
  return 0;
}
