#include "fetch/http_answer.h"

#include "text/ascii.h"

namespace reader {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii::toLower(c);
  return lower;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string printableWords(std::string_view text) {
  constexpr std::size_t kLongest = 120;
  std::string shown;
  for (char c : text.substr(0, kLongest)) shown += (c >= ' ' && c <= '~') ? c : '?';
  if (text.size() > kLongest) shown += "...";
  return shown;
}

ContentType parseContentType(std::string_view value) {
  ContentType type;
  const std::size_t semicolon = value.find(';');
  type.mediaType = lowered(trimmed(value.substr(0, semicolon)));
  std::erase_if(type.mediaType, [](char c) { return c == ' ' || c == '\t'; });
  std::string_view rest =
      semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view parameter = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!ascii::equalIgnoringCase(trimmed(parameter.substr(0, equals)), "charset")) continue;
    std::string_view charset = trimmed(parameter.substr(equals + 1));
    if (charset.size() >= 2 && (charset.front() == '"' || charset.front() == '\'') &&
        charset.back() == charset.front())
      charset = trimmed(charset.substr(1, charset.size() - 2));
    type.charset = charset;
    break;
  }
  return type;
}

bool isPageType(std::string_view mediaType) {
  const std::string type = lowered(mediaType);
  if (type.empty() || startsWith(type, "text/")) return true;
  if (startsWith(type, "application/"))
    return type == "application/xhtml+xml" || type == "application/xml" || endsWith(type, "+xml") ||
           type == "application/x-httpd-php";
  for (std::string_view other : {"image/", "audio/", "video/", "font/", "model/", "multipart/"}) {
    if (startsWith(type, other)) return false;
  }
  // A type of a family not named above (a server's own, or a malformed one): not plainly something else.
  return true;
}

bool isSuccessStatus(long status) {
  return status >= 200 && status <= 299;
}

std::string statusText(long status, std::string_view reason) {
  std::string text = "HTTP " + std::to_string(status);
  reason = trimmed(reason);
  if (!reason.empty()) text.append(1, ' ').append(printableWords(reason));
  return text;
}

std::string notAPageText(std::string_view mediaType) {
  return "not a page: " + printableWords(mediaType);
}

}  // namespace reader
