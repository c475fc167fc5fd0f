// What the command-line reader makes of each kind of answer a server gives: a page is an article; an error
// status, or a type that is plainly no page, is a failure of that input, told on standard error and
// counted in the summary; a body compressed or in another charset is read as the page it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "charset_pages.h"
#include "fetch/loopback_http_server.h"
#include "fetch/recording_hosts.h"
#include "run_program.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::runProgram;

const std::string Reader = ARTICLE_EXTRACT;

// A whole answer with its own status line, as real servers word them.
Reply answer(const std::string& statusLine, const std::string& headers, const std::string& body) {
  return {testing::sendBytes(testing::httpAnswer(statusLine, headers, body))};
}

class WebAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
  }

  const std::string page_ = testing::traditionalArticleUtf8("");
  const std::string big5_ = testing::encodedAs(page_, "big5");
  const std::map<std::string, Reply> routes_ = {
      {"/ok", answer("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", page_)},
      {"/missing", answer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n",
                          "<html><title>Missing</title></html>")},
      {"/gone", answer("HTTP/1.1 410 Gone", "", "gone")},
      {"/broken", answer("HTTP/1.1 500 Internal Server Error", "", "<title>Error</title>")},
      {"/busy", answer("HTTP/1.1 503 Service Unavailable", "Retry-After: 1\r\n", "")},
      {"/moved", answer("HTTP/1.1 301 Moved Permanently", "Location: /ok\r\n", "")},
      {"/moved-away", answer("HTTP/1.1 301 Moved Permanently", "Location: /missing\r\n", "")},
      {"/logo", answer("HTTP/1.1 200 OK", "Content-Type: image/png\r\n", "\x89PNG\r\n\x1A\n")},
      {"/untyped", answer("HTTP/1.1 200 OK", "", page_)},
      {"/big5", answer("HTTP/1.1 200 OK", "Content-Type: text/html; charset=big5\r\n", big5_)},
      {"/gzip", answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\nContent-Encoding: gzip\r\n",
                       testing::gzipMember(page_))},
  };
  LoopbackHttpServer server_{[this](const RecordedRequest& request) {
    const auto found = routes_.find(request.target);
    return found != routes_.end() ? found->second : answer("HTTP/1.1 404 Not Found", "", "");
  }};
};

TEST_F(WebAnswers, EachAnswerIsAnArticleOrAFailureOfItsInput) {
  const std::string article = runProgram(Reader, {"--json", server_.address("/ok")}).out;
  ASSERT_NE(article.find(reinterpret_cast<const char*>(u8"\"title\":\"經濟發展報導\"")), std::string::npos)
      << article;
  auto sameArticle = [&](const std::string& out) {
    return out.substr(out.find(",\"title\"")) == article.substr(article.find(",\"title\""));
  };
  struct Case {
    const char* target;
    const char* failure;  // what follows "article-extract: ADDRESS: "; empty for an article
  };
  const Case cases[] = {
      {"/ok", ""},
      {"/missing", "HTTP 404 Not Found"},
      {"/gone", "HTTP 410 Gone"},
      {"/broken", "HTTP 500 Internal Server Error"},
      {"/busy", "HTTP 503 Service Unavailable (2 tries)"},  // tried again after the second it asks for
      {"/moved", ""},
      {"/moved-away", "HTTP 404 Not Found"},
      {"/logo", "not a page: image/png"},
      {"/untyped", ""},
      {"/big5", ""},
      {"/gzip", ""},
  };
  std::vector<std::string> batch = {"--json", "-j", "1", "--retries", "1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string address = server_.address(c.target);
    batch.push_back(address);
    const testing::ProgramRun run = runProgram(Reader, {"--json", "--retries", "1", address});
    if (*c.failure == '\0') {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(sameArticle(run.out)) << run.out;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "article-extract: " + address + ": " + c.failure + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
  // All of them in one run: the failures are counted, the articles written, the status tells.
  const testing::ProgramRun all = runProgram(Reader, batch);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 5);
  EXPECT_NE(
      all.err.find("article-extract: 5 pages read, 6 failed (5 HTTP status, 1 not a page), 0 archive records "
                   "skipped, 1 fetch retry, "),
      std::string::npos)
      << all.err;
}

TEST_F(WebAnswers, ErrorPagesAreReadWhenAskedFor) {
  const testing::ProgramRun kept =
      runProgram(Reader, {"--keep-error-pages", server_.address("/missing"), server_.address("/logo")});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.out.rfind("==> " + server_.address("/missing") + " <==\nMissing\n", 0), 0u) << kept.out;
  // A type that is no page stays a failure: the flag is about error answers.
  EXPECT_NE(kept.err.find(server_.address("/logo") + ": not a page: image/png\n"), std::string::npos);
}

// A list over several hosts, one of them slow, fetched as the options ask: each host within its limits on a
// kept-alive connection, the articles in the order of the list, and a host that stays busy given up after
// its tries.
TEST_F(WebAnswers, AListIsFetchedPolitelyAndWrittenInItsOrder) {
  using namespace std::chrono_literals;
  testing::RecordingHosts hosts(3, [](int host, const std::string& target, int) {
    testing::HostAnswer answer = testing::okAnswer(
        "<title>" + std::to_string(host) + target.substr(1) + "</title>", host == 0 ? 100ms : 0ms);
    if (target == "/busy") {
      answer.status = 503;
      answer.headers = "Retry-After: 1\r\n";
    }
    return answer;
  });
  const std::string list = ::testing::TempDir() + "/polite-list.txt";
  std::string expected;
  {
    std::ofstream out(list);
    for (int i = 0; i < 12; ++i) {
      for (int host = 0; host < 3; ++host) {
        out << hosts.address(host, "/p" + std::to_string(i)) << "\n";
        expected += std::to_string(host) + "p" + std::to_string(i) + "\n\n\n    \n\n";
      }
    }
    out << hosts.address(1, "/busy") << "\n";
  }
  const testing::ProgramRun run = runProgram(
      Reader, {"-j", "2", "--per-host", "1", "--host-delay", "0.05", "--retries", "2", "--input-list", list});
  EXPECT_EQ(run.status, 1);
  std::string titles;  // each article's title, date and body, without the headings
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("==> ", 0) != 0) titles += line + "\n";
  }
  EXPECT_EQ(titles, expected);
  EXPECT_NE(run.err.find(hosts.address(1, "/busy") + ": HTTP 503 Recorded (3 tries)\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" 2 fetch retries, "), std::string::npos) << run.err;
  for (int host = 0; host < 3; ++host) {
    const testing::HostRecord record = hosts.record(host);
    EXPECT_EQ(record.mostInFlight, 1) << host;
    EXPECT_EQ(record.connections, 1) << host;  // the busy answers' short bodies read past, not cut
    for (std::size_t i = 1; i < record.starts.size(); ++i)
      EXPECT_GE(record.starts[i] - record.starts[i - 1], 30ms)
          << host << " " << i;  // 50 ms, less arrival jitter
  }
}

}  // namespace
}  // namespace reader
