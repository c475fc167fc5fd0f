// The page fetch: one HTTP or HTTPS GET of an address, the whole response body as bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/byte_text.h"

namespace reader {

// Bounds that keep a silent or endless server from freezing or exhausting the reader. Tests shorten them.
struct FetchLimits {
  long connectTimeoutSeconds = 60;  // give up connecting after this long
  long stallSeconds = 60;           // abort when fewer than stallBytesPerSecond arrive for this long
  long stallBytesPerSecond = 1;
  std::size_t maxBodyBytes = std::size_t{64} << 20;  // stop reading here; what was read is the result
  long totalSeconds = 0;  // give up the whole fetch after this long, redirects included; 0: no such bound
  std::string userAgent;  // the User-Agent sent; empty: the reader's own
  // Stop as soon as the final answer's head shows a status outside 2xx (errorBodies) or a type that is
  // plainly no page (nonPageBodies, isPageType), instead of reading a body that will be refused: a batch
  // need not download a video to learn it is no article. The answer is still described; the body is empty
  // and failure says why. The window reads every body, as the answer's own title tells the user.
  bool skipErrorBodies = false;
  bool skipNonPageBodies = false;
};

// What one fetch brought. The answer's fields describe the final answer, after redirects; a fetch that got
// no answer at all leaves status 0 and the rest empty.
struct FetchOutcome {
  ByteSeq body;              // the bytes received (all of them, or those before the failure)
  std::string failure;       // empty on success; otherwise the client's reason, in plain words
  bool tooLarge = false;     // the body went past maxBodyBytes: body holds only its first maxBodyBytes
  long status = 0;           // the final answer's HTTP status code
  std::string reason;        // its reason phrase as sent ("Not Found"); may be empty
  std::string finalAddress;  // the address the final answer came from
  std::string mediaType;     // its Content-Type without parameters, lower case; empty when none was sent
  std::string charset;       // the Content-Type's charset parameter as sent; empty when none
  int tries = 1;             // how many times the address was asked for (a bulk fetch retries)
  int transferResult = 0;    // libcurl's result code for the last try, 0 when it went through
};

// How many cookies the process keeps between fetches: at most CookiesPerHost for one host and
// CookiesInTotal for all hosts together; past either, the cookies set longest ago are dropped first. A
// server that sets new cookies on every answer would otherwise grow the store, and the time each fetch
// spends in it, without end. 50 per host is what browsers have always had to keep at the least.
inline constexpr std::size_t CookiesPerHost = 50;
inline constexpr std::size_t CookiesInTotal = 1000;

// Whether address names a page the fetch reads: it begins with "http://" or "https://", the scheme in any
// mix of upper and lower case ("HTTP://" too). The command-line reader tells addresses from file names by it.
bool isWebAddress(std::string_view address);

// The body of the final response (redirects followed, the status never examined), or the bytes received
// before a failure, or an empty ByteSeq. Only http and https, also on redirects; the fragment is never
// sent. The request asks for no compression, but a body a server compresses anyway with gzip or deflate
// (Content-Encoding) is decoded. Reports nothing.
ByteSeq fetchPage(const GbkText& address);

// The same fetch and the same request, telling what came back: the final answer's status, address and
// type beside the body, and why the fetch failed. The status is reported, never judged: a 404 page's
// body is read like any other, and a failure means the transfer itself went wrong.
FetchOutcome fetchPageDetailed(const GbkText& address, const FetchLimits& limits = {});

}  // namespace reader
