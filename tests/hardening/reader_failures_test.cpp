// Every way a run of the command-line reader can fail, seen from outside as a user sees it: the exit
// status, the one line on standard error, and the other inputs still read. Each case runs the reader as a
// child process with its standard streams set up the hostile way (closed, a folder, a failing device).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "run_program.h"

namespace reader {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const std::string Reader = ARTICLE_EXTRACT;
const std::string Fixtures = READER_FIXTURES_DIR;
const std::string Page = Fixtures + "/gbk-article.html";

// Where one of the child's standard streams comes from or goes to.
struct Stream {
  enum class Kind { Captured, Closed, Path, Descriptor };
  Kind kind = Kind::Captured;
  std::string path;  // Path: opened for reading (input) or writing (output)
  int fd = -1;       // Descriptor: the parent's descriptor handed on
};
Stream captured() {
  return {};
}
Stream closedStream() {
  return {Stream::Kind::Closed, "", -1};
}
Stream fromPath(std::string path) {
  return {Stream::Kind::Path, std::move(path), -1};
}
Stream fromDescriptor(int fd) {
  return {Stream::Kind::Descriptor, "", fd};
}

struct ChildRun {
  int status = -1;  // the exit status, or -1 when the child did not exit normally
  std::string out, err;
};

// Runs the reader with args; input and output as given, standard error always captured. The child sets its
// streams up itself between fork and exec, so a closed stream is truly closed when the reader starts.
ChildRun runReader(const std::vector<std::string>& args, const Stream& input = captured(),
                   const Stream& output = captured()) {
  const fs::path dir = fs::temp_directory_path() / ("reader-failures-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path outFile = dir / "out", errFile = dir / "err", inFile = dir / "in";
  { std::ofstream(inFile.string(), std::ios::binary); }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Reader.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    auto place = [](int fd, const char* path, int flags) {
      const int opened = ::open(path, flags, 0600);
      if (opened < 0) ::_exit(126);
      if (opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    };
    place(2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    switch (input.kind) {
      case Stream::Kind::Captured:
        place(0, inFile.c_str(), O_RDONLY);
        break;
      case Stream::Kind::Closed:
        ::close(0);
        break;
      case Stream::Kind::Path:
        place(0, input.path.c_str(), O_RDONLY);
        break;
      case Stream::Kind::Descriptor:
        ::dup2(input.fd, 0);
        break;
    }
    switch (output.kind) {
      case Stream::Kind::Captured:
        place(1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        break;
      case Stream::Kind::Closed:
        ::close(1);
        break;
      case Stream::Kind::Path:
        place(1, output.path.c_str(), O_WRONLY);
        break;
      case Stream::Kind::Descriptor:
        ::dup2(output.fd, 1);
        break;
    }
    ::execv(Reader.c_str(), argv.data());
    ::_exit(127);
  }
  ChildRun run;
  int raw = 0;
  if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = readFile(outFile.string());
  run.err = readFile(errFile.string());
  fs::remove_all(dir);
  return run;
}

class ReaderFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "reader-failure-cases-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    pageTitle_ = readTitle(Page);
    ASSERT_FALSE(pageTitle_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The title line the reader gives for a page on its own, in the exact-bytes form.
  static std::string readTitle(const std::string& page) {
    const ChildRun run = runReader({"--encoding", "gbk", page});
    return run.out.substr(0, run.out.find('\n'));
  }

  // A file of `size` bytes that holds no data: the file system stores only its length.
  std::string sparseFile(const std::string& name, std::uintmax_t size) {
    const std::string path = (folder_ / name).string();
    { std::ofstream(path, std::ios::binary); }
    fs::resize_file(path, size);
    return path;
  }

  fs::path folder_;
  std::string pageTitle_;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  Stream input;
  Stream output;
  int status;
  std::string errLine;  // the whole line on standard error, or its start when errLineIsPrefix
  bool errLineIsPrefix = false;
  bool otherInputRan = true;  // the article of Page, given after the failing input, was written
};

void expectFailure(const FailureCase& c, const std::string& pageTitle) {
  SCOPED_TRACE(c.name);
  const ChildRun run = runReader(c.args, c.input, c.output);
  EXPECT_EQ(run.status, c.status) << run.err;
  const std::vector<std::string> lines = testing::reportLines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  const std::string shown = c.errLineIsPrefix ? lines[0].substr(0, c.errLine.size()) : lines[0];
  EXPECT_EQ(shown, c.errLine) << testing::hex(lines[0]);
  if (c.otherInputRan) {
    EXPECT_NE(run.out.find("\n" + pageTitle + "\n"), std::string::npos) << run.out;
  }
}

TEST_F(ReaderFailures, UnreadableStandardInputIsReportedNotTakenForAnEmptyPage) {
  // /proc/self/mem opened here reads this process's memory, whose first page is never mapped: every read
  // from its start fails with EIO, in the child too.
  const int failingReads = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(failingReads, 0);
  const FailureCase cases[] = {
      {"closed",
       {"--encoding", "gbk", "-", Page},
       closedStream(),
       captured(),
       1,
       "article-extract: -: standard input is closed"},
      {"a folder",
       {"--encoding", "gbk", "-", Page},
       fromPath(folder_.string()),
       captured(),
       1,
       "article-extract: -: is a directory"},
      {"a read that fails",
       {"--encoding", "gbk", "-", Page},
       fromDescriptor(failingReads),
       captured(),
       1,
       "article-extract: -: Input/output error"},
  };
  for (const FailureCase& c : cases) expectFailure(c, pageTitle_);
  ::close(failingReads);
}

TEST_F(ReaderFailures, LostOutputIsReportedAndEndsTheRun) {
  const FailureCase cases[] = {
      {"a full device",
       {"--encoding", "gbk", Page, Page},
       captured(),
       fromPath("/dev/full"),
       1,
       "article-extract: standard output: No space left on device",
       false,
       false},
      {"closed",
       {"--encoding", "gbk", Page, Page},
       captured(),
       closedStream(),
       1,
       "article-extract: standard output: Bad file descriptor",
       false,
       false},
      {"closed, with --json",
       {"--json", Page},
       captured(),
       closedStream(),
       1,
       "article-extract: standard output: Bad file descriptor",
       false,
       false},
      {"closed, with --help",
       {"--help"},
       captured(),
       closedStream(),
       1,
       "article-extract: standard output: Bad file descriptor",
       false,
       false},
  };
  for (const FailureCase& c : cases) expectFailure(c, pageTitle_);
}

TEST_F(ReaderFailures, InputsOverTheSizeLimitAreSkipped) {
  const std::string atLimit = sparseFile("at-limit.html", 1 << 20);
  const std::string overLimit = sparseFile("over-limit.html", (1 << 20) + 1);
  const std::string overDefault = sparseFile("over-default.html", (std::uintmax_t{64} << 20) + 1);
  const std::string twoGiB = sparseFile("2GiB.html", std::uintmax_t{1} << 31);
  const FailureCase cases[] = {
      {"/dev/zero as a file",
       {"--encoding", "gbk", "--max-page-size", "1M", "/dev/zero", Page},
       captured(),
       captured(),
       1,
       "article-extract: /dev/zero: larger than 1048576 bytes"},
      {"/dev/zero as standard input",
       {"--encoding", "gbk", "--max-page-size", "100K", "-", Page},
       fromPath("/dev/zero"),
       captured(),
       1,
       "article-extract: -: larger than 102400 bytes"},
      {"a file one byte over the limit",
       {"--encoding", "gbk", "--max-page-size", "1M", overLimit, Page},
       captured(),
       captured(),
       1,
       "article-extract: " + overLimit + ": larger than 1048576 bytes"},
      {"a file one byte over the default limit",
       {"--encoding", "gbk", overDefault, Page},
       captured(),
       captured(),
       1,
       "article-extract: " + overDefault + ": larger than 67108864 bytes"},
      // The extraction counts in int: the highest limit there is keeps 2^31 bytes away from it.
      {"a file of 2^31 bytes at the highest limit",
       {"--encoding", "gbk", "--max-page-size", "2147483647", twoGiB, Page},
       captured(),
       captured(),
       1,
       "article-extract: " + twoGiB + ": larger than 2147483647 bytes"},
  };
  for (const FailureCase& c : cases) expectFailure(c, pageTitle_);

  // A file of exactly the limit is read.
  const ChildRun run = runReader({"--encoding", "gbk", "--max-page-size", "1M", atLimit});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(ReaderFailures, NamesAreShownSafely) {
  const std::string hostile = (folder_ / "a\nb\x1b[31mc\x7f").string();
  const std::string shownHostile = folder_.string() + "/a\\nb\\x1B[31mc\\x7F";
  const FailureCase cases[] = {
      {"a line break, an escape sequence and DEL",
       {"--encoding", "gbk", hostile, Page},
       captured(),
       captured(),
       1,
       "article-extract: " + shownHostile + ": No such file or directory"},
      {"a C1 control written in UTF-8",
       {"--encoding", "gbk",
        folder_.string() + "/x\xC2\x9B"
                           "2J",
        Page},
       captured(),
       captured(),
       1,
       "article-extract: " + folder_.string() + "/x\\xC2\\x9B2J: No such file or directory"},
      // Port 1 on loopback refuses at once; the password must not be shown.
      {"an address with a password",
       {"--encoding", "gbk", "http://reader:secret@127.0.0.1:1/page.html", Page},
       captured(),
       captured(),
       1,
       "article-extract: http://reader:***@127.0.0.1:1/page.html: ",
       true},
      {"an address whose scheme is in capitals",
       {"--encoding", "gbk", "HTTP://127.0.0.1:1/page.html", Page},
       captured(),
       captured(),
       1,
       "article-extract: HTTP://127.0.0.1:1/page.html: Failed to connect",
       true},
  };
  for (const FailureCase& c : cases) expectFailure(c, pageTitle_);

  const ChildRun withPassword = runReader({"http://reader:secret@127.0.0.1:1/page.html"});
  EXPECT_EQ(withPassword.err.find("secret"), std::string::npos) << withPassword.err;
}

TEST_F(ReaderFailures, JsonSourceIsUtf8WhateverTheName) {
  // A file whose name is not UTF-8 (Latin-1 "café", and a GBK name) is read like any other; its source is
  // valid UTF-8 with U+FFFD for each byte that begins no character.
  const std::string page = readFile(Page);
  struct Case {
    std::string name, source;
  };
  const Case cases[] = {
      {"caf\xE9.html", "caf\xEF\xBF\xBD.html"},
      {"\xD0\xC2\xCE\xC5.html", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.html"},
      {"\xE6\x96\xB0\xE9\x97\xBB.html", "\xE6\x96\xB0\xE9\x97\xBB.html"},  // already UTF-8: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::hex(c.name));
    const std::string path = (folder_ / c.name).string();
    std::ofstream(path, std::ios::binary) << page;
    const ChildRun run = runReader({"--json", path});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string start = "{\"source\":\"" + folder_.string() + "/" + c.source + "\",\"title\":\"";
    EXPECT_EQ(run.out.substr(0, start.size()), start) << testing::hex(run.out.substr(0, start.size()));
  }
}

TEST_F(ReaderFailures, UsageErrorsExitWithTwoAndOneLine) {
  const char* const badArguments[][2] = {
      {"--no-such-option", nullptr},
      {"--encoding", "latin1"},
      {"--repeat", "0"},
      {"--repeat", "many"},
      {"--max-page-size", "0"},
      {"--max-page-size", "2G"},
      {"--max-page-size", "12 apples"},
      {"--encoding", nullptr},
      // A line break would start a header or a request of the User-Agent's own on the wire.
      {"--user-agent", "a\r\nX-Injected: yes\r\n\r\nGET /smuggled HTTP/1.1"},
      {"--user-agent", "a\nb"},
      {"--user-agent", "a\rb"},
  };
  for (const auto& arguments : badArguments) {
    std::vector<std::string> args{arguments[0]};
    if (arguments[1]) args.emplace_back(arguments[1]);
    SCOPED_TRACE(args.back());
    const ChildRun run = runReader(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = testing::reportLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("article-extract: ", 0), 0u) << lines[0];
  }
}

}  // namespace
}  // namespace reader
