#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "byte_helpers.h"
#include "run_program.h"

namespace reader {
namespace {

using testing::gbk;
using testing::readFile;
using testing::runProgram;

const std::string Reader = ARTICLE_EXTRACT;
const std::string Fixtures = READER_FIXTURES_DIR;

struct Expected {
  std::string file;
  std::string title, time;
  std::vector<std::u8string_view> bodyLines;  // joined with CR LF, the first indented
};

std::string bodyOf(const std::vector<std::u8string_view>& lines) {
  std::string body = "    ";
  for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\r\n" : "") + gbk(lines[i]);
  return body;
}

const Expected FixturePages[] = {
    {"gbk-article.html",
     gbk(u8"江边湿地迎来首批越冬候鸟"),
     gbk(u8"2025年11月3"),
     {u8"记者昨天从市林业局获悉，江边湿地公园近日迎来今年首批越冬候鸟，白鹭、苍鹭和绿头鸭等十余种鸟类已在滩涂"
      u8"上安家。",
      u8"",
      u8"监测人员介绍，今年候鸟到达的时间比去年提前了一周左右，这与湿地水位稳定、食物充足有关。预计到十二月中"
      u8"旬，越冬候鸟的数量将超过三千只。",
      u8"", u8"林业局提醒市民，观鸟时请保持距离，不要投喂和惊扰鸟群，更不要在湿地内燃放烟花爆竹。"}},
    // Declared only as <meta charset="utf-8">: converted, so every field reads.
    {"utf8-html5-article.html",
     gbk(u8"老街改造后重新开街"),
     "2024/06/18",
     {u8"经过一年半的改造，城南老街于本周六重新开街。改造保留了街道两侧的青砖老屋，更换了地下管网，并增设了三"
      u8"处口袋公园。",
      u8"",
      u8"开街当天，不少老居民专程回来看看。“房子还是那些房子，路面平整了，晚上也亮堂了。”在老街住了四十年的张"
      u8"大爷说。",
      u8"",
      u8"据介绍，老街将引入非遗手工、老字号餐饮和社区书店等业态，并实行机动车限时通行，周末全天步行。"}},
};

TEST(CommandLineReader, GbkOutputIsTheExactBytes) {
  for (const Expected& page : FixturePages) {
    auto run = runProgram(Reader, {"--encoding", "gbk", Fixtures + "/" + page.file});
    EXPECT_EQ(run.status, 0) << page.file << run.err;
    EXPECT_EQ(run.out, page.title + "\n" + page.time + "\n\n" + bodyOf(page.bodyLines)) << page.file;
  }
}

TEST(CommandLineReader, Utf8OutputAndStandardInput) {
  const Expected& page = FixturePages[0];
  auto run = runProgram(Reader, {"-"}, readFile(Fixtures + "/" + page.file));
  EXPECT_EQ(run.status, 0) << run.err;
  // In UTF-8 every line ends in LF alone.
  std::string shown = "    ";
  for (std::size_t i = 0; i < page.bodyLines.size(); ++i)
    shown += (i ? "\n" : "") +
             std::string(reinterpret_cast<const char*>(page.bodyLines[i].data()), page.bodyLines[i].size());
  EXPECT_EQ(run.out,
            reinterpret_cast<const char*>(u8"江边湿地迎来首批越冬候鸟\n2025年11月3\n\n") + shown + "\n");
}

TEST(CommandLineReader, JsonOneObjectPerInput) {
  auto run =
      runProgram(Reader, {"--json", Fixtures + "/utf8-html5-article.html", "-"}, "<title>A \"q\"</title>");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(first.rfind("{\"source\":\"" + Fixtures + "/utf8-html5-article.html\",\"title\":\"" +
                            std::string(reinterpret_cast<const char*>(u8"老街改造后重新开街")) +
                            "\",\"time\":\"2024/06/18\",\"date\":\"2024-06-18\",\"body\":\"    ",
                        0),
            0u)
      << first;
  // Line ends inside the fields are plain line feeds.
  EXPECT_NE(first.find("\\n\\n"), std::string::npos);
  EXPECT_EQ(first.find("\\r"), std::string::npos);
  EXPECT_EQ(second, R"({"source":"-","title":"A","time":"","date":null,"body":"    "})");
}

TEST(CommandLineReader, UnreadableInputsAreReportedAndTheRestStillRun) {
  const std::string missing = Fixtures + "/no-such-page.html";
  auto run = runProgram(Reader, {"--encoding", "gbk", missing, Fixtures + "/gbk-article.html"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing::reportLines(run.err),
            std::vector<std::string>{"article-extract: " + missing + ": No such file or directory"});
  EXPECT_NE(run.out.find(FixturePages[0].title), std::string::npos);
}

// How a stream of the program is connected: a pipe fed by the test, a file, a terminal (a
// pseudo-terminal the test holds the other end of) or nothing at all.
enum class Stream { Pipe, File, Terminal, Closed };

// Runs the reader with standard input connected as in, fed with fed (on a terminal: typed, then the
// end-of-file key), and standard output connected as out (a file, or a terminal `columns` wide).
// Standard error goes to a file.
testing::ProgramRun runConnected(const std::vector<std::string>& args, Stream in, const std::string& fed,
                                 Stream out = Stream::File, unsigned short columns = 80) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("reader-connected-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path inFile = dir / "in", outFile = dir / "out", errFile = dir / "err";
  {
    std::FILE* file = std::fopen(inFile.c_str(), "wb");
    std::fwrite(fed.data(), 1, fed.size(), file);
    std::fclose(file);
  }
  int pipeEnds[2] = {-1, -1};
  if (in == Stream::Pipe && ::pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
  int terminal = -1, terminalSide = -1;
  const winsize size{24, columns, 0, 0};
  if ((in == Stream::Terminal || out == Stream::Terminal) &&
      ::openpty(&terminal, &terminalSide, nullptr, nullptr, &size) != 0)
    ADD_FAILURE() << "openpty";

  std::vector<char*> argv{const_cast<char*>(Reader.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    int input = -1;
    if (in == Stream::Pipe) input = pipeEnds[0];
    if (in == Stream::File) input = ::open(inFile.c_str(), O_RDONLY);
    if (in == Stream::Terminal) input = terminalSide;
    const int output =
        out == Stream::Terminal ? terminalSide : ::open(outFile.c_str(), O_WRONLY | O_CREAT, 0600);
    const int error = ::open(errFile.c_str(), O_WRONLY | O_CREAT, 0600);
    if (input >= 0)
      ::dup2(input, 0);
    else
      ::close(0);
    ::dup2(output, 1);
    ::dup2(error, 2);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (in == Stream::Pipe) {
    ::close(pipeEnds[0]);
    for (std::size_t at = 0; at < fed.size();) {
      const ssize_t wrote = ::write(pipeEnds[1], fed.data() + at, fed.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    ::close(pipeEnds[1]);
  }
  std::string shown;  // what the program wrote to the terminal
  if (terminal >= 0) {
    ::close(terminalSide);
    if (in == Stream::Terminal && !fed.empty()) {
      // Typed as lines, then Ctrl-D at the start of a line: the end of the input.
      if (::write(terminal, fed.data(), fed.size()) != static_cast<ssize_t>(fed.size()) ||
          ::write(terminal, "\x04", 1) != 1)
        ADD_FAILURE() << "typing on the terminal";
    }
    // Until the program has ended and closed its side (then reads fail with EIO).
    char buffer[4096];
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  if (terminal >= 0) ::close(terminal);
  testing::ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (out == Stream::Terminal) {
    // The terminal writes the typed text back, and ends each line with CR LF.
    if (in == Stream::Terminal)
      shown.erase(0, std::min(shown.size(), fed.size() + 2 * std::count(fed.begin(), fed.end(), '\n')));
    std::erase(shown, '\r');
    run.out = shown;
  } else {
    run.out = readFile(outFile);
  }
  run.err = readFile(errFile);
  fs::remove_all(dir);
  return run;
}

// With no INPUT the reader reads standard input, as a filter does, unless it is a terminal: there it
// reads its sample page and says so. An explicit - reads standard input whatever it is.
TEST(CommandLineReader, StandardInputOrTheSamplePage) {
  const std::string page = readFile(Fixtures + "/gbk-article.html");
  const std::string pageTitle = reinterpret_cast<const char*>(u8"江边湿地迎来首批越冬候鸟");
  const std::string sampleTitle = reinterpret_cast<const char*>(u8"滨江市图书馆夜间阅览室正式开放");
  const std::string notice = "article-extract: no input given: reading the bundled sample page; see --help\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Stream in;
    std::string fed;
    int status;
    std::string title;  // the first line of standard output
    std::string err;
  };
  const Case cases[] = {
      {"a pipe", {}, Stream::Pipe, page, 0, pageTitle, ""},
      {"a file", {}, Stream::File, page, 0, pageTitle, ""},
      {"an empty file", {}, Stream::File, "", 0, "", ""},
      {"a terminal", {}, Stream::Terminal, "", 0, sampleTitle, notice},
      {"a terminal, with options",
       {"--encoding", "utf-8", "-j", "1"},
       Stream::Terminal,
       "",
       0,
       sampleTitle,
       notice},
      {"closed", {}, Stream::Closed, "", 1, "", "article-extract: -: standard input is closed\n"},
      {"- on a pipe", {"-"}, Stream::Pipe, page, 0, pageTitle, ""},
      {"- on a file", {"-"}, Stream::File, page, 0, pageTitle, ""},
      {"- on a terminal", {"-"}, Stream::Terminal, "<title>Typed</title>\n", 0, "Typed", ""},
  };
  for (const Case& c : cases) {
    const testing::ProgramRun run = runConnected(c.args, c.in, c.fed);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.title) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(CommandLineReader, InputEncodingChoosesHowPagesAreRead) {
  // A page in UTF-8 that does not say so: auto and utf-8 read it, gbk takes its bytes as they stand.
  const std::string title = reinterpret_cast<const char*>(u8"多地项目连环爆雷");
  const std::string page = "<title>" + title + "</title>";
  struct Case {
    std::vector<std::string> args;
    std::string title;
  };
  const Case cases[] = {
      {{"--encoding", "gbk", "-"}, gbk(u8"多地项目连环爆雷")},
      {{"--encoding", "gbk", "--input-encoding", "auto", "-"}, gbk(u8"多地项目连环爆雷")},
      {{"--encoding", "gbk", "--input-encoding", "utf-8", "-"}, gbk(u8"多地项目连环爆雷")},
      {{"--encoding", "gbk", "--input-encoding", "GBK", "-"}, title},
  };
  for (const Case& c : cases) {
    auto run = runProgram(Reader, c.args, page);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.title) << c.args[c.args.size() - 2];
  }
  EXPECT_EQ(runProgram(Reader, {"--input-encoding", "no-such-charset", "-"}, page).status, 2);
}

TEST(CommandLineReader, HelpVersionAndBadOptions) {
  auto help = runProgram(Reader, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--encoding"), std::string::npos);
  EXPECT_NE(help.out.find("--input-encoding"), std::string::npos);
  EXPECT_EQ(runProgram(Reader, {"--version"}).status, 0);
  EXPECT_EQ(runProgram(Reader, {"--encoding", "latin1"}).status, 2);
  EXPECT_EQ(runProgram(Reader, {"--no-such-option"}).status, 2);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t widest(const std::vector<std::string>& lines) {
  std::size_t most = 0;
  for (const std::string& line : lines) most = std::max(most, line.size());  // the help is ASCII
  return most;
}

// --help is written for people: each option with the name of its value and plain words, the exit
// statuses, and none of the option parser's own annotations; it fits 80 columns when it does not go to
// a terminal, and the terminal's width when it does.
TEST(CommandLineReader, HelpIsWrittenForPeople) {
  const testing::ProgramRun piped = runProgram(Reader, {"--help"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::vector<std::string> lines = linesOf(piped.out);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_GT(widest(lines), 70u);  // wrapped to the width, not far short of it
  for (const char* shown :
       {"\n  -j, --jobs N ", "\n      --max-page-size SIZE ", "\n      --input-list FILE ",
        "\n      --output-dir DIR ", "\n      --encoding utf-8|gbk ", "\n      --json ", "\n  -h, --help ",
        "\n      --version ", "not with --no-progress", "not with --progress", "\nExit status:\n  0 ",
        "\n  1 ", "\n  2 ", "\n  255 "})
    EXPECT_NE(piped.out.find(shown), std::string::npos) << shown;
  // What the parser would write of its types, ranges, relations and defaults.
  for (const char* annotation :
       {"Excludes", "Needs", "INT", "FLOAT", "TEXT ...", "FILE ...", "POSITIVE", "SIZE [", "[1 - ", "->", "{",
        "Positionals", "REQUIRED", "Print this help message"})
    EXPECT_EQ(piped.out.find(annotation), std::string::npos) << annotation << "\n" << piped.out;

  // On a terminal, its width: the same text, wrapped again.
  const testing::ProgramRun narrow = runConnected({"--help"}, Stream::File, "", Stream::Terminal, 60);
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  const std::vector<std::string> narrowLines = linesOf(narrow.out);
  for (const std::string& line : narrowLines) EXPECT_LE(line.size(), 60u) << line;
  EXPECT_GT(widest(narrowLines), 50u);
  EXPECT_GT(narrowLines.size(), lines.size());
  EXPECT_NE(narrow.out.find("\n  -j, --jobs N "), std::string::npos) << narrow.out;
}

TEST(CommandLineReader, EveryCorpusPageInOneRun) {
  namespace fs = std::filesystem;
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() == ".html") pages.push_back(entry.path().string());
  }
  ASSERT_GE(pages.size(), 141u);
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), pages.begin(), pages.end());
  auto run = runProgram(Reader, args);
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::size_t count = 0, withBody = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (line.find("\"body\":\"    \"}") == std::string::npos) ++withBody;
  }
  EXPECT_EQ(count, pages.size());
  EXPECT_GT(withBody, pages.size() * 9 / 10);  // nearly every real page yields a body
}

}  // namespace
}  // namespace reader
