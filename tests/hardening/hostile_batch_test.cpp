// The command-line reader's batch surfaces given hostile setups: a result folder with links, FIFOs and
// inputs in it, folders holding FIFOs, input lists without line ends or with NULs, archive URIs with
// credentials. Each run is a child process under `timeout`, so a run that hangs fails (status 124)
// instead of holding the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "run_program.h"
#include "sources/warc_test_support.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::reportLines;
using testing::writeBytes;

const std::string Reader = ARTICLE_EXTRACT;
const std::string Page = std::string(READER_FIXTURES_DIR) + "/gbk-article.html";
constexpr int TimedOut = 124;

testing::ProgramRun runBounded(const std::vector<std::string>& args) {
  std::vector<std::string> bounded{"60", Reader};
  bounded.insert(bounded.end(), args.begin(), args.end());
  return testing::runProgram("timeout", bounded);
}

class HostileBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "reader-hostile-batch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    page_ = readFile(Page);
    article_ = runBounded({Page}).out;
    ASSERT_FALSE(article_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 public:
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  std::string page(const std::string& name) const {
    fs::create_directories(fs::path(path(name)).parent_path());
    writeBytes(path(name), page_);
    return path(name);
  }

 protected:
  fs::path root_;
  std::string page_;
  std::string article_;  // the fixture's article as the reader writes it alone
};

TEST_F(HostileBatch, AResultNameThatIsNotAFreshOrOldResultFailsThatInputOnly) {
  struct Case {
    const char* name;
    std::function<void(HostileBatch&)> plant;  // puts something in out/ under p.txt's name
    std::string why;                           // after "result OUT/p.txt: "
  };
  const Case cases[] = {
      {"a link to a file outside",
       [](HostileBatch& t) {
         writeBytes(t.path("victim.txt"), "victim");
         fs::create_symlink(t.path("victim.txt"), t.path("out/p.txt"));
       },
       "is a symbolic link, which is not followed"},
      {"a dangling link",
       [](HostileBatch& t) { fs::create_symlink(t.path("made.txt"), t.path("out/p.txt")); },
       "is a symbolic link, which is not followed"},
      {"a FIFO", [](HostileBatch& t) { ::mkfifo(t.path("out/p.txt").c_str(), 0600); },
       "is not a regular file"},
      {"a hard link to an input",
       [](HostileBatch& t) { fs::create_hard_link(t.page("in/p.html"), t.path("out/p.txt")); },
       "is an input of this run, which is not written over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(path("out"));
    c.plant(*this);
    const std::string p = page("in/p.html");
    const std::string q = page("in/q.html");
    const testing::ProgramRun run = runBounded({"--output-dir", path("out"), p, q});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = reportLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], "article-extract: " + p + ": result " + path("out/p.txt") + ": " + c.why);
    EXPECT_NE(run.err.find(" 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(path("out/q.txt")), article_);  // the next input is written
    if (fs::exists(path("victim.txt"))) {
      EXPECT_EQ(readFile(path("victim.txt")), "victim");
    }
    EXPECT_FALSE(fs::exists(path("made.txt")));
    if (fs::exists(path("in/p.html"))) {
      EXPECT_EQ(readFile(path("in/p.html")), page_);
    }
  }
}

TEST_F(HostileBatch, AnInputIsNeverWrittenOver) {
  // out/a.html's result is out/a.txt, itself an input read after it; and a result of the same name as
  // its own input.
  const std::string a = page("out/a.html");
  writeBytes(path("out/a.txt"), "the page a.txt");
  testing::ProgramRun run = runBounded({"--output-dir", path("out"), a, path("out/a.txt")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(readFile(path("out/a.txt")), "the page a.txt");
  EXPECT_NE(run.err.find("article-extract: " + a + ": result " + path("out/a.txt") +
                         ": is an input of this run, which is not written over\n"),
            std::string::npos)
      << run.err;

  writeBytes(path("saved.txt"), page_);
  run = runBounded({"--output-dir", root_.string(), path("saved.txt")});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(readFile(path("saved.txt")), page_);
}

TEST_F(HostileBatch, ResultNamesFitAndHoldNoCredentials) {
  const std::string longName = page(std::string(251, 'a') + ".htm");  // 255 bytes, as long as names go
  const std::string later = page("later.html");
  writeBytes(path("crawl.warc"), testing::warcRecord("response", "http://user:s3cret@news.example/p.html",
                                                     testing::httpResponse("text/html", page_)));
  const testing::ProgramRun run =
      runBounded({"--json", "--output-dir", path("out"), longName, later, path("crawl.warc")});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("out"))) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].rfind(std::string(240, 'a'), 0), 0u);
  EXPECT_LE(names[0].size(), 255u);
  EXPECT_EQ(names[1], "later.json");
  EXPECT_EQ(names[2].rfind("news.example_p.html-", 0), 0u) << names[2];
  // The password stays out of the JSON too.
  EXPECT_EQ(readFile(path("out/" + names[2])).find("s3cret"), std::string::npos);
}

TEST_F(HostileBatch, AWalkNeverOpensWhatIsNotARegularFile) {
  page("walk/a.html");
  ASSERT_EQ(::mkfifo(path("walk/x.html").c_str(), 0600), 0);
  for (const char* jobs : {"1", "4"}) {
    const testing::ProgramRun run = runBounded({"-j", jobs, path("walk")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(reportLines(run.err), std::vector<std::string>{"article-extract: " + path("walk/x.html") +
                                                             ": is not a regular file"});
    EXPECT_NE(run.out.find(article_.substr(0, article_.find('\n'))), std::string::npos);
  }
}

TEST_F(HostileBatch, AListThatIsNoListFailsItsLinesAndTheOtherInputsRun) {
  const std::string l1 = page("l1.html");
  struct Case {
    const char* name;
    std::string list;  // a path; written with `bytes` when not empty
    std::string bytes;
    std::string failure;  // after "article-extract: LIST: "
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero", "",
       "line 1 is longer than 65536 bytes and has no end within 64 MiB; the rest of the list is not read"},
      {"a megabyte line, then a page", path("long.txt"), std::string(1 << 20, 'x') + "\n" + l1 + "\n",
       "line 1 is longer than 65536 bytes"},
      {"a NUL in a line, then a page", path("nul.txt"),
       l1 + std::string(1, '\0') + "../../../etc/passwd\n" + l1, "line 1 holds a NUL byte"},
  };
  const std::string other = page("other.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) writeBytes(c.list, c.bytes);
    const testing::ProgramRun run = runBounded({"--json", other, "--input-list", c.list});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(reportLines(run.err),
              std::vector<std::string>{"article-extract: " + c.list + ": " + c.failure});
    EXPECT_NE(run.out.find("{\"source\":\"" + other + "\""), std::string::npos);
    if (c.list != "/dev/zero") {
      EXPECT_NE(run.out.find("{\"source\":\"" + l1 + "\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace reader
