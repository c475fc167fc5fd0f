#include "app/fetch_failure.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace reader {
namespace {

// The words of the line, in code page 936 (in the comments, _ marks a space).
// 读取失败：
constexpr std::string_view kNothingRead = "\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC\xA3\xBA";
// 页面没有读完：
constexpr std::string_view kPartRead = "\xD2\xB3\xC3\xE6\xC3\xBB\xD3\xD0\xB6\xC1\xCD\xEA\xA3\xBA";
// 没有填写地址
constexpr std::string_view kNoAddress = "\xC3\xBB\xD3\xD0\xCC\xEE\xD0\xB4\xB5\xD8\xD6\xB7";
// 地址要以 http:// 或 https:// 开头
constexpr std::string_view kNotWebAddress =
    "\xB5\xD8\xD6\xB7\xD2\xAA\xD2\xD4 http:// \xBB\xF2 https:// \xBF\xAA\xCD\xB7";
// 地址的格式不对
constexpr std::string_view kBadAddress = "\xB5\xD8\xD6\xB7\xB5\xC4\xB8\xF1\xCA\xBD\xB2\xBB\xB6\xD4";
// 不支持_
constexpr std::string_view kUnsupported = "\xB2\xBB\xD6\xA7\xB3\xD6 ";
// _地址
constexpr std::string_view kAddressOfKind = " \xB5\xD8\xD6\xB7";
// 找不到主机_
constexpr std::string_view kHostNotFound = "\xD5\xD2\xB2\xBB\xB5\xBD\xD6\xF7\xBB\xFA ";
// 无法连接到_
constexpr std::string_view kCannotConnect = "\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB5\xBD ";
// （连接被拒绝）
constexpr std::string_view kRefused = "\xA3\xA8\xC1\xAC\xBD\xD3\xB1\xBB\xBE\xDC\xBE\xF8\xA3\xA9";
// 连接_
constexpr std::string_view kConnecting = "\xC1\xAC\xBD\xD3 ";
// _超时
constexpr std::string_view kTimedOut = " \xB3\xAC\xCA\xB1";
// 连接超时
constexpr std::string_view kConnectTimedOut = "\xC1\xAC\xBD\xD3\xB3\xAC\xCA\xB1";
// 服务器_
constexpr std::string_view kServer = "\xB7\xFE\xCE\xF1\xC6\xF7 ";
// _秒没有送来数据
constexpr std::string_view kSecondsSilent = " \xC3\xEB\xC3\xBB\xD3\xD0\xCB\xCD\xC0\xB4\xCA\xFD\xBE\xDD";
// 读取超时
constexpr std::string_view kReadTimedOut = "\xB6\xC1\xC8\xA1\xB3\xAC\xCA\xB1";
// 服务器的证书未通过验证
constexpr std::string_view kCertificate =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xB5\xC4\xD6\xA4\xCA\xE9\xCE\xB4\xCD\xA8\xB9\xFD\xD1\xE9\xD6\xA4";
// 安全连接（TLS）失败
constexpr std::string_view kTlsFailed =
    "\xB0\xB2\xC8\xAB\xC1\xAC\xBD\xD3\xA3\xA8"
    "TLS"
    "\xA3\xA9\xCA\xA7\xB0\xDC";
// 页面超过_
constexpr std::string_view kPageOver = "\xD2\xB3\xC3\xE6\xB3\xAC\xB9\xFD ";
// ，只读取了前_
constexpr std::string_view kOnlyFirst = "\xA3\xAC\xD6\xBB\xB6\xC1\xC8\xA1\xC1\xCB\xC7\xB0 ";
// _字节
constexpr std::string_view kBytes = " \xD7\xD6\xBD\xDA";
// 重定向超过_
constexpr std::string_view kRedirectsOver = "\xD6\xD8\xB6\xA8\xCF\xF2\xB3\xAC\xB9\xFD ";
// _次
constexpr std::string_view kTimes = " \xB4\xCE";
// 服务器没有回答
constexpr std::string_view kNoAnswer = "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xBB\xD3\xD0\xBB\xD8\xB4\xF0";
// 连接中断
constexpr std::string_view kConnectionBroken = "\xC1\xAC\xBD\xD3\xD6\xD0\xB6\xCF";
// 网络组件无法启动
constexpr std::string_view kClientNotStarted =
    "\xCD\xF8\xC2\xE7\xD7\xE9\xBC\xFE\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The run of decimal digits that begins at `from`, or nothing.
std::string_view digitsAt(std::string_view text, std::size_t from) {
  if (from >= text.size()) return {};
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return text.substr(from, end - from);
}

// The first run of decimal digits after `marker`, or nothing when the marker is absent.
std::string_view numberAfter(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  return at == std::string_view::npos ? std::string_view() : digitsAt(text, at + marker.size());
}

// A size as a reader thinks of it: whole mebibytes as "N MB", anything else in bytes.
std::string sizeInWords(std::string_view digits) {
  std::size_t bytes = 0;
  for (char c : digits) bytes = bytes * 10 + static_cast<std::size_t>(c - '0');
  constexpr std::size_t kMebibyte = std::size_t{1} << 20;
  if (bytes >= kMebibyte && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MB";
  return std::string(digits).append(kBytes);
}

// libcurl's "Failed to connect to HOST port PORT after N ms: REASON", said as HOST:PORT with the reason
// in words; an IPv6 host in brackets, as it would be typed. Empty when the failure is not of this form.
std::string connectFailure(std::string_view failure) {
  constexpr std::string_view kOpening = "Failed to connect to ";
  constexpr std::string_view kPort = " port ";
  if (failure.substr(0, kOpening.size()) != kOpening) return {};
  const std::size_t portAt = failure.find(kPort, kOpening.size());
  if (portAt == std::string_view::npos) return {};
  const std::string_view host = failure.substr(kOpening.size(), portAt - kOpening.size());
  const std::string_view port = digitsAt(failure, portAt + kPort.size());
  std::string where = contains(host, ":") ? "[" + std::string(host) + "]" : std::string(host);
  if (!port.empty()) where.append(1, ':').append(port);

  const std::size_t reasonAt = failure.find(": ", portAt);
  const std::string_view reason =
      reasonAt == std::string_view::npos ? std::string_view() : failure.substr(reasonAt + 2);
  if (contains(reason, "Timeout") || contains(reason, "timed out"))
    return std::string(kConnecting).append(where).append(kTimedOut);
  std::string line = std::string(kCannotConnect).append(where);
  if (contains(reason, "refused")) line.append(kRefused);
  return line;
}

// The failure in words, without the opening; the client's own words when it is none of the known kinds.
std::string reasonInWords(std::string_view failure) {
  if (failure == "the address is empty") return std::string(kNoAddress);
  if (failure == "the address does not begin with http:// or https://") return std::string(kNotWebAddress);
  if (failure == "the HTTP client could not be started") return std::string(kClientNotStarted);
  if (failure.substr(0, 3) == "URL" || failure.substr(0, 11) == "Port number" ||
      contains(failure, "Malformed"))
    return std::string(kBadAddress);

  // A redirect to a scheme the reader does not fetch: 'Protocol "ftp" not supported or disabled in libcurl'.
  constexpr std::string_view kProtocol = "Protocol \"";
  if (failure.substr(0, kProtocol.size()) == kProtocol) {
    const std::size_t close = failure.find('"', kProtocol.size());
    if (close != std::string_view::npos && contains(failure, "not supported"))
      return std::string(kUnsupported)
          .append(failure.substr(kProtocol.size(), close - kProtocol.size()))
          .append(kAddressOfKind);
  }

  constexpr std::string_view kUnresolved = "Could not resolve host: ";
  if (failure.substr(0, kUnresolved.size()) == kUnresolved)
    return std::string(kHostNotFound).append(failure.substr(kUnresolved.size()));
  if (std::string connect = connectFailure(failure); !connect.empty()) return connect;
  if (failure.substr(0, 22) == "Connection timed out a" || failure.substr(0, 19) == "Resolving timed out")
    return std::string(kConnectTimedOut);

  // A server that holds the connection without sending: "Operation too slow. Less than 1 bytes/sec
  // transferred the last 60 seconds".
  if (failure.substr(0, 18) == "Operation too slow") {
    const std::string_view seconds = numberAfter(failure, "the last ");
    if (!seconds.empty()) return std::string(kServer).append(seconds).append(kSecondsSilent);
    return std::string(kReadTimedOut);
  }
  if (contains(failure, "timed out")) return std::string(kReadTimedOut);

  // Certificate problems first: libcurl names them "SSL certificate problem: ..." and the like.
  if (contains(failure, "certificate")) return std::string(kCertificate);
  if (contains(failure, "SSL") || contains(failure, "TLS")) return std::string(kTlsFailed);

  if (failure.substr(0, 9) == "Maximum (") {
    const std::string_view count = digitsAt(failure, 9);
    if (!count.empty()) return std::string(kRedirectsOver).append(count).append(kTimes);
  }
  if (failure == "Empty reply from server") return std::string(kNoAnswer);
  if (failure.substr(0, 12) == "Recv failure" || failure.substr(0, 12) == "Send failure" ||
      failure.substr(0, 15) == "transfer closed" || contains(failure, "receiving data"))
    return std::string(kConnectionBroken);
  return std::string(failure);
}

}  // namespace

GbkText fetchFailureLine(const FetchOutcome& outcome) {
  if (outcome.failure.empty()) return GbkText();
  if (outcome.tooLarge) {
    // The limit is in the client's reason, "larger than N bytes"; the page itself is still shown.
    const std::string_view limit = numberAfter(outcome.failure, "larger than ");
    if (!limit.empty()) {
      const std::string size = sizeInWords(limit);
      return GbkText(std::string(kPageOver).append(size).append(kOnlyFirst).append(size));
    }
  }
  std::string line(outcome.body.empty() ? kNothingRead : kPartRead);
  line += reasonInWords(outcome.failure);
  return GbkText(std::move(line));
}

}  // namespace reader
