// What the command-line reader makes of each kind of answer a server gives: a page is an article; an error
// status, or a type that is plainly no page, is a failure of that input, told on standard error and
// counted in the summary; a body compressed or in another charset is read as the page it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "charset_pages.h"
#include "fetch/loopback_http_server.h"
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
                   "skipped, 1 fetch retries, "),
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

}  // namespace
}  // namespace reader
