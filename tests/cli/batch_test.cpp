// The reader over many inputs at once: folders, input lists, web archives, threads, result files, the
// progress line, the summary and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "fetch/loopback_http_server.h"
#include "run_program.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::reportLines;
using testing::runProgram;
using testing::writeBytes;

const std::string Reader = ARTICLE_EXTRACT;
const std::string Corpus = READER_CORPUS_DIR;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> corpusPaths() {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(Corpus)) {
    if (entry.path().extension() == ".html") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("reader-batch-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // Every line of text parsed by a real JSON parser: the fields each object has, in order, one line each.
  static void expectJsonLines(const std::string& text, std::size_t count) {
    const std::string file =
        (fs::temp_directory_path() / ("reader-json-" + std::to_string(::getpid()))).string();
    writeBytes(file, text);
    const std::string check =
        "python3 -c 'import json,sys\n"
        "data=open(sys.argv[1],\"rb\").read().decode(\"utf-8\")\n"
        "assert data.endswith(\"\\n\")\n"
        "rows=[json.loads(l) for l in data[:-1].split(\"\\n\")]\n"
        "assert len(rows)==int(sys.argv[2]), len(rows)\n"
        "for r in rows:\n"
        "  assert list(r)==[\"source\",\"title\",\"time\",\"date\",\"body\"], list(r)\n"
        "  assert \"\\r\\n\" not in r[\"body\"]\n"
        "' " +
        testing::shellQuoted(file) + " " + std::to_string(count);
    EXPECT_EQ(std::system(check.c_str()), 0) << text.substr(0, 2000);
    fs::remove(file);
  }

  fs::path folder_;
};

TEST_F(BatchTest, SameOutputOnOneTwoAndEightThreads) {
  const testing::ProgramRun one = runProgram(Reader, {"--json", "-j", "1", Corpus});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(linesOf(one.out).size(), corpusPaths().size());
  expectJsonLines(one.out, corpusPaths().size());
  for (const char* jobs : {"2", "8"}) {
    const testing::ProgramRun many = runProgram(Reader, {"--json", "--jobs", jobs, Corpus});
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_TRUE(many.out == one.out) << jobs << " threads";
  }
  // The text form too, each article headed by its input.
  const testing::ProgramRun text1 = runProgram(Reader, {"-j", "1", Corpus});
  const testing::ProgramRun text8 = runProgram(Reader, {"-j", "8", Corpus});
  EXPECT_TRUE(text1.out == text8.out);
  EXPECT_EQ(text1.out.rfind("==> " + corpusPaths().front() + " <==\n", 0), 0u);
}

TEST_F(BatchTest, FolderPagesInSortedPathOrder) {
  const std::string page = readFile(corpusPaths().front());
  for (const char* name : {"b.html", "a/z.htm", "a/b/c.shtml", "A.HTML", "notes.txt", "a-b/x.html"}) {
    fs::create_directories((folder_ / name).parent_path());
    writeBytes(path(name), page);
  }
  const testing::ProgramRun run = runProgram(Reader, {"--json", "-j", "4", folder_.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> sources;
  for (const std::string& line : linesOf(run.out)) {
    const std::size_t end = line.find("\",\"title\"");
    sources.push_back(line.substr(11, end - 11));
  }
  const std::string f = folder_.string();
  EXPECT_EQ(sources, (std::vector<std::string>{f + "/A.HTML", f + "/a-b/x.html", f + "/a/b/c.shtml",
                                               f + "/a/z.htm", f + "/b.html"}));
}

TEST_F(BatchTest, InputListsWithCommentsBlankLinesAndStandardInput) {
  const std::vector<std::string> pages = corpusPaths();
  writeBytes(path("list.txt"), "# the first three\n\n" + pages[0] + "\n   \n" + pages[1] + "\r\n#" +
                                   pages[5] + "\n" + pages[2] + "\n");
  const testing::ProgramRun fromFile = runProgram(Reader, {"--json", "--input-list", path("list.txt")});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  const testing::ProgramRun direct = runProgram(Reader, {"--json", pages[0], pages[1], pages[2]});
  EXPECT_TRUE(fromFile.out == direct.out);
  const testing::ProgramRun fromInput =
      runProgram(Reader, {"--json", "--input-list", "-"}, readFile(path("list.txt")));
  EXPECT_TRUE(fromInput.out == direct.out);
  // A list that cannot be read is one failure; the inputs before it still run.
  const testing::ProgramRun missing =
      runProgram(Reader, {"--json", pages[0], "--input-list", path("none.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(reportLines(missing.err),
            std::vector<std::string>{"article-extract: " + path("none.txt") + ": No such file or directory"});
  EXPECT_EQ(linesOf(missing.out).size(), 1u);
}

TEST_F(BatchTest, WarcArchiveGivesItsHtmlResponsesAndNamesWhereItBroke) {
  using namespace testing;
  const std::vector<std::string> pages = corpusPaths();
  std::vector<std::string> records = {
      warcRecord("warcinfo", "", "software: test\r\n"),
      warcRecord("request", "http://news.example.cn/1.html", "GET /1.html HTTP/1.1\r\n\r\n"),
      warcRecord("response", "http://news.example.cn/1.html", httpResponse("text/html", readFile(pages[0]))),
      warcRecord("response", "http://news.example.cn/logo.gif", httpResponse("image/gif", "GIF89a")),
      warcRecord("response", "http://news.example.cn/gone.html",
                 httpAnswer("HTTP/1.1 404 Not Found", "Content-Type: text/html\r\n", "<title>404</title>")),
      warcRecord("response", "http://news.example.cn/2.html?a=1&b=2",
                 chunkedResponse(readFile(pages[1]), 777)),
      warcRecord("response", "http://news.example.cn/3.html", httpResponse("text/html", readFile(pages[2]))),
  };
  std::string archive, firstPart;
  for (std::size_t i = 0; i < records.size(); ++i) {
    archive += gzipMember(records[i]);
    if (i + 1 < records.size()) firstPart += records[i];
  }
  archive.resize(archive.size() - 100);  // the last record cut short
  writeBytes(path("crawl.warc.gz"), archive);

  const testing::ProgramRun run = runProgram(Reader, {"--json", "-j", "2", path("crawl.warc.gz"), pages[3]});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  const testing::ProgramRun files = runProgram(Reader, {"--json", pages[0], pages[1], pages[3]});
  const std::vector<std::string> expected = linesOf(files.out);
  auto withoutSource = [](const std::string& line) { return line.substr(line.find(",\"title\"")); };
  EXPECT_EQ(lines[0].rfind("{\"source\":\"http://news.example.cn/1.html\"", 0), 0u);
  EXPECT_EQ(lines[1].rfind("{\"source\":\"http://news.example.cn/2.html?a=1&b=2\"", 0), 0u);
  EXPECT_EQ(withoutSource(lines[0]), withoutSource(expected[0]));
  EXPECT_EQ(withoutSource(lines[1]), withoutSource(expected[1]));
  EXPECT_EQ(withoutSource(lines[2]), withoutSource(expected[2]));  // the file after the archive still ran
  const std::vector<std::string> errors = linesOf(run.err);
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_EQ(errors[0].rfind("article-extract: " + path("crawl.warc.gz") + ": record at offset " +
                                std::to_string(firstPart.size()) + ": ",
                            0),
            0u)
      << errors[0];
  EXPECT_EQ(
      errors[1].rfind(
          "article-extract: 3 pages read, 1 failed, 4 archive records skipped (2 not responses, 1 not HTML, "
          "1 not 2xx), ",
          0),
      0u)
      << errors[1];
}

// The summary counts in words for one and for many: "1 page read", "2 pages read".
TEST_F(BatchTest, SummarySaysOneAndMany) {
  using namespace testing;
  const std::vector<std::string> pages = corpusPaths();
  const std::string request =
      warcRecord("request", "http://news.example.cn/1.html", "GET /1.html HTTP/1.1\r\n\r\n");
  const std::string gif =
      warcRecord("response", "http://news.example.cn/logo.gif", httpResponse("image/gif", "GIF89a"));
  writeBytes(path("one.warc"), request);
  writeBytes(path("three.warc"), request + request + gif);
  struct Case {
    std::vector<std::string> inputs;
    std::string summary;
  };
  const Case cases[] = {
      {{pages[0], path("one.warc"), path("missing.html")},
       "article-extract: 1 page read, 1 failed, 1 archive record skipped (1 not a response), "},
      {{pages[0], pages[1], path("three.warc")},
       "article-extract: 2 pages read, 0 failed, 3 archive records skipped (2 not responses, 1 not HTML), "},
      {{path("one.warc"), path("missing.html")},
       "article-extract: 0 pages read, 1 failed, 1 archive record skipped (1 not a response), "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const testing::ProgramRun run = runProgram(Reader, args);
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_FALSE(lines.empty()) << c.summary;
    EXPECT_EQ(lines.back().rfind(c.summary, 0), 0u) << lines.back();
  }
}

TEST_F(BatchTest, JsonIsValidUtf8WhateverThePathsBytes) {
  const std::string page = readFile(corpusPaths().front());
  const std::string badName = path("\xC4\xE3\xBA\xC3-\xFF.html");  // GBK bytes and a stray byte
  writeBytes(badName, page);
  writeBytes(path("plain.html"), page);
  const testing::ProgramRun run = runProgram(Reader, {"--json", folder_.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  expectJsonLines(run.out, 2);
  EXPECT_NE(run.out.find("\xEF\xBF\xBD-\xEF\xBF\xBD.html"), std::string::npos);
}

TEST_F(BatchTest, OutputDirHoldsOneFilePerInput) {
  const std::vector<std::string> pages = corpusPaths();
  fs::create_directories(folder_ / "x");
  fs::create_directories(folder_ / "y");
  writeBytes(path("x/index.html"), readFile(pages[0]));
  writeBytes(path("y/index.html"), readFile(pages[1]));
  using namespace testing;
  writeBytes(path("two.warc"), warcRecord("response", "http://news.example.cn/a/1.shtml?id=9",
                                          httpResponse("text/html", readFile(pages[2]))));
  const std::string out = path("out/json");
  const testing::ProgramRun run =
      runProgram(Reader, {"--json", "--output-dir", out, path("x"), path("y"), path("two.warc"), pages[3]});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], fs::path(pages[3]).stem().string() + ".json");
  EXPECT_EQ(names[1], "index-" + names[1].substr(6, 8) + ".json");  // the second index.html
  EXPECT_EQ(names[2], "index.json");
  EXPECT_EQ(names[3].rfind("news.example.cn_a_1.shtml_id_9-", 0), 0u) << names[3];
  std::string all;
  for (const std::string& name : names) all += readFile(out + "/" + name);
  expectJsonLines(all, 4);
  EXPECT_NE(readFile(out + "/index.json").find(path("x/index.html")), std::string::npos);

  const testing::ProgramRun text = runProgram(Reader, {"--output-dir", path("out/text"), path("x")});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(readFile(path("out/text/index.txt")), runProgram(Reader, {path("x/index.html")}).out);
}

TEST_F(BatchTest, ProgressOnlyWhenAskedOrOnATerminal) {
  const std::vector<std::string> pages = corpusPaths();
  // Standard error is a file here, not a terminal: no progress line, only the summary.
  const testing::ProgramRun quiet = runProgram(Reader, {"--json", pages[0], pages[1]});
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find("pages/s"), std::string::npos) << quiet.err;
  ASSERT_EQ(linesOf(quiet.err).size(), 1u) << quiet.err;
  EXPECT_EQ(quiet.err.rfind("article-extract: 2 pages read, 0 failed, 0 archive records skipped, ", 0), 0u);
  // Asked for, it is drawn, then cleared before the summary; standard output never sees it.
  const testing::ProgramRun shown =
      runProgram(Reader, {"--json", "--progress", "--repeat", "20", pages[0], pages[1]});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("pages/s"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r\033[K"), std::string::npos);
  EXPECT_EQ(shown.out.find("pages/s"), std::string::npos);
  EXPECT_EQ(linesOf(shown.out).size(), 2u);
  // One input alone: no summary.
  EXPECT_EQ(runProgram(Reader, {"--json", pages[0]}).err, "");
}

TEST_F(BatchTest, ExitStatuses) {
  const std::string page = corpusPaths().front();
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{page, page}, 0},
      {{page, path("missing.html")}, 1},
      {{"--input-list", path("missing-list.txt")}, 1},
      {{"-j", "0", page}, 2},
      {{"--jobs", "many", page}, 2},
      {{"--progress", "--no-progress", page}, 2},
      {{"--timeout", "0", page}, 2},
      {{"--input-list", "-", "-"}, 2},
      {{"-", "--input-list", "-"}, 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    const testing::ProgramRun run = runProgram(Reader, c.args);
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    if (c.status == 2) {
      EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
    }
  }
}

TEST_F(BatchTest, FetchOptionsReachTheWire) {
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  using testing::completeReply;
  using testing::LoopbackHttpServer;
  using testing::RecordedRequest;
  const std::string page = readFile(corpusPaths().front());
  // The server answers one connection at a time, so the fetches go one after the other (-j 1): the slow
  // page's time must not count against the other's bound.
  LoopbackHttpServer server([&](const RecordedRequest& request) {
    if (request.target == "/slow")
      return testing::trickledReply(std::string(100, 'x'), std::chrono::milliseconds(100));
    return completeReply(200, "Content-Type: text/html\r\n", page);
  });
  const testing::ProgramRun run =
      runProgram(Reader, {"--json", "-j", "1", "--user-agent", "batch-test/2.0", "--timeout", "1",
                          server.address("/a.html"), server.address("/slow")});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> errors = reportLines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_EQ(errors[0].rfind("article-extract: " + server.address("/slow") + ": ", 0), 0u) << errors[0];
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests)
    EXPECT_NE(request.raw.find("\r\nUser-Agent: batch-test/2.0\r\n"), std::string::npos) << request.raw;
}

}  // namespace
}  // namespace reader
