// The reader fetching real pages from nginx on loopback, the way a user reads a page by its address.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "byte_helpers.h"
#include "run_program.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

// The path of the program under test, fixed at build time by ARTICLE_EXTRACT, shared by every test
// here.
const std::string Reader = ARTICLE_EXTRACT;

// A free port on 127.0.0.1, as the kernel hands one out.
int freePort() {
  // Binding with port 0 (sin_port stays zero from the value-initialised address) makes the kernel
  // choose a free loopback port, which getsockname then reads back. The socket is closed before
  // returning, so nothing listens on the port afterwards.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // ntohs turns the port from network byte order back into a plain number.
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

// nginx in the foreground on 127.0.0.1, serving the corpus folder, for the life of the fixture.
class NginxServingCorpus : public ::testing::Test {
 protected:
  // The prefix is named after the process id, so test processes running at once each get their own
  // configuration, logs and pid file. Everything nginx writes stays in that folder, which TearDown
  // removes.
  void SetUp() override {
    if (!fs::exists("/usr/sbin/nginx"))
      GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    prefix_ = fs::temp_directory_path() / ("reader-nginx-" + std::to_string(::getpid()));
    fs::create_directories(prefix_ / "logs");
    port_ = freePort();
    // One worker, access log off, and the client body temp path set inside the prefix, so nginx
    // needs no system folders. The root is the canonical corpus folder, so an address path names a
    // corpus file directly.
    std::ofstream(prefix_ / "nginx.conf") << "worker_processes 1;\n"
                                          << "error_log " << (prefix_ / "logs/error.log").string() << ";\n"
                                          << "pid " << (prefix_ / "nginx.pid").string() << ";\n"
                                          << "events { worker_connections 64; }\n"
                                          << "http {\n"
                                          << "  access_log off;\n"
                                          << "  client_body_temp_path " << prefix_.string() << ";\n"
                                          << "  server {\n"
                                          << "    listen 127.0.0.1:" << port_ << ";\n"
                                          << "    root " << fs::canonical(READER_CORPUS_DIR).string() << ";\n"
                                          << "  }\n"
                                          << "}\n";
    // With daemon and master process off, the forked child is the nginx process itself, so
    // TearDown's SIGTERM and waitpid reach it. If the exec fails, the child exits with 127 and the
    // wait for the port below times out.
    server_ = ::fork();
    if (server_ == 0) {
      ::execl("/usr/sbin/nginx", "nginx", "-p", prefix_.c_str(), "-c", (prefix_ / "nginx.conf").c_str(), "-g",
              "daemon off; master_process off;", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Tries up to 100 times, 50 ms apart: about five seconds before the assertion reports that
    // nginx never listened.
    for (int attempt = 0; attempt < 100 && !accepts(port_); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(accepts(port_)) << "nginx did not start listening";
  }

  // When SetUp skipped before forking, server_ is still -1 and prefix_ may be empty, so nothing is
  // killed or removed.
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    if (!prefix_.empty()) fs::remove_all(prefix_);
  }

  std::string address(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
  }

  fs::path prefix_;
  int port_ = 0;
  pid_t server_ = -1;
};

// The "#comments" fragment on the address must not change the article: the output from the web is
// compared byte for byte with the output from the same file.
TEST_F(NginxServingCorpus, AnAddressReadsLikeTheSameFile) {
  for (const std::string page : {"cwce-0d931936.html", "gne-sina-4.html", "rdb-youth.html"}) {
    const auto fromFile =
        runProgram(Reader, {"--encoding", "gbk", std::string(READER_CORPUS_DIR) + "/" + page});
    const auto fromWeb = runProgram(Reader, {"--encoding", "gbk", address(page) + "#comments"});
    EXPECT_EQ(fromWeb.status, 0) << page << fromWeb.err;
    EXPECT_EQ(fromWeb.out, fromFile.out) << page;
    EXPECT_GT(fromWeb.out.size(), 200u) << page;
  }
}

TEST_F(NginxServingCorpus, AListOfAddressesOnSeveralThreadsReadsLikeTheFiles) {
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() == ".html") pages.push_back(entry.path().filename().string());
  }
  std::sort(pages.begin(), pages.end());
  // The names are sorted first, so the same thirty pages, in the same order, are used on every
  // run.
  pages.resize(std::min<std::size_t>(pages.size(), 30));
  const fs::path list = prefix_ / "addresses.txt";
  {
    std::ofstream out(list);
    // The list opens with a comment line, which the reader has to pass over without treating it as
    // an address.
    out << "# thirty corpus pages\n";
    for (const std::string& page : pages) out << address(page) << "\n";
  }
  const auto fromWeb = runProgram(Reader, {"--encoding", "gbk", "-j", "4", "--input-list", list.string()});
  EXPECT_EQ(fromWeb.status, 0) << fromWeb.err;
  std::vector<std::string> files;
  for (const std::string& page : pages) files.push_back(std::string(READER_CORPUS_DIR) + "/" + page);
  std::vector<std::string> args = {"--encoding", "gbk", "-j", "1"};
  args.insert(args.end(), files.begin(), files.end());
  // The expected text comes from the same files read on one thread, so the four-thread web run
  // must keep the list order.
  std::string expected = runProgram(Reader, args).out;
  // The same articles in the same order; only the headings name addresses instead of files.
  for (const std::string& page : pages) {
    const std::string file = "==> " + std::string(READER_CORPUS_DIR) + "/" + page + " <==";
    // Each file heading is swapped for its address heading. This relies on every file heading
    // being present in the expected output.
    expected.replace(expected.find(file), file.size(), "==> " + address(page) + " <==");
  }
  EXPECT_TRUE(fromWeb.out == expected);
}

TEST_F(NginxServingCorpus, AFailedFetchIsReportedAndTheOtherInputsRun) {
  // A fresh free port has no listener, so the fetch is refused. Only the message prefix is
  // checked, because the wording of the refusal comes from the system.
  const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/page.html";
  const auto run =
      runProgram(Reader, {"--json", refused, address("no-such-page.html"), address("cwce-0d931936.html")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("article-extract: " + refused + ": "), std::string::npos) << run.err;
  // A 404 is no article: it is reported, unless error pages are asked for.
  EXPECT_NE(run.err.find("article-extract: " + address("no-such-page.html") + ": HTTP 404 Not Found\n"),
            std::string::npos)
      << run.err;
  // With --json each article is one line, so counting line feeds counts articles.
  auto articles = [](const std::string& out) { return std::count(out.begin(), out.end(), '\n'); };
  EXPECT_EQ(articles(run.out), 1);
  const auto kept = runProgram(
      Reader, {"--json", "--keep-error-pages", address("no-such-page.html"), address("cwce-0d931936.html")});
  // With --keep-error-pages the 404 body is read as an article: two lines and status 0.
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(articles(kept.out), 2);
}

TEST_F(NginxServingCorpus, APageOverTheSizeLimitIsSkippedLikeAFile) {
  // The fetch stops at the reader's own limit; the page cut there is not passed off as the article.
  const std::string page = "cwce-0d931936.html";
  // The page must exceed 2048 bytes, since "2K" means 2048 here, as the expected message shows.
  const std::uintmax_t size = fs::file_size(std::string(READER_CORPUS_DIR) + "/" + page);
  ASSERT_GT(size, 2048u);
  const auto run = runProgram(Reader, {"--json", "--max-page-size", "2K", address(page),
                                       std::string(READER_FIXTURES_DIR) + "/gbk-article.html"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing::reportLines(run.err),
            std::vector<std::string>{"article-extract: " + address(page) + ": larger than 2048 bytes"});
  // The cut page yields no article, yet the fixture listed after it is still read.
  EXPECT_EQ(run.out.find(page), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("gbk-article.html"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace reader
