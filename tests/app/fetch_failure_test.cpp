// The line the window shows for a failed fetch: first for the client's reasons as words, then for real
// fetches that fail on loopback, so that the words libcurl actually uses are the ones recognised.
#include "app/fetch_failure.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fetch/loopback_http_server.h"
#include "fetch/self_signed_tls_server.h"
#include "loopback_server.h"
#include "services/charset.h"

namespace reader {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::refusedPort;
using testing::Reply;

// Turns a code-page-936 line into a QString by way of UTF-16, so each expected text can be a
// UTF-16 literal that checks the conversion instead of repeating the same bytes.
QString shown(const GbkText& line) {
  return QString::fromStdU16String(gbkToUtf16(line.view()));
}

// Builds outcomes by hand, one for each kind of failure text the client may report, and checks the
// line the window would show. When a failure text appears twice, the two cases differ in body:
// with nothing received the line begins 读取失败, and once bytes have arrived it begins 页面没有读完. With
// tooLarge set, the size comes from the failure text: 67108864 bytes is shown as 64 MB, while 1000
// stays 1000 字节.
TEST(FetchFailureLine, SaysEachKindOfFailureInWords) {
  // An empty failure expects an empty line whatever the body holds; any failure text not matched
  // is expected to appear after the prefix unchanged.
  struct Case {
    const char* failure;
    const char* body;
    bool tooLarge;
    const char16_t* line;
  };
  const std::vector<Case> table = {
      // No failure, no line, whatever arrived.
      {"", "", false, u""},
      {"", "<html></html>", false, u""},
      // The address itself.
      {"the address is empty", "", false, u"读取失败：没有填写地址"},
      {"the address does not begin with http:// or https://", "", false,
       u"读取失败：地址要以 http:// 或 https:// 开头"},
      {"URL using bad/illegal format or missing URL", "", false, u"读取失败：地址的格式不对"},
      {"Port number ended with 'x'", "", false, u"读取失败：地址的格式不对"},
      // Reaching the server.
      {"Could not resolve host: news.example.invalid", "", false,
       u"读取失败：找不到主机 news.example.invalid"},
      {"Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server", "", false,
       u"读取失败：无法连接到 127.0.0.1:1"},
      {"Failed to connect to ::1 port 8080 after 2 ms: Connection refused", "", false,
       u"读取失败：无法连接到 [::1]:8080（连接被拒绝）"},
      {"Failed to connect to 10.1.2.3 port 80 after 60001 ms: Timeout was reached", "", false,
       u"读取失败：连接 10.1.2.3:80 超时"},
      {"Connection timed out after 60001 milliseconds", "", false, u"读取失败：连接超时"},
      {"Resolving timed out after 60000 milliseconds", "", false, u"读取失败：连接超时"},
      {"SSL certificate problem: self-signed certificate", "", false, u"读取失败：服务器的证书未通过验证"},
      {"SSL: no alternative certificate subject name matches target host name 'a.example'", "", false,
       u"读取失败：服务器的证书未通过验证"},
      {"OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to 127.0.0.1:443", "", false,
       u"读取失败：安全连接（TLS）失败"},
      // The answer, before any byte of it or after some.
      {"Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", "", false,
       u"读取失败：服务器 60 秒没有送来数据"},
      {"Operation too slow. Less than 1 bytes/sec transferred the last 60 seconds", "<html><p>", false,
       u"页面没有读完：服务器 60 秒没有送来数据"},
      {"Operation timed out after 30000 milliseconds with 0 bytes received", "", false,
       u"读取失败：读取超时"},
      {"Empty reply from server", "", false, u"读取失败：服务器没有回答"},
      {"Recv failure: Connection reset by peer", "", false, u"读取失败：连接中断"},
      {"transfer closed with 97 bytes remaining to read", "abc", false, u"页面没有读完：连接中断"},
      {"Maximum (10) redirects followed", "", false, u"读取失败：重定向超过 10 次"},
      {"Protocol \"ftp\" not supported or disabled in libcurl", "", false, u"读取失败：不支持 ftp 地址"},
      {"larger than 67108864 bytes", "<html>", true, u"页面超过 64 MB，只读取了前 64 MB"},
      {"larger than 1000 bytes", "<html>", true, u"页面超过 1000 字节，只读取了前 1000 字节"},
      {"the HTTP client could not be started", "", false, u"读取失败：网络组件无法启动"},
      // Anything else in the client's own words.
      {"Received HTTP/0.9 when not allowed", "", false, u"读取失败：Received HTTP/0.9 when not allowed"},
      {"Weird server reply", "<p>", false, u"页面没有读完：Weird server reply"},
  };
  // Only failure, body and tooLarge are filled; the failure and body are streamed so a mismatch
  // names its case.
  for (const Case& c : table) {
    FetchOutcome outcome;
    outcome.failure = c.failure;
    outcome.body = ByteSeq(c.body);
    outcome.tooLarge = c.tooLarge;
    EXPECT_EQ(shown(fetchFailureLine(outcome)), QString::fromUtf16(c.line)) << c.failure << " / " << c.body;
  }
}

// Runs real fetches through fetchPageDetailed against scripted loopback servers, so the texts
// being recognised are those libcurl actually produces.
TEST(FetchFailureLine, RecognisesWhatTheClientSaysForRealFailures) {
  // One-second connect and stall limits keep the stalling cases short and put 1 秒 in their
  // expected lines. The 1024-byte cap is exceeded by the 4096-byte page below.
  FetchLimits quick;
  quick.connectTimeoutSeconds = 1;
  quick.stallSeconds = 1;
  quick.maxBodyBytes = 1024;
  // Content-Length 5000 promises far more than the six bytes of "<html>" sent after it, so a close
  // or a stall that follows leaves the page unfinished.
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n";
  struct Case {
    const char* name;
    std::function<Reply(const RecordedRequest&)> script;  // empty: no server; the address says it all
    std::string address;  // "SERVER" stands for the server's address, "PORT" for its port
    std::u16string line;  // "PORT" likewise
  };
  // The first three cases have no script, so no server runs and PORT stays the refused port.
  const std::vector<Case> table = {
      {"empty address", {}, "", u"读取失败：没有填写地址"},
      {"no scheme", {}, "news.example.com/a.html", u"读取失败：地址要以 http:// 或 https:// 开头"},
      {"refused port", {}, "http://127.0.0.1:PORT/a.html", u"读取失败：无法连接到 127.0.0.1:PORT"},
      {"silent server", [](const RecordedRequest&) { return Reply{testing::stallUntilClientLeaves()}; },
       "SERVER/a.html", u"读取失败：服务器 1 秒没有送来数据"},
      {"server silent after part of the page",
       [&](const RecordedRequest&) {
         // Sends part of the page and then holds the connection silent, so the one-second stall
         // limit trips after bytes have already arrived.
         return Reply{testing::sendBytes(head + "<html>"), testing::stallUntilClientLeaves()};
       },
       "SERVER/a.html", u"页面没有读完：服务器 1 秒没有送来数据"},
      {"connection closed after part of the page",
       [&](const RecordedRequest&) { return Reply{testing::sendBytes(head + "<html>")}; }, "SERVER/a.html",
       u"页面没有读完：连接中断"},
      {"no answer at all", [](const RecordedRequest&) { return Reply{}; }, "SERVER/a.html",
       u"读取失败：服务器没有回答"},
      {"page past the limit",
       [](const RecordedRequest&) { return testing::completeReply(200, "", std::string(4096, 'x')); },
       "SERVER/a.html", u"页面超过 1024 字节，只读取了前 1024 字节"},
      {"redirect loop",
       [](const RecordedRequest& request) {
         // Each answer redirects to its own target with "x" appended, as in /a, /ax, /axx, so the
         // chain never ends and the client gives up after 10 redirects.
         return testing::completeReply(302, "Location: " + request.target + "x\r\n", "");
       },
       "SERVER/a", u"读取失败：重定向超过 10 次"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // The server lives only for its own case and is destroyed when the loop iteration ends.
    std::unique_ptr<LoopbackHttpServer> server;
    int port = refusedPort();
    if (c.script) {
      server = std::make_unique<LoopbackHttpServer>(c.script);
      port = server->port();
    }
    std::string address = c.address;
    // Each case whose address contains SERVER has a script, so server is set before it is used
    // here.
    if (const auto at = address.find("SERVER"); at != std::string::npos)
      address.replace(at, 6, server->address(""));
    if (const auto at = address.find("PORT"); at != std::string::npos)
      address.replace(at, 4, std::to_string(port));
    QString line = QString::fromStdU16String(c.line);
    // The expected line takes the same port number, so the refused case expects the port that
    // refusedPort handed out.
    line.replace(QStringLiteral("PORT"), QString::number(port));

    const FetchOutcome outcome = fetchPageDetailed(GbkText(address), quick);
    // The client's raw failure text is printed when the line differs, which shows which of its
    // words went unrecognised.
    EXPECT_EQ(shown(fetchFailureLine(outcome)), line) << outcome.failure;
  }
}

// Covers two failures that need servers of their own: a listener whose fetch is expected to end in
// the one-second connect timeout, and a TLS server whose self-signed certificate fails
// verification.
TEST(FetchFailureLine, RecognisesAConnectionNeverTakenAndAnUntrustedCertificate) {
  auto unanswering = std::make_unique<testing::UnansweringListener>();
  // A zero port means the listener could not be set up, and the fetch below would then test
  // nothing.
  ASSERT_NE(unanswering->port(), 0);
  FetchLimits quick;
  quick.connectTimeoutSeconds = 1;
  const std::string port = std::to_string(unanswering->port());
  FetchOutcome outcome = fetchPageDetailed(GbkText("http://127.0.0.1:" + port + "/page"), quick);
  EXPECT_EQ(shown(fetchFailureLine(outcome)), QString::fromUtf16(u"读取失败：连接 127.0.0.1:") +
                                                  QString::fromStdString(port) + QString::fromUtf16(u" 超时"))
      << outcome.failure;
  // Releases the listener before the TLS case begins.
  unanswering.reset();

  testing::SelfSignedTlsServer tls;
  // problem() gives the reason if the TLS server could not start.
  ASSERT_TRUE(tls.ready()) << tls.problem();
  outcome = fetchPageDetailed(GbkText("https://127.0.0.1:" + std::to_string(tls.port()) + "/"), quick);
  EXPECT_EQ(shown(fetchFailureLine(outcome)), QString::fromUtf16(u"读取失败：服务器的证书未通过验证"))
      << outcome.failure;
}

}  // namespace
}  // namespace reader
