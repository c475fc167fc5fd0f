// The archive reader on zlib.
//
// libarchive also reads WARC, but it names each entry by the path part of WARC-Target-URI alone (the
// scheme and host are dropped) and tells nothing of where in the archive a record begins, and the reader
// needs the whole address as the page's source and the offset in its errors; so the few rules of the
// format are read here directly.
#include "sources/warc_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "fetch/http_answer.h"
#include "text/ascii.h"
#include "text/fatal_error.h"

namespace reader {
namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 18;
// A header line longer than this, or more header lines than this, is not a WARC record's: the reading
// stops there rather than holding an endless "line".
constexpr std::size_t kMaxHeaderLine = std::size_t{64} << 10;
constexpr int kMaxHeaderLines = 1000;
// The HTTP headers in front of a page, allowed on top of the page's own size limit.
constexpr std::size_t kHttpHeaderAllowance = std::size_t{1} << 20;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Splits "Name: value" into its two trimmed parts; false when the line has no colon.
bool headerField(std::string_view line, std::string_view& name, std::string_view& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = trimmed(line.substr(0, colon));
  value = trimmed(line.substr(colon + 1));
  return true;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A chunked body put together. A chunk cut short, or a size line that is not hexadecimal, ends the body
// with what came before it: the page is what the server managed to send.
std::string unchunked(std::string_view body) {
  std::string whole;
  std::size_t at = 0;
  for (;;) {
    const std::size_t lineEnd = body.find('\n', at);
    if (lineEnd == std::string_view::npos) break;
    std::string_view sizeText = trimmed(body.substr(at, lineEnd - at));
    sizeText = sizeText.substr(0, sizeText.find(';'));
    std::size_t size = 0;
    bool valid = !sizeText.empty() && sizeText.size() <= 15;
    for (char c : sizeText) {
      const char lower = ascii::toLower(c);
      int digit = lower >= '0' && lower <= '9'   ? lower - '0'
                  : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                 : -1;
      if (digit < 0) valid = false;
      size = size * 16 + static_cast<std::size_t>(std::max(digit, 0));
    }
    if (!valid || size == 0) break;
    at = lineEnd + 1;
    whole.append(body.substr(at, size));
    if (body.size() - at <= size) break;
    at += size;
    if (body.substr(at, 2) == "\r\n") {
      at += 2;
    } else if (body.substr(at, 1) == "\n") {
      at += 1;
    }
  }
  return whole;
}

}  // namespace

bool isWarcName(std::string_view name) {
  auto endsWith = [&](std::string_view suffix) {
    return name.size() > suffix.size() &&
           ascii::equalIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
  };
  return endsWith(".warc") || endsWith(".warc.gz");
}

namespace {

// Where an HTTP head ends: the blank line after its headers, "\r\n\r\n" or a bare "\n\n", whichever
// comes first. npos when response holds no such line (from at on; at lets a growing block be searched
// once).
struct HeadSpan {
  std::size_t headEnd = std::string_view::npos;
  std::size_t bodyStart = std::string_view::npos;
};
HeadSpan headSpan(std::string_view response, std::size_t at = 0) {
  HeadSpan span;
  const std::size_t crlf = response.find("\r\n\r\n", at);
  const std::size_t bare = response.find("\n\n", at);
  if (crlf != std::string_view::npos && (bare == std::string_view::npos || crlf <= bare)) {
    span = {crlf, crlf + 4};
  } else if (bare != std::string_view::npos) {
    span = {bare, bare + 2};
  }
  return span;
}

// What an HTTP head says of the body after it.
struct HttpHead {
  long status = 0;  // 0 when the first line is no HTTP status line
  ContentType type;
  bool chunked = false;
  std::string contentEncoding;  // lower case, spaces removed; empty for none
};

HttpHead readHead(std::string_view head) {
  HttpHead read;
  const std::string_view statusLine = trimmed(head.substr(0, head.find('\n')));
  if (statusLine.substr(0, 5) == "HTTP/") {
    const std::size_t space = statusLine.find(' ');
    const std::string_view code =
        space == std::string_view::npos ? std::string_view() : statusLine.substr(space + 1, 3);
    if (code.size() == 3 &&
        std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
      read.status = std::stol(std::string(code));
  }
  std::size_t lineStart = head.find('\n');  // the status line is not a header
  while (lineStart != std::string_view::npos) {
    const std::size_t lineEnd = head.find('\n', lineStart + 1);
    const std::string_view line = head.substr(
        lineStart + 1, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart - 1);
    lineStart = lineEnd;
    std::string_view name, value;
    if (!headerField(line, name, value)) continue;
    auto lowered = [](std::string_view text) {
      std::string lower;
      for (char c : text)
        if (c != ' ' && c != '\t') lower += ascii::toLower(c);
      return lower;
    };
    if (ascii::equalIgnoringCase(name, "Content-Type")) {
      read.type = parseContentType(value);
    } else if (ascii::equalIgnoringCase(name, "Transfer-Encoding")) {
      read.chunked = lowered(value).find("chunked") != std::string::npos;
    } else if (ascii::equalIgnoringCase(name, "Content-Encoding")) {
      read.contentEncoding = lowered(value);
    }
  }
  return read;
}

// Whether a response with this head is one of the archive's pages: a success, and HTML or untyped.
HttpPayload::Kind judge(const HttpHead& head) {
  if (!isSuccessStatus(head.status)) return HttpPayload::Kind::NotSuccess;
  if (!head.type.mediaType.empty() && head.type.mediaType != "text/html") return HttpPayload::Kind::NotHtml;
  return HttpPayload::Kind::Page;
}

enum class Inflated { Whole, TooLarge, Corrupt };

// A body sent compressed, inflated into out up to maxBytes. gzip: a gzip stream; otherwise "deflate",
// which servers send both as a zlib stream, as the standard says, and as raw deflate data.
Inflated inflateBody(std::string_view body, bool gzip, std::size_t maxBytes, std::string& out) {
  auto attempt = [&](int windowBits) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return Inflated::Corrupt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    constexpr std::size_t kStep = std::size_t{1} << 16;
    Inflated result = Inflated::Corrupt;
    for (;;) {
      const std::size_t before = out.size();
      const std::size_t room = std::min(kStep, maxBytes + 1 - before);
      out.resize(before + room);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      z.avail_out = static_cast<uInt>(room);
      const int status = inflate(&z, Z_NO_FLUSH);
      out.resize(before + room - z.avail_out);
      if (out.size() > maxBytes) {
        result = Inflated::TooLarge;
        break;
      }
      if (status == Z_STREAM_END) {
        result = Inflated::Whole;
        break;
      }
      // Out of input before the end, or data that is not what it claims: the body cannot be read whole.
      if (status != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) break;
    }
    inflateEnd(&z);
    return result;
  };
  if (body.size() > std::numeric_limits<uInt>::max()) return Inflated::TooLarge;
  if (gzip) return attempt(16 + MAX_WBITS);
  const Inflated zlibStream = attempt(MAX_WBITS);
  return zlibStream == Inflated::Corrupt ? attempt(-MAX_WBITS) : zlibStream;
}

}  // namespace

HttpPayload httpPayload(std::string_view response, std::size_t maxPageBytes) {
  const HeadSpan span = headSpan(response);
  // Headers without an end: the response carries no body.
  const HttpHead head = readHead(response.substr(0, span.headEnd));
  HttpPayload payload;
  payload.kind = judge(head);
  payload.charset = head.type.charset;
  if (payload.kind != HttpPayload::Kind::Page) return payload;
  const std::string_view body =
      span.bodyStart == std::string_view::npos ? std::string_view() : response.substr(span.bodyStart);
  std::string whole = head.chunked ? unchunked(body) : std::string(body);

  const std::string& coding = head.contentEncoding;
  if (!coding.empty() && coding != "identity") {
    const bool gzip = coding == "gzip" || coding == "x-gzip";
    if (!gzip && coding != "deflate") {
      payload.kind = HttpPayload::Kind::Unreadable;
      payload.reason =
          "the payload is encoded as " + printableWords(coding) + ", which the reader cannot decode";
      return payload;
    }
    std::string inflated;
    switch (inflateBody(whole, gzip, maxPageBytes, inflated)) {
      case Inflated::Whole:
        whole = std::move(inflated);
        break;
      case Inflated::TooLarge:
        payload.kind = HttpPayload::Kind::TooLarge;
        return payload;
      case Inflated::Corrupt:
        payload.kind = HttpPayload::Kind::Unreadable;
        payload.reason = "the payload's " + coding + " data is corrupt or cut short";
        return payload;
    }
  }
  if (whole.size() > maxPageBytes) {
    payload.kind = HttpPayload::Kind::TooLarge;
    return payload;
  }
  payload.body = ByteSeq(std::move(whole));
  return payload;
}

// --- The archive's bytes, uncompressed ---

class WarcReader::Stream {
 public:
  explicit Stream(const std::string& path) {
    // Opened without waiting, and read only when it is a regular file: a FIFO named like an archive would
    // otherwise hold the reader (and, in a host, whoever waits on it) in open() until a writer came.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      error_ = std::error_code(errno, std::generic_category()).message();
      return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      error_ = std::error_code(errno, std::generic_category()).message();
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      error_ = S_ISDIR(status.st_mode) ? "is a directory" : "is not a regular file";
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    if (!readInput()) return;
    gzip_ = in_.size() >= 2 && static_cast<unsigned char>(in_[0]) == 0x1F &&
            static_cast<unsigned char>(in_[1]) == 0x8B;
    if (gzip_) {
      std::memset(&z_, 0, sizeof z_);
      if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) {
        error_ = "the decompressor could not be started";
        return;
      }
      zReady_ = true;
    } else {
      buffer_ = std::move(in_);
      in_.clear();
    }
  }
  ~Stream() {
    if (zReady_) inflateEnd(&z_);
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& error() const { return error_; }
  // Bytes of the uncompressed archive consumed so far: the offset of the next byte.
  std::uint64_t offset() const { return consumed_; }

  // The next line without its line end. Nothing at the end of the archive (also when a line is cut
  // short by the end or an error), or when the line is longer than maxLength (tooLong set).
  std::optional<std::string> readLine(std::size_t maxLength, bool& tooLong) {
    tooLong = false;
    // How far past position_ the search has looked: fill() moves the unread bytes to the buffer's start,
    // so the search resumes relative to position_, not at an index into the old buffer.
    std::size_t searched = 0;
    for (;;) {
      const std::size_t end = buffer_.find('\n', position_ + searched);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(position_, end - position_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        consume(end + 1 - position_);
        return line;
      }
      searched = buffer_.size() - position_;
      if (buffer_.size() - position_ > maxLength) {
        tooLong = true;
        return std::nullopt;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // Passes over the line ends (LF and CR) before the next record, in bulk: an archive may hold any number
  // of them between records, and each is worth no more work than a byte of a body.
  void skipLineEnds() {
    for (;;) {
      consume(lineEndsAt(position_) - position_);
      if (position_ < buffer_.size() || !fill()) return;
    }
  }

  // Where the run of line ends from `at` on stops, within the buffer. Eight bytes at a time while they
  // are all LF or CR LF pairs, the runs a flood of empty lines is made of, then byte by byte.
  std::size_t lineEndsAt(std::size_t at) const {
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t kCrLf = 0x0A0D0A0D0A0D0A0Dull;  // "\r\n\r\n..." read little-endian
    constexpr std::uint64_t kLfCr = 0x0D0A0D0A0D0A0D0Aull;  // "\n\r\n\r..."
    const char* bytes = buffer_.data();
    const std::size_t size = buffer_.size();
    while (size - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if (word != kLf && word != kCrLf && word != kLfCr) break;
      at += 8;
    }
    while (at < size && (bytes[at] == '\n' || bytes[at] == '\r')) ++at;
    return at;
  }

  // Exactly n bytes appended to out (or dropped when out is null); false when the archive ends first.
  bool read(std::uint64_t n, std::string* out) {
    while (n > 0) {
      if (position_ == buffer_.size() && !fill()) return false;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer_.size() - position_));
      if (out) out->append(buffer_, position_, take);
      consume(take);
      n -= take;
    }
    return true;
  }

 private:
  void consume(std::size_t n) {
    position_ += n;
    consumed_ += n;
    if (position_ == buffer_.size()) {
      buffer_.clear();
      position_ = 0;
    }
  }

  // Appends what the file has next to in_; false at its end or on an error.
  bool readInput() {
    if (inputEnded_ || !error_.empty()) return false;
    const std::size_t before = in_.size();
    in_.resize(before + kReadBytes);
    for (;;) {
      const ssize_t got = ::read(fd_, in_.data() + before, kReadBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = std::error_code(errno, std::generic_category()).message();
      in_.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got <= 0) inputEnded_ = true;
      return got > 0;
    }
  }

  // Appends more uncompressed bytes to buffer_; false at the end of the archive or on an error.
  bool fill() {
    if (position_ > 0) {
      buffer_.erase(0, position_);
      position_ = 0;
    }
    if (!gzip_) {
      in_.swap(buffer_);
      const std::size_t before = in_.size();
      const bool more = readInput();
      in_.swap(buffer_);
      return more && buffer_.size() > before;
    }
    for (;;) {
      if (inAt_ == in_.size()) {
        in_.clear();
        inAt_ = 0;
        if (!readInput()) {
          if (inMember_ && error_.empty()) error_ = "the archive ends inside a gzip member";
          return false;
        }
      }
      if (!inMember_) {
        // A new member must begin here; two bytes tell.
        if (in_.size() - inAt_ < 2) {
          in_.erase(0, inAt_);
          inAt_ = 0;
          if (!readInput() && in_.size() < 2) {
            error_ = "the archive has stray bytes after its last gzip member";
            return false;
          }
        }
        if (static_cast<unsigned char>(in_[inAt_]) != 0x1F ||
            static_cast<unsigned char>(in_[inAt_ + 1]) != 0x8B) {
          error_ = "the archive has bytes that are not gzip after a gzip member";
          return false;
        }
        inflateReset(&z_);
        inMember_ = true;
      }
      const std::size_t before = buffer_.size();
      buffer_.resize(before + kReadBytes);
      z_.next_in = reinterpret_cast<Bytef*>(in_.data() + inAt_);
      z_.avail_in = static_cast<uInt>(in_.size() - inAt_);
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.data() + before);
      z_.avail_out = static_cast<uInt>(kReadBytes);
      const int status = inflate(&z_, Z_NO_FLUSH);
      inAt_ = in_.size() - z_.avail_in;
      buffer_.resize(before + kReadBytes - z_.avail_out);
      if (status == Z_STREAM_END) {
        inMember_ = false;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        error_ = std::string("the gzip data is corrupt (") + (z_.msg ? z_.msg : "inflate failed") + ")";
        return false;
      }
      if (buffer_.size() > before) return true;
    }
  }

  int fd_ = -1;
  bool gzip_ = false;
  bool zReady_ = false;
  z_stream z_{};
  bool inMember_ = false;
  bool inputEnded_ = false;
  std::string in_;  // compressed bytes read from the file, from inAt_ on not yet inflated
  std::size_t inAt_ = 0;
  std::string buffer_;  // uncompressed bytes, from position_ on not yet consumed
  std::size_t position_ = 0;
  std::uint64_t consumed_ = 0;
  std::string error_;
};

// --- Records ---

WarcReader::WarcReader(std::string path, std::size_t maxPageBytes)
    : path_(std::move(path)), maxPageBytes_(maxPageBytes), stream_(std::make_unique<Stream>(path_)) {
  if (!stream_->error().empty()) {
    failure_ = stream_->error();
    error_ = path_ + ": " + failure_;
    ended_ = true;
  }
}

WarcReader::~WarcReader() = default;

bool WarcReader::fail(std::uint64_t offset, const std::string& reason) {
  failure_ = "record at offset " + std::to_string(offset) + ": " + reason;
  error_ = path_ + ": " + failure_;
  ended_ = true;
  return false;
}

std::optional<WarcPage> WarcReader::next() {
  while (!ended_) {
    // Records are followed by an empty line or two; anything else between them is not a record.
    stream_->skipLineEnds();
    const std::uint64_t start = stream_->offset();
    bool tooLong = false;
    std::optional<std::string> line = stream_->readLine(kMaxHeaderLine, tooLong);
    if (!line) {
      if (tooLong)
        fail(start, "a line of more than " + std::to_string(kMaxHeaderLine) + " bytes, not a WARC record");
      else if (!stream_->error().empty())
        fail(start, stream_->error());
      ended_ = true;
      return std::nullopt;
    }
    if (line->rfind("WARC/", 0) != 0) {
      fail(start, "not a WARC record (no WARC/ version line)");
      return std::nullopt;
    }

    std::string type, targetUri;
    std::optional<std::uint64_t> length;
    for (int count = 0;; ++count) {
      line = stream_->readLine(kMaxHeaderLine, tooLong);
      if (!line) {
        fail(start, !stream_->error().empty() ? stream_->error()
                    : tooLong                 ? "a header line is too long"
                                              : "the archive ends inside the record's headers");
        return std::nullopt;
      }
      if (line->empty()) break;
      if (count == kMaxHeaderLines) {
        fail(start, "the record has too many header lines");
        return std::nullopt;
      }
      std::string_view name, value;
      if (!headerField(*line, name, value)) continue;
      if (ascii::equalIgnoringCase(name, "WARC-Type")) {
        type = value;
      } else if (ascii::equalIgnoringCase(name, "WARC-Target-URI")) {
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
          value = value.substr(1, value.size() - 2);
        targetUri = value;
      } else if (ascii::equalIgnoringCase(name, "Content-Length")) {
        length = decimal(value);
        if (!length) {
          fail(start, "the record's Content-Length is not a number");
          return std::nullopt;
        }
      }
    }
    if (!length) {
      fail(start, "the record has no Content-Length");
      return std::nullopt;
    }

    if (!ascii::equalIgnoringCase(type, "response")) {
      if (!stream_->read(*length, nullptr)) {
        fail(start, !stream_->error().empty() ? stream_->error() : "the archive ends inside the record");
        return std::nullopt;
      }
      ++skipped_.notResponse;
      continue;
    }

    // The HTTP head first, a piece at a time, so that a record that is no page is skipped whatever its
    // size and only a page's body is held.
    std::string block;
    std::uint64_t left = *length;
    auto take = [&](std::uint64_t n, std::string* into) {
      n = std::min(n, left);
      left -= n;
      return stream_->read(n, into);
    };
    constexpr std::uint64_t kHeadPiece = std::uint64_t{1} << 14;
    HeadSpan span;
    bool readWell = true;
    while (left > 0 && span.headEnd == std::string_view::npos && block.size() < kHttpHeaderAllowance) {
      const std::size_t searched = block.size() < 3 ? 0 : block.size() - 3;
      readWell = take(kHeadPiece, &block);
      if (!readWell) break;
      span = headSpan(block, searched);
    }
    HttpPayload::Kind kind = HttpPayload::Kind::Page;
    if (readWell) {
      kind = judge(readHead(std::string_view(block).substr(0, span.headEnd)));
      const std::uint64_t bodyBytes =
          (span.bodyStart == std::string_view::npos ? 0 : block.size() - span.bodyStart) + left;
      // A chunked body carries its chunks' size lines on top of the page; the allowance covers them.
      const bool fits = bodyBytes <= maxPageBytes_ + kHttpHeaderAllowance;
      const bool keep = kind == HttpPayload::Kind::Page && fits;
      // The block grows with the bytes that arrive, never by the length the record declares: a record of
      // a hundred bytes may claim any length. Memory that runs out for a real page is the fatal report.
      readWell = reportingExhaustedMemory(static_cast<std::size_t>(bodyBytes),
                                          [&] { return take(left, keep ? &block : nullptr); });
      if (kind == HttpPayload::Kind::Page && !fits) kind = HttpPayload::Kind::TooLarge;
    }
    if (!readWell) {
      fail(start, !stream_->error().empty() ? stream_->error() : "the archive ends inside the record");
      return std::nullopt;
    }
    if (kind == HttpPayload::Kind::NotSuccess) {
      ++skipped_.notSuccess;
      continue;
    }
    if (kind == HttpPayload::Kind::NotHtml) {
      ++skipped_.notHtml;
      continue;
    }
    WarcPage page;
    page.targetUri = std::move(targetUri);
    page.offset = start;
    if (kind == HttpPayload::Kind::TooLarge) {
      page.tooLarge = true;
      return page;
    }
    HttpPayload payload =
        reportingExhaustedMemory(block.size(), [&] { return httpPayload(block, maxPageBytes_); });
    page.charset = std::move(payload.charset);
    if (payload.kind == HttpPayload::Kind::TooLarge) {
      page.tooLarge = true;
    } else if (payload.kind == HttpPayload::Kind::Unreadable) {
      page.failure = "record at offset " + std::to_string(start) + ": " + payload.reason;
    } else {
      page.payload = std::move(payload.body);
    }
    return page;
  }
  return std::nullopt;
}

}  // namespace reader
