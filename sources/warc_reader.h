// Web archives (WARC) as pages: each HTML response record is one page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/byte_text.h"

namespace reader {

// One page out of an archive.
struct WarcPage {
  std::string targetUri;  // the record's WARC-Target-URI as it stands (its angle brackets removed)
  ByteSeq payload;        // the HTTP body: status line and headers removed, chunked and content coding undone
  std::string charset;    // the charset its HTTP Content-Type names, or empty
  std::uint64_t offset = 0;  // where the record begins, in bytes of the uncompressed archive
  bool tooLarge = false;     // the page is larger than the reader's limit; payload is empty
  std::string failure;       // the page's body could not be read (an unknown content coding, corrupt
                             // compressed data): "record at offset N: ..."; payload is empty
};

// The records an archive's reading skipped, by why.
struct SkippedRecords {
  std::size_t notResponse = 0;  // warcinfo, request, metadata, revision, ... records
  std::size_t notHtml = 0;      // responses whose payload is not text/html
  std::size_t notSuccess = 0;   // responses whose HTTP status is not 2xx
  std::size_t total() const { return notResponse + notHtml + notSuccess; }
  SkippedRecords& operator+=(const SkippedRecords& other) {
    notResponse += other.notResponse;
    notHtml += other.notHtml;
    notSuccess += other.notSuccess;
    return *this;
  }
};

// Reads an archive from its start, a record at a time, without holding more than one record. The archive
// is plain (.warc), one gzip member per record (.warc.gz as crawls write it), or one gzip stream over the
// whole file; which is read off its first bytes, not its name.
//
// A `response` record whose HTTP status is 2xx and whose payload is text/html, or says nothing of its
// type, is a page; every other record (warcinfo, request, metadata, revision, a response of another type
// or status) is skipped and counted by why. The status and type are read off the record's HTTP head
// before its size is judged, so a record that is no page is skipped whatever its size; a page larger
// than maxPageBytes (after its content coding is undone) is given without its bytes, marked tooLarge. A
// payload sent with Content-Encoding gzip, x-gzip or deflate is inflated, up to maxPageBytes; any other
// coding, or corrupt compressed data, is the page's failure.
//
// A truncated or corrupt archive ends the reading with an error that names the archive and the offset of
// the record where it went wrong; the pages before it have been given already.
class WarcReader {
 public:
  WarcReader(std::string path, std::size_t maxPageBytes);
  ~WarcReader();
  WarcReader(const WarcReader&) = delete;
  WarcReader& operator=(const WarcReader&) = delete;

  // The next page, or nothing at the end of the archive or at an error.
  std::optional<WarcPage> next();

  // Empty while reading goes well and after a clean end; otherwise "PATH: REASON", e.g.
  // "crawl.warc.gz: record at offset 5120: the archive ends inside the record".
  const std::string& error() const { return error_; }
  // The error without the archive's name: "record at offset 5120: the archive ends inside the record".
  const std::string& failure() const { return failure_; }
  const std::string& path() const { return path_; }

  std::size_t skippedRecords() const { return skipped_.total(); }
  const SkippedRecords& skipped() const { return skipped_; }

 private:
  class Stream;
  bool fail(std::uint64_t offset, const std::string& reason);

  std::string path_;
  std::size_t maxPageBytes_;
  std::unique_ptr<Stream> stream_;
  std::string error_;
  std::string failure_;
  SkippedRecords skipped_;
  bool ended_ = false;
};

// Whether a name is read as a web archive: it ends in .warc or .warc.gz, in any case.
bool isWarcName(std::string_view name);

// The HTTP response a response record holds, judged and unpacked as the reader takes it.
struct HttpPayload {
  enum class Kind { Page, NotSuccess, NotHtml, TooLarge, Unreadable };
  Kind kind = Kind::Page;
  ByteSeq body;         // Page: the body, status line and headers removed, chunks joined, coding undone
  std::string charset;  // the Content-Type's charset parameter, or empty
  std::string reason;  // Unreadable: why, e.g. "the payload is encoded as br, which the reader cannot decode"
};
// httpResponse is the record's whole block; a body of more than maxPageBytes once unpacked is TooLarge.
// Exposed for the tests.
HttpPayload httpPayload(std::string_view httpResponse, std::size_t maxPageBytes);

}  // namespace reader
