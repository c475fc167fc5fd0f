// What an HTTP answer is, read off its status and headers: the rules the fetch, the web-archive reader
// and the batch front ends share, so that an answer is judged the same wherever it comes from.
#pragma once

#include <string>
#include <string_view>

namespace reader {

// A Content-Type header's value taken apart. mediaType is "type/subtype" in lower case, without
// parameters or spaces; charset is the charset parameter's value as sent (quotes and spaces around it
// removed), or empty.
struct ContentType {
  std::string mediaType;
  std::string charset;
};
ContentType parseContentType(std::string_view value);

// Whether an answer of this media type may hold a page to read. A missing type, any text/ type and the XML
// forms of HTML are pages; what is plainly something else (image/, audio/, video/, font/, model/,
// multipart/, and application/ types other than XML: PDF, archives, octet-stream, JSON, ...) is not.
// Servers label pages loosely, so only a type that cannot be a page is refused.
bool isPageType(std::string_view mediaType);

// Whether status is a success (200-299).
bool isSuccessStatus(long status);

// A sender's words (a server's or an archive's) as they may be shown on one line of a terminal: printable
// ASCII only, every other byte as "?", cut to a line's length. No escape sequence or line break of theirs
// reaches the user's terminal.
std::string printableWords(std::string_view text);

// How a failed status is told: "HTTP 404 Not Found", or "HTTP 404" when the answer gave no reason.
std::string statusText(long status, std::string_view reason);

// How an answer whose type is not a page is told: "not a page: image/png".
std::string notAPageText(std::string_view mediaType);

}  // namespace reader
