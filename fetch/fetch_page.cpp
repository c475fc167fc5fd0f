// The page fetch on libcurl.
//
// One GET per call on a fresh easy handle; the client state that outlives a call (libcurl's global set-up
// and the cookie store) is made at the first fetch and kept for the life of the process.
#include "fetch/fetch_page.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fetch/http_answer.h"
#include "fetch/transfer.h"
#include "text/ascii.h"
#include "text/fatal_error.h"
#include "text/plain_words.h"

namespace reader {
namespace {

// What the reader calls itself on the wire.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Only web pages: a redirect to file:, ftp: or anything else must not be followed, or a hostile page could
// make the reader read local files or talk to other services.
constexpr const char* kAllowedSchemes = "http,https";

// A redirect loop ends here, with an empty result.
constexpr long kMaxRedirects = 10;

// libcurl hands the body over in pieces of at most its receive buffer, and each piece is appended until
// the body ends, so the piece size never shows in the result. 100 KiB pieces keep a large page to a few
// dozen appends; a small page arrives in one.
constexpr long kReceiveBufferBytes = 102400;

// --- Process-wide client state ---

// Cookies live in a share handle so that one fetch's cookies go back with the next, for the life of the
// process, as a browser session would keep them. Looked-up host names and TLS sessions are shared too, so
// a batch of pages from one site resolves the name once and resumes its TLS session instead of starting
// anew. Connections themselves are not shared: libcurl does not support a shared connection cache across
// threads, and the HTTP/1.0 requests close the connection after each answer anyway. The share is built once
// and never released: it lasts as long as the process. A failed set-up is tried again at the next fetch.
//
// Fetches may run on many threads at once: libcurl's global set-up and the building of the share happen
// under clientMutex, each fetch has an easy handle of its own, and libcurl takes the share's locks below
// around every use of the cookie store.
std::mutex clientMutex;
bool globalReady = false;
CURLSH* sharedState = nullptr;
std::mutex shareLocks[CURL_LOCK_DATA_LAST];

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void*) {
  shareLocks[data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE].lock();
}
void unlockShared(CURL*, curl_lock_data data, void*) {
  shareLocks[data < CURL_LOCK_DATA_LAST ? data : CURL_LOCK_DATA_NONE].unlock();
}

CURLSH* clientState() {
  std::lock_guard<std::mutex> guard(clientMutex);
  if (sharedState != nullptr) return sharedState;
  if (!globalReady) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    globalReady = true;
  }
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShared) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShared) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    curl_share_cleanup(share);
    return nullptr;
  }
  sharedState = share;
  return sharedState;
}

// --- The address ---

// ASCII only, whatever locale the program runs in: a GBK byte is never a letter of a scheme.
bool isSchemeChar(char c) {
  return ascii::isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The part of the address that holds the path: after "scheme://authority", up to the query. Empty when the
// address has no "//" after the scheme, which leaves such an address to libcurl as typed.
std::pair<std::size_t, std::size_t> pathSpan(std::string_view address, std::size_t colon) {
  if (address.substr(colon + 1, 2) != "//") return {0, 0};
  const std::size_t begin = std::min(address.find_first_of("/?", colon + 3), address.size());
  const std::size_t end = std::min(address.find('?', begin), address.size());
  return {begin, end};
}

// The address as it goes to libcurl, or nothing (with the reason) when it must not be fetched at all.
//  - The fragment is cut at the first "#": it belongs to the reader, never to the server.
//  - An address without a scheme is refused here: libcurl would otherwise guess one, and the reader
//    fetches only what plainly names http or https.
//  - Each space becomes %20, since libcurl refuses an address with a space in it.
//  - Bytes above 127 in the path become %XX. libcurl 7.88 encodes them there itself whatever it is given
//    (in lower case), so raw bytes cannot reach the wire in the path; doing it here keeps the request line
//    ours and the same on every libcurl. Servers decode %XX in a path to the very bytes typed.
//  - Every other byte goes out as typed: GBK bytes in the query and elsewhere are passed on unchanged.
std::optional<std::string> requestAddress(std::string_view typed, std::string& refusal) {
  if (typed.empty()) {
    refusal = "the address is empty";
    return std::nullopt;
  }
  typed = typed.substr(0, typed.find('#'));

  const std::size_t colon = typed.find(':');
  const std::string_view scheme = typed.substr(0, colon == std::string_view::npos ? 0 : colon);
  bool named = !scheme.empty() && ascii::isLetter(scheme.front());
  for (char c : scheme) named = named && isSchemeChar(c);
  if (!named || !(ascii::equalIgnoringCase(scheme, "http") || ascii::equalIgnoringCase(scheme, "https"))) {
    refusal = "the address does not begin with http:// or https://";
    return std::nullopt;
  }

  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto [pathBegin, pathEnd] = pathSpan(typed, colon);
  std::string sent;
  sent.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(typed[i]);
    if (byte == ' ') {
      sent += "%20";
    } else if (byte > 127 && i >= pathBegin && i < pathEnd) {
      sent += '%';
      sent += kHex[byte >> 4];
      sent += kHex[byte & 0x0F];
    } else {
      sent += typed[i];
    }
  }
  return sent;
}

// --- The cookie store's bound ---
//
// libcurl keeps every cookie it is given and scans a host's cookies on every new one, so a server that sets
// fresh cookies on each answer makes each fetch slower than the last. After a fetch whose answers set any
// cookie, the store is read back and, when it holds more than the bounds allow, rebuilt without the
// cookies set longest ago. libcurl's own list carries no age that spans hosts, so the age is kept here: the
// order in which each cookie (by host, path and name) was first seen with its present value and expiry.
// A fetch on another thread that sets cookies while the store is being rebuilt may lose them; the next
// answer sets them again.

struct CookieAge {
  std::string line;  // as libcurl lists it: domain, subdomains, path, secure, expiry, name, value
  std::uint64_t setAt = 0;
};

std::mutex cookieAgesMutex;
std::map<std::string, CookieAge> cookieAges;  // by host, path and name
std::uint64_t cookieClock = 0;

// The tab-separated fields of one listed cookie line.
std::vector<std::string_view> cookieFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// The host a listed cookie belongs to: its domain without the HttpOnly marker and the leading dot.
std::string_view cookieHost(std::string_view domain) {
  constexpr std::string_view kHttpOnly = "#HttpOnly_";
  if (domain.substr(0, kHttpOnly.size()) == kHttpOnly) domain.remove_prefix(kHttpOnly.size());
  if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  return domain;
}

struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void boundCookieStore(CURL* easy) {
  curl_slist* listed = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &listed) != CURLE_OK) return;
  const std::unique_ptr<curl_slist, SlistCleanup> owner(listed);

  struct Listed {
    std::string key, host;
    CookieAge age;
  };
  std::lock_guard<std::mutex> guard(cookieAgesMutex);
  std::vector<Listed> cookies;
  for (const curl_slist* item = listed; item != nullptr; item = item->next) {
    const std::string_view line = item->data;
    const std::vector<std::string_view> fields = cookieFields(line);
    if (fields.size() < 7) continue;  // not a cookie line; libcurl lists nothing else
    Listed cookie;
    cookie.host = cookieHost(fields[0]);
    cookie.key.append(cookie.host).append(1, '\t').append(fields[2]).append(1, '\t').append(fields[5]);
    cookie.age.line = line;
    const auto known = cookieAges.find(cookie.key);
    // A cookie set again with the same value and expiry keeps its age; a changed one is new.
    cookie.age.setAt =
        (known != cookieAges.end() && known->second.line == line) ? known->second.setAt : ++cookieClock;
    cookies.push_back(std::move(cookie));
  }

  // Oldest first; cookies set by the same answer keep libcurl's order.
  std::stable_sort(cookies.begin(), cookies.end(),
                   [](const Listed& a, const Listed& b) { return a.age.setAt < b.age.setAt; });
  std::map<std::string_view, std::size_t> perHost;
  for (const Listed& cookie : cookies) ++perHost[cookie.host];
  std::vector<bool> dropped(cookies.size(), false);
  std::size_t kept = cookies.size();
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    std::size_t& hostCount = perHost[cookies[i].host];
    if (hostCount > CookiesPerHost) {
      dropped[i] = true;
      --hostCount;
      --kept;
    }
  }
  for (std::size_t i = 0; i < cookies.size() && kept > CookiesInTotal; ++i) {
    if (!dropped[i]) {
      dropped[i] = true;
      --kept;
    }
  }

  cookieAges.clear();
  const bool rebuild = kept < cookies.size();
  if (rebuild) curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    if (dropped[i]) continue;
    if (rebuild) curl_easy_setopt(easy, CURLOPT_COOKIELIST, cookies[i].age.line.c_str());
    cookieAges.emplace(std::move(cookies[i].key), std::move(cookies[i].age));
  }
}

// What the header lines of the answers tell: how many Set-Cookie lines came, so that the store is looked
// at only after a fetch that changed it, and the reason phrase of the last status line, the final
// answer's (libcurl reports the code but not the words).
struct HeaderNotes {
  std::size_t cookieHeaders = 0;
  std::string reason;
};

std::size_t readHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  auto& notes = *static_cast<HeaderNotes*>(user);
  constexpr std::string_view kSetCookie = "set-cookie:";
  std::string_view line(data, n);
  if (line.size() >= kSetCookie.size() &&
      ascii::equalIgnoringCase(line.substr(0, kSetCookie.size()), kSetCookie)) {
    ++notes.cookieHeaders;
  } else if (line.substr(0, 5) == "HTTP/") {
    // "HTTP/1.1 404 Not Found": the words after the version and the code. An interim answer (100
    // Continue) or a redirect is followed by the next status line, which replaces it.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const std::size_t version = line.find(' ');
    const std::size_t code = version == std::string_view::npos ? version : line.find(' ', version + 1);
    constexpr std::size_t kLongestReason = 200;
    try {
      notes.reason =
          code == std::string_view::npos ? std::string() : std::string(line.substr(code + 1, kLongestReason));
    } catch (const std::bad_alloc&) {
      notes.reason.clear();
    }
  }
  return n;
}

// --- One transfer ---

struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  std::size_t maxBodyBytes = 0;
  bool sized = false;   // the body's room was set from the announced length, or there was none to go by
  bool capped = false;  // the body reached maxBodyBytes and reading stopped
  bool skipErrorBodies = false;
  bool skipNonPageBodies = false;
  bool skipped = false;  // the answer's head showed a body that is not wanted, and reading stopped
  // The size of the body that could not be held, when memory ran out; reported once libcurl has returned,
  // since no exception may pass through libcurl's own frames.
  std::size_t unallocated = 0;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::size_t room = transfer.maxBodyBytes - transfer.body.size();
  if (transfer.skipped) return n;  // a short body not wanted, read past so its connection stays open
  if (!transfer.sized && (transfer.skipErrorBodies || transfer.skipNonPageBodies)) {
    // The first piece of the final answer's body: its head is all there.
    long status = 0;
    const char* type = nullptr;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_TYPE, &type);
    if ((transfer.skipErrorBodies && !isSuccessStatus(status)) ||
        (transfer.skipNonPageBodies && type != nullptr && !isPageType(parseContentType(type).mediaType))) {
      transfer.skipped = true;
      // A short body announced as such (an error page, as a rule) is read and dropped: stopping would
      // close the connection, and a kept-alive one is worth more than a few kilobytes. Anything else ends
      // here.
      constexpr curl_off_t kReadPastBytes = 64 << 10;
      curl_off_t announced = -1;
      curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      return announced >= 0 && announced <= kReadPastBytes ? n : 0;
    }
  }
  if (!transfer.sized) {
    // A body that grew by appending alone would be copied at every doubling of its room, and every room
    // it left behind would stay with the process: a page of 64 MiB would cost twice its size before the
    // extraction starts. With its length announced it is read into one room of that size. An announced
    // length is only a hint (a server may send less, or lie): the room is held at the page limit, and a
    // room that cannot be had is simply not set aside.
    transfer.sized = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      try {
        transfer.body.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(announced), transfer.maxBodyBytes)));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  try {
    if (n > room) {
      // Keep what fits and stop: answering with fewer bytes than offered ends the transfer.
      transfer.body.append(data, room);
      transfer.capped = true;
      return 0;
    }
    transfer.body.append(data, n);
  } catch (const std::bad_alloc&) {
    transfer.unallocated = transfer.body.size() + n;
    return 0;
  }
  return n;
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The program's own request headers: exactly "Accept: */*". An entry with nothing after the colon takes out
// a header libcurl would otherwise add by itself. Host stays; User-Agent is set on its own. For the single
// fetch Accept-Encoding is taken out too, because the decoding of compressed answers is switched on
// (CURLOPT_ACCEPT_ENCODING), which would otherwise announce it: that request asks for no compression, and
// only a server that compresses anyway has its body decoded. A bulk fetch announces gzip and deflate.
std::unique_ptr<curl_slist, HeaderListCleanup> requestHeaders(transfer::Style style) {
  curl_slist* list = nullptr;
  const bool single = style == transfer::Style::Single;
  for (const char* line : {"Accept: */*", "Expect:", "Pragma:", single ? "Accept-Encoding:" : nullptr}) {
    if (line == nullptr) break;
    curl_slist* longer = curl_slist_append(list, line);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return std::unique_ptr<curl_slist, HeaderListCleanup>(list);
}

// The final answer's status, address and type, as libcurl kept them.
void describeAnswer(CURL* easy, FetchOutcome& outcome) {
  long status = 0;
  if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) outcome.status = status;
  if (outcome.status == 0) return;  // no answer came
  const char* address = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &address) == CURLE_OK && address != nullptr)
    outcome.finalAddress = address;
  const char* type = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    ContentType parsed = parseContentType(type);
    outcome.mediaType = std::move(parsed.mediaType);
    outcome.charset = std::move(parsed.charset);
  }
}

}  // namespace

namespace transfer {

CURLSH* clientState() {
  return reader::clientState();
}

struct Prepared {
  std::unique_ptr<curl_slist, HeaderListCleanup> headers;
  std::unique_ptr<CURL, EasyCleanup> easy;
  std::string target;
  Transfer transfer;
  HeaderNotes notes;
  std::size_t maxBodyBytes = 0;
  char errorText[CURL_ERROR_SIZE] = "";
};

void PreparedCleanup::operator()(Prepared* prepared) const {
  delete prepared;
}

CURL* easyHandle(const Prepared& prepared) {
  return prepared.easy.get();
}

PreparedTransfer prepare(const GbkText& address, const FetchLimits& limits, Style style, std::string& failure,
                         long secondsLeft) {
  std::string refusal;
  std::optional<std::string> target = requestAddress(address.view(), refusal);
  if (!target) {
    failure = refusal;
    return nullptr;
  }
  CURLSH* share = clientState();
  PreparedTransfer prepared(new Prepared);
  prepared->headers = requestHeaders(style);
  prepared->easy.reset(curl_easy_init());
  if (share == nullptr || !prepared->headers || !prepared->easy) {
    failure = "the HTTP client could not be started";
    return nullptr;
  }
  prepared->target = std::move(*target);
  CURL* easy = prepared->easy.get();
  Transfer& transfer = prepared->transfer;
  transfer.easy = easy;
  transfer.maxBodyBytes = limits.maxBodyBytes;
  transfer.skipErrorBodies = limits.skipErrorBodies;
  transfer.skipNonPageBodies = limits.skipNonPageBodies;
  prepared->maxBodyBytes = limits.maxBodyBytes;

  CURLcode status = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (status == CURLE_OK) status = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, prepared->errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  // The address is set as a string and only ever so on this handle.
  set(CURLOPT_URL, prepared->target.c_str());
  set(CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_HTTP_VERSION,
      static_cast<long>(style == Style::Single ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_USERAGENT, limits.userAgent.empty() ? kUserAgent : limits.userAgent.c_str());
  set(CURLOPT_HTTPHEADER, prepared->headers.get());
  // Decodes a body sent with Content-Encoding gzip or deflate. The single fetch's header list keeps its
  // request from asking (servers compress without being asked); a bulk fetch asks, to spare the network.
  set(CURLOPT_ACCEPT_ENCODING, style == Style::Single ? "" : "gzip, deflate");
  // A user name and password in the address go out only when the server asks for them.
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  // The cookie engine on, with nothing read from disk; the store itself is the shared one.
  set(CURLOPT_SHARE, share);
  set(CURLOPT_COOKIEFILE, "");
  // Left to itself libcurl waits minutes to connect and for ever on a silent server; neither may freeze the
  // reader. What arrived before the limit struck is still the result.
  set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
  set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  const long bound = secondsLeft > 0 ? secondsLeft : limits.totalSeconds;
  if (bound > 0) set(CURLOPT_TIMEOUT, bound);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_WRITEFUNCTION, receiveBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, readHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&prepared->notes));
  if (status != CURLE_OK) {
    failure = curl_easy_strerror(status);
    return nullptr;
  }
  return prepared;
}

FetchOutcome finish(Prepared& prepared, CURLcode result) {
  FetchOutcome outcome;
  CURL* easy = prepared.easy.get();
  Transfer& transfer = prepared.transfer;
  if (prepared.notes.cookieHeaders > 0) boundCookieStore(easy);
  describeAnswer(easy, outcome);
  if (outcome.status != 0) outcome.reason = std::move(prepared.notes.reason);
  if (transfer.unallocated != 0) fatalOutOfMemory(transfer.unallocated);
  if (transfer.skipped) {
    // Described above; the caller tells why by the status or the type.
    outcome.failure = "the answer is not a page";
  } else if (transfer.capped) {
    outcome.tooLarge = true;
    outcome.failure = largerThanText(prepared.maxBodyBytes);
  } else if (result != CURLE_OK) {
    outcome.failure = prepared.errorText[0] != '\0' ? prepared.errorText : curl_easy_strerror(result);
  }
  outcome.transferResult = static_cast<int>(result);
  // Whatever arrived is the result, also when the transfer broke off.
  outcome.body = ByteSeq(std::move(transfer.body));
  return outcome;
}

std::string hostOf(const GbkText& address) {
  std::string refusal;
  const std::optional<std::string> target = requestAddress(address.view(), refusal);
  if (!target) return {};
  CURLU* url = curl_url();
  if (url == nullptr) return {};
  std::string host;
  if (curl_url_set(url, CURLUPART_URL, target->c_str(), 0) == CURLUE_OK) {
    char* name = nullptr;
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &name, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      host = std::string(name) + ":" + port;
      for (char& c : host) c = ascii::toLower(c);
    }
    curl_free(name);
    curl_free(port);
  }
  curl_url_cleanup(url);
  return host;
}

}  // namespace transfer

bool isWebAddress(std::string_view address) {
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = address.substr(0, colon);
  return ascii::equalIgnoringCase(scheme, "http") || ascii::equalIgnoringCase(scheme, "https");
}

FetchOutcome fetchPageDetailed(const GbkText& address, const FetchLimits& limits) {
  FetchOutcome outcome;
  transfer::PreparedTransfer prepared =
      transfer::prepare(address, limits, transfer::Style::Single, outcome.failure);
  if (!prepared) return outcome;
  const CURLcode result = curl_easy_perform(transfer::easyHandle(*prepared));
  return transfer::finish(*prepared, result);
}

ByteSeq fetchPage(const GbkText& address) {
  return std::move(fetchPageDetailed(address).body);
}

}  // namespace reader
