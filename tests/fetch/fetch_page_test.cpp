// The page fetch against real servers on 127.0.0.1: what goes out on the wire, what comes back, and how
// each kind of failure ends.
#include "fetch/fetch_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fetch_fixture.h"
#include "loopback_http_server.h"
#include "self_signed_tls_server.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

using namespace std::chrono_literals;
using testing::completeReply;
using testing::httpResponse;
using testing::LoopbackHttpServer;
using testing::pauseFor;
using testing::RecordedRequest;
using testing::Reply;
using testing::sendBytes;
using testing::stallUntilClientLeaves;
using testing::trickledReply;

constexpr const char* kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";

using FetchTest = testing::LoopbackFetchTest;

// A script that answers by request target; anything else gets a 404 the tests never expect.
LoopbackHttpServer::Script routes(std::map<std::string, Reply> table) {
  // The table is moved into the lambda. Each request gets a copy of its matching Reply, so one
  // table can answer many requests.
  return [table = std::move(table)](const RecordedRequest& request) {
    // The lookup matches the recorded target exactly, query included, so "/a?x=1" and "/a" are
    // different routes.
    const auto found = table.find(request.target);
    return found != table.end() ? found->second : completeReply(404, "", "no route");
  };
}

// Every byte value, 0x00 included, in a pattern that a lost, doubled or misplaced piece would break.
std::string patternedBody(std::size_t size) {
  std::string body(size, '\0');
  // Worked values: i=1 gives 7, i=37 gives 259&255=3, and i=251 gives (1757+1)&255=222. The i/251
  // term shifts the sequence every 251 bytes, so a moved or repeated block does not line up with
  // the original.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

bool hasHeader(const RecordedRequest& request, const std::string& name) {
  // The leading "\r\n" anchors the match to the start of a header line, so the request line or a
  // header value containing the name cannot match. The match is case-sensitive.
  return request.raw.find("\r\n" + name + ":") != std::string::npos;
}

// --- The request ---

TEST_F(FetchTest, RequestIsOneHttp10GetWithAgentAndAcceptOnly) {
  LoopbackHttpServer server([](const RecordedRequest&) { return completeReply(200, "", "page"); });

  const FetchOutcome outcome = fetch(server.address("/a/b.html?x=1#part"));

  EXPECT_EQ(outcome.body.bytes(), "page");
  EXPECT_EQ(outcome.failure, "");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole raw head is compared byte for byte: the fragment is dropped, the version is
  // HTTP/1.0, and there are exactly Host, User-Agent and Accept in that order, so any extra header
  // fails.
  EXPECT_EQ(requests[0].raw,
            "GET /a/b.html?x=1 HTTP/1.0\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.port()) + "\r\n" + kAgentLine + "Accept: */*\r\n\r\n");
}

TEST_F(FetchTest, UserAgentCanBeSetPerFetch) {
  LoopbackHttpServer server([](const RecordedRequest&) { return completeReply(200, "", "page"); });
  FetchLimits limits = quickLimits();
  // Only this copy of the limits carries the custom agent. The second fetch uses fresh limits,
  // which proves the setting does not stick to later fetches.
  limits.userAgent = "batch-reader/1.0 (+http://example.cn/bot)";

  EXPECT_EQ(fetch(server.address("/"), limits).body.bytes(), "page");
  EXPECT_EQ(fetch(server.address("/"), quickLimits()).body.bytes(), "page");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].raw.find("\r\nUser-Agent: batch-reader/1.0 (+http://example.cn/bot)\r\n"),
            std::string::npos)
      << requests[0].raw;
  EXPECT_NE(requests[1].raw.find(kAgentLine), std::string::npos) << requests[1].raw;
}

TEST_F(FetchTest, AddressBecomesTheRequestTarget) {
  struct Case {
    const char* scheme;
    const char* typed;  // after the host and port
    const char* sent;
  };
  // The sent column is the target the server recorded. Everything from the first '#' is dropped, a
  // space becomes %20 in both path and query, bytes above 127 become %XX in the path but stay raw
  // in the query, an empty path becomes "/", and the scheme is matched regardless of case.
  const Case cases[] = {
      {"http", "/a/b.html?x=1#part", "/a/b.html?x=1"},
      {"http", "/p?q=1#a#b", "/p?q=1"},
      {"http", "/#only", "/"},
      {"http", "", "/"},
      {"http", "/a b/c d.html?k=x y#f g", "/a%20b/c%20d.html?k=x%20y"},
      // "中文" and "国" in code page 936: %XX in the path, as typed in the query.
      {"http", "/\xD6\xD0\xCE\xC4.html?q=\xB9\xFA", "/%D6%D0%CE%C4.html?q=\xB9\xFA"},
      // A character whose second byte is "\": only the first byte is above 127.
      {"http", "/\x95\x5C.html?\x95\x5C", "/%95\x5C.html?\x95\x5C"},
      {"http", "?q=\xD6\xD0", "/?q=\xD6\xD0"},
      {"HTTP", "/upper", "/upper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case gets a fresh server, so requests() holds only that case's request.
    LoopbackHttpServer server([](const RecordedRequest&) { return completeReply(200, "", "page"); });
    const std::string address =
        std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + c.typed;

    const FetchOutcome outcome = fetch(address);

    EXPECT_EQ(outcome.body.bytes(), "page");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, c.sent);
  }
}

TEST_F(FetchTest, AddressesThatAreNotHttpOrHttpsAreNeverSent) {
  LoopbackHttpServer server([](const RecordedRequest&) { return completeReply(200, "", "page"); });
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.port());
  const std::string addresses[] = {
      "",
      hostAndPort + "/x",  // no scheme: nothing may be guessed
      "//" + hostAndPort + "/x",
      "ftp://" + hostAndPort + "/x",
      "gopher://" + hostAndPort + "/x",
      "httpx://" + hostAndPort + "/x",
      "file:///etc/passwd",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const FetchOutcome outcome = fetch(address);
    EXPECT_TRUE(outcome.body.empty());
    EXPECT_NE(outcome.failure, "");
    // The plain fetchPage entry point must refuse the same addresses with an empty result.
    EXPECT_TRUE(fetchPage(GbkText(address)).empty());
  }
  // Zero connections shows every address is turned away before any socket reaches the server,
  // including the host and port given without a scheme.
  EXPECT_EQ(server.connections(), 0);
}

// --- The response ---

TEST_F(FetchTest, StatusIsNeverExamined) {
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    const std::string page = "<html>error page " + std::to_string(status) + "</html>";
    LoopbackHttpServer server([&](const RecordedRequest&) { return completeReply(status, "", page); });

    const FetchOutcome outcome = fetch(server.address("/missing.html"));

    // An error status still yields its body as the page, with no failure.
    EXPECT_EQ(outcome.body.bytes(), page);
    EXPECT_EQ(outcome.failure, "");
  }
}

TEST_F(FetchTest, FinalAnswerIsDescribedBesideItsBody) {
  LoopbackHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/moved")
      return completeReply(301, "Location: /gone.html\r\nContent-Type: text/html; charset=utf-8\r\n",
                           "moved");
    if (request.target == "/gone.html")
      return completeReply(410, "Content-Type: TEXT/HTML ; Charset=\"Big5\"\r\n", "<title>Gone</title>");
    if (request.target == "/image") return completeReply(200, "Content-Type: image/png\r\n", "\x89PNG");
    return completeReply(200, "", "untyped");
  });
  struct Case {
    const char* target;
    long status;
    const char* reason;
    const char* finalTarget;
    const char* mediaType;
    const char* charset;
    const char* body;
  };
  // /moved goes through a 301, so every field describes the last answer. The padded, upper-case
  // "TEXT/HTML ; Charset=\"Big5\"" comes out as "text/html" with the quotes stripped from the
  // charset value and its case kept.
  const Case cases[] = {
      {"/moved", 410, "Scripted", "/gone.html", "text/html", "Big5", "<title>Gone</title>"},
      {"/image", 200, "Scripted", "/image", "image/png", "", "\x89PNG"},
      {"/plain", 200, "Scripted", "/plain", "", "", "untyped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const FetchOutcome outcome = fetch(server.address(c.target));
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.finalAddress, server.address(c.finalTarget));
    EXPECT_EQ(outcome.mediaType, c.mediaType);
    EXPECT_EQ(outcome.charset, c.charset);
    EXPECT_EQ(outcome.body.bytes(), c.body);
  }
  // No answer at all: nothing to describe.
  const FetchOutcome refused = fetch("http://127.0.0.1:1/");
  EXPECT_NE(refused.failure, "");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.mediaType, "");
}

TEST_F(FetchTest, BodyCompressedUnaskedIsDecodedAndTheRequestStaysTheSame) {
  const std::string page = "<html><title>t</title>" + patternedBody(5000) + "</html>";
  const std::map<std::string, Reply> table = {
      {"/gzip", completeReply(200, "Content-Encoding: gzip\r\n", testing::compressed(page, 16 + MAX_WBITS))},
      {"/deflate", completeReply(200, "Content-Encoding: deflate\r\n", testing::compressed(page, MAX_WBITS))},
      {"/identity", completeReply(200, "Content-Encoding: identity\r\n", page)},
  };
  LoopbackHttpServer server(routes(table));
  for (const auto& [target, reply] : table) {
    SCOPED_TRACE(target);
    const FetchOutcome outcome = fetch(server.address(target));
    EXPECT_EQ(outcome.failure, "");
    // Comparing with == inside EXPECT_TRUE makes a mismatch report just false instead of printing
    // both 5000-byte bodies.
    EXPECT_TRUE(outcome.body.bytes() == page);
    EXPECT_TRUE(fetchPage(GbkText(server.address(target))).bytes() == page);
  }
  // No request from either entry point advertised compression, yet both decoded bodies came back
  // whole.
  for (const RecordedRequest& request : server.requests())
    EXPECT_FALSE(hasHeader(request, "Accept-Encoding"));
  // Decoded bodies are held to the same limit: a small answer cannot inflate past it.
  const std::string bomb = testing::compressed(std::string(std::size_t{4} << 20, 'x'), 16 + MAX_WBITS);
  LoopbackHttpServer bombServer(
      [&](const RecordedRequest&) { return completeReply(200, "Content-Encoding: gzip\r\n", bomb); });
  FetchLimits limits = quickLimits();
  limits.maxBodyBytes = 100000;
  const FetchOutcome capped = fetch(bombServer.address("/"), limits);
  EXPECT_TRUE(capped.tooLarge);
  EXPECT_EQ(capped.body.bytes().size(), 100000u);
}

TEST_F(FetchTest, BodiesOfAnswersThatWillBeRefusedAreNotRead) {
  // Each answer sends its head and a first piece, then holds the connection open: only a fetch that stops
  // at the head comes back before the stall bound.
  auto endless = [](const std::string& head) {
    // Each head line already ends in \r\n, so the extra \r\n closes the header block. The 1000
    // body bytes follow, then the connection goes silent.
    return Reply{sendBytes(head + "\r\n" + std::string(1000, 'x')), stallUntilClientLeaves()};
  };
  LoopbackHttpServer server(routes({
      {"/video", endless("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n")},
      {"/error", endless("HTTP/1.1 503 Busy\r\nContent-Type: text/html\r\n")},
  }));
  FetchLimits limits = quickLimits();
  limits.skipErrorBodies = true;
  limits.skipNonPageBodies = true;
  const auto started = std::chrono::steady_clock::now();
  const FetchOutcome video = fetch(server.address("/video"), limits);
  const FetchOutcome error = fetch(server.address("/error"), limits);
  // Both fetches finishing within 4 seconds, far below the server's 30-second stall bound, shows
  // neither fetch waited for its body.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(video.status, 200);
  EXPECT_EQ(video.mediaType, "video/mp4");
  EXPECT_EQ(error.status, 503);
  EXPECT_EQ(error.reason, "Busy");
  for (const FetchOutcome* outcome : {&video, &error}) {
    EXPECT_NE(outcome->failure, "");
    EXPECT_TRUE(outcome->body.empty());
  }
  // A count of 2 means the fetch closed both stalled connections itself.
  EXPECT_EQ(server.stallsEndedByClient(), 2);
}

TEST_F(FetchTest, WholeBodiesComeBackAtEverySize) {
  // The sizes cover empty, one byte, and one byte on either side of 10240 and 102400.
  const std::size_t sizes[] = {0, 1, 10239, 10240, 10241, 102399, 102400, 102401, 300000};
  std::map<std::string, Reply> table;
  for (std::size_t size : sizes) {
    // The same body is served once with Content-Length and once ended only by the server closing
    // the connection.
    table["/" + std::to_string(size) + "/with-length"] = completeReply(200, "", patternedBody(size), true);
    table["/" + std::to_string(size) + "/until-close"] = completeReply(200, "", patternedBody(size), false);
  }
  LoopbackHttpServer server(routes(std::move(table)));

  for (std::size_t size : sizes) {
    for (const char* ending : {"/with-length", "/until-close"}) {
      SCOPED_TRACE(std::to_string(size) + ending);
      const FetchOutcome outcome = fetch(server.address("/" + std::to_string(size) + ending));
      EXPECT_EQ(outcome.failure, "");
      EXPECT_EQ(outcome.body.bytes().size(), size);
      EXPECT_TRUE(outcome.body.bytes() == patternedBody(size));
    }
  }
}

// --- Redirects ---

TEST_F(FetchTest, RedirectsAreFollowedToTheFinalBody) {
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    LoopbackHttpServer server([status](const RecordedRequest& request) {
      // The first hop gives an absolute Location built from the server's own port, and the second
      // a relative one with a query, so both forms must resolve.
      if (request.target == "/start")
        return completeReply(
            status, "Location: http://127.0.0.1:" + std::to_string(request.serverPort) + "/middle\r\n",
            "moved");
      if (request.target == "/middle")
        return completeReply(status, "Location: /final?x=1\r\n", "moved again");
      return completeReply(200, "", "final page");
    });

    const FetchOutcome outcome = fetch(server.address("/start"));

    EXPECT_EQ(outcome.body.bytes(), "final page");
    EXPECT_EQ(outcome.failure, "");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/middle");
    EXPECT_EQ(requests[2].target, "/final?x=1");
    for (const RecordedRequest& request : requests) EXPECT_FALSE(hasHeader(request, "Referer"));
  }
}

TEST_F(FetchTest, RedirectsEndAfterTen) {
  // /hop/n redirects to /hop/n-1; /hop/0 is the page. A loop redirects to itself.
  LoopbackHttpServer server([](const RecordedRequest& request) {
    if (request.target == "/loop") return completeReply(302, "Location: /loop\r\n", "again");
    // Adding 5 skips "/hop/", so "/hop/10" gives 10. Each answer points to the number one lower.
    const int left = std::atoi(request.target.c_str() + 5);
    if (left == 0) return completeReply(200, "", "arrived");
    return completeReply(302, "Location: /hop/" + std::to_string(left - 1) + "\r\n", "on");
  });
  struct Case {
    const char* start;
    const char* body;
    std::size_t requests;
  };
  // /hop/10 takes ten redirects plus the page, 11 requests in all. /hop/11 would need 12, so the
  // fetch stops at the 11th answer with an empty body, and the self-loop ends the same way.
  const Case cases[] = {{"/hop/10", "arrived", 11}, {"/hop/11", "", 11}, {"/loop", "", 11}};
  // One server serves all three cases, so the count of earlier requests is subtracted.
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const FetchOutcome outcome = fetch(server.address(c.start));
    EXPECT_EQ(outcome.body.bytes(), c.body);
    // The failure is empty exactly when a body is expected.
    EXPECT_EQ(outcome.failure.empty(), *c.body != '\0');
    EXPECT_EQ(server.requests().size() - before, c.requests);
    before = server.requests().size();
  }
}

TEST_F(FetchTest, RedirectsToOtherSchemesAreNotFollowed) {
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1:PORT/x", "gopher://127.0.0.1:PORT/x"}) {
    SCOPED_TRACE(target);
    LoopbackHttpServer server([target](const RecordedRequest& request) {
      std::string location = target;
      // The "PORT" placeholder becomes the server's real port, so the ftp and gopher targets point
      // back at this same server.
      if (const auto port = location.find("PORT"); port != std::string::npos)
        location.replace(port, 4, std::to_string(request.serverPort));
      return completeReply(302, "Location: " + location + "\r\n", "moved");
    });

    const FetchOutcome outcome = fetch(server.address("/start"));

    EXPECT_TRUE(outcome.body.empty());
    EXPECT_NE(outcome.failure, "");
    // Only the start request connected, so the redirect target was never contacted, even on a live
    // port.
    EXPECT_EQ(server.connections(), 1);
  }
}

// --- Broken, slow and endless responses ---

TEST_F(FetchTest, BrokenReadReturnsThePartReceived) {
  const std::string part = patternedBody(4000);
  struct Case {
    const char* name;
    Reply reply;
  };
  const Case cases[] = {
      {"announced length", {sendBytes(httpResponse(200, "Content-Length: 10000\r\n", part, false))}},
      // The room set aside for the body follows the announced length only up to the page limit.
      {"announced length beyond any page",
       {sendBytes(httpResponse(200, "Content-Length: 1099511627776\r\n", part, false))}},
      {"chunked",
       {sendBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfa0\r\n" + part + "\r\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const RecordedRequest&) { return c.reply; });

    const FetchOutcome outcome = fetch(server.address("/page"));

    EXPECT_TRUE(outcome.body.bytes() == part);
    EXPECT_NE(outcome.failure, "");
  }
}

TEST_F(FetchTest, StalledServerGivesWhatArrivedBeforeTheStall) {
  FetchLimits limits = quickLimits();
  limits.stallSeconds = 1;
  // With 0 bytes, the stall starts right after the head; with 3000, it starts partway into the
  // body.
  for (std::size_t before : {std::size_t{0}, std::size_t{3000}}) {
    SCOPED_TRACE(before);
    const std::string part = patternedBody(before);
    LoopbackHttpServer server([&](const RecordedRequest&) {
      return Reply{sendBytes(httpResponse(200, "Content-Length: 100000\r\n", part, false)),
                   stallUntilClientLeaves()};
    });

    const FetchOutcome outcome = fetch(server.address("/page"), limits);

    EXPECT_TRUE(outcome.body.bytes() == part);
    EXPECT_NE(outcome.failure, "");
    // Because the fetch, not the server, ended the stall, the stalled connection must have been
    // closed by the fetch.
    EXPECT_EQ(server.stallsEndedByClient(), 1);  // the reader gave up, the server did not hang up
  }
}

TEST_F(FetchTest, SlowButSteadyServerIsReadToTheEnd) {
  // Five bytes a second for longer than the stall window: slow, never silent, so the page comes whole.
  // The first byte travels with the head: libcurl measures speed once a second, and a measurement taken
  // before any byte arrived would otherwise count as a silent second.
  FetchLimits limits = quickLimits();
  limits.stallSeconds = 2;
  const std::string page = "trickled page.";
  // "trickled page." is 14 bytes: the first goes with the head, then 13 pauses of 200 ms take
  // about 2.6 s, past the 2-second stall window.
  LoopbackHttpServer server([&](const RecordedRequest&) { return trickledReply(page, 200ms); });

  const FetchOutcome outcome = fetch(server.address("/page"), limits);

  EXPECT_EQ(outcome.body.bytes(), page);
  EXPECT_EQ(outcome.failure, "");
}

TEST_F(FetchTest, WholeFetchTimeOutEndsASlowButSteadyServer) {
  // Steady enough never to count as stalled, too slow to finish within the whole fetch's bound.
  FetchLimits limits = quickLimits();
  limits.totalSeconds = 1;
  const std::string page(40, 'x');
  // 40 bytes with 39 pauses of 100 ms take about 3.9 s, well past the 1-second total bound, so
  // some bytes arrive but not all.
  LoopbackHttpServer server([&](const RecordedRequest&) { return trickledReply(page, 100ms); });

  const FetchOutcome outcome = fetch(server.address("/page"), limits);

  EXPECT_NE(outcome.failure, "");
  EXPECT_GT(outcome.body.bytes().size(), 0u);  // what arrived before the bound is kept
  EXPECT_LT(outcome.body.bytes().size(), page.size());
}

TEST_F(FetchTest, ConnectTimeOutEndsAFetchThatCannotConnect) {
  const testing::UnansweringListener unanswering;
  // A port of 0 means the listener could not be set up, and the rest of the test would be
  // meaningless.
  ASSERT_NE(unanswering.port(), 0);

  FetchLimits limits = quickLimits();
  limits.connectTimeoutSeconds = 1;
  const FetchOutcome outcome =
      fetch("http://127.0.0.1:" + std::to_string(unanswering.port()) + "/page", limits);

  EXPECT_TRUE(outcome.body.empty());
  // libcurl says "Timeout was reached" or "timed out"; a refused connection or a stall says neither.
  const bool timedOut = outcome.failure.find("Timeout") != std::string::npos ||
                        outcome.failure.find("timed out") != std::string::npos;
  EXPECT_TRUE(timedOut) << outcome.failure;
}

TEST_F(FetchTest, BodyStopsAtTheCap) {
  FetchLimits limits = quickLimits();
  limits.maxBodyBytes = 50000;
  struct Case {
    std::size_t size;
    bool withLength;
    bool capped;
  };
  // With a cap of 50000, the cases cover pages far over the cap with and without a length, one
  // byte over, and exactly at the cap, which is not counted as too large.
  const Case cases[] = {{300000, true, true},
                        {300000, false, true},
                        {50001, true, true},
                        {50000, true, false},
                        {50000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.withLength ? " with length" : " until close"));
    const std::string page = patternedBody(c.size);
    LoopbackHttpServer server(
        [&](const RecordedRequest&) { return completeReply(200, "", page, c.withLength); });

    const FetchOutcome outcome = fetch(server.address("/big"), limits);

    // substr(0, 50000) returns the whole page when it is no longer than the cap, so one check
    // serves both capped and uncapped cases.
    EXPECT_TRUE(outcome.body.bytes() == page.substr(0, 50000));
    EXPECT_EQ(outcome.failure.empty(), !c.capped) << outcome.failure;
    EXPECT_EQ(outcome.tooLarge, c.capped);
  }
}

// --- Client state across fetches ---

TEST_F(FetchTest, CookiesGoBackOnTheNextFetch) {
  LoopbackHttpServer server(routes({
      {"/cookie/set", completeReply(200, "Set-Cookie: session=abc123; Path=/cookie\r\n", "set")},
      {"/cookie/check", completeReply(200, "", "checked")},
  }));

  // Two separate fetchPage calls are made, so the cookie must be kept between calls, not just
  // within one fetch.
  EXPECT_EQ(fetchPage(GbkText(server.address("/cookie/set"))).bytes(), "set");
  EXPECT_EQ(fetchPage(GbkText(server.address("/cookie/check"))).bytes(), "checked");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(hasHeader(requests[0], "Cookie"));
  // Path=/cookie covers /cookie/check. The cookie goes back as name=value only, without its
  // attributes.
  EXPECT_NE(requests[1].raw.find("\r\nCookie: session=abc123\r\n"), std::string::npos) << requests[1].raw;
}

TEST_F(FetchTest, CredentialsGoOutOnlyWhenTheServerAsks) {
  const std::string granted = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";  // user:secret
  for (bool challenges : {true, false}) {
    SCOPED_TRACE(challenges ? "server asks" : "server does not ask");
    LoopbackHttpServer server([&](const RecordedRequest& request) {
      if (request.raw.find(granted) != std::string::npos) return completeReply(200, "", "welcome");
      if (challenges) return completeReply(401, "WWW-Authenticate: Basic realm=\"reader\"\r\n", "denied");
      return completeReply(200, "", "open page");
    });

    const FetchOutcome outcome = fetch(server.address("/private").replace(0, 7, "http://user:secret@"));

    EXPECT_EQ(outcome.body.bytes(), challenges ? "welcome" : "open page");
    const auto requests = server.requests();
    // When the server challenges, the first request goes out without credentials, and only the
    // retry after the 401 carries them. Without a challenge, there is just one request, and it has
    // no credentials.
    ASSERT_EQ(requests.size(), challenges ? 2u : 1u);
    EXPECT_FALSE(hasHeader(requests[0], "Authorization"));
    if (challenges) {
      EXPECT_NE(requests[1].raw.find(granted), std::string::npos);
    }
  }
}

// --- HTTPS ---

TEST_F(FetchTest, UntrustedCertificateFailsTheFetch) {
  testing::SelfSignedTlsServer server;
  ASSERT_TRUE(server.ready()) << server.problem();

  const FetchOutcome outcome = fetch("https://127.0.0.1:" + std::to_string(server.port()) + "/");

  EXPECT_TRUE(outcome.body.empty());
  // The failure text must name the certificate, so a refused or stalled connection cannot pass
  // this test.
  EXPECT_NE(outcome.failure.find("certificate"), std::string::npos) << outcome.failure;
}

}  // namespace
}  // namespace reader
