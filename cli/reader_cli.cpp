#include "cli/reader_cli.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/help_text.h"
#include "cli/progress.h"
#include "extract/article.h"
#include "fetch/fetch_page.h"
#include "services/charset.h"
#include "sources/article_json.h"
#include "sources/input_names.h"
#include "sources/ordered_runner.h"
#include "sources/output_names.h"
#include "sources/page_input.h"
#include "sources/page_sources.h"
#include "text/ascii.h"
#include "text/byte_text.h"
#include "text/fatal_error.h"
#include "text/plain_words.h"

#ifndef READER_VERSION
#define READER_VERSION "0"
#endif
#ifndef READER_SAMPLE_PAGE
#define READER_SAMPLE_PAGE "../share/article-reader/article.html"  // from the program's own folder
#endif

namespace reader {
namespace {

// The reader's exit statuses (the fatal report's 255 is fatalRuntimeError's own).
constexpr int StatusAllRead = 0;
constexpr int StatusSomeFailed = 1;
constexpr int StatusUsage = 2;

enum class OutputEncoding { Utf8, Gbk };

// One of a few named values, case ignored, as a validator whose help and error name the choices in the
// user's words rather than the library's mapping ("--encoding: latin1 is not one of utf-8, gbk").
template <typename Value>
CLI::Validator choiceOf(const std::map<std::string, Value>& choices) {
  std::string names;
  for (const auto& [name, value] : choices) names += (names.empty() ? "" : ", ") + name;
  CLI::Validator validator(
      [choices, names](std::string& input) -> std::string {
        for (const auto& [name, value] : choices) {
          if (ascii::equalIgnoringCase(input, name)) {
            input = std::to_string(static_cast<int>(value));
            return {};
          }
        }
        return input + " is not one of " + names;
      },
      "");
  return validator;
}

struct Options {
  std::vector<std::string> inputs;
  std::vector<std::string> inputLists;
  bool json = false;
  OutputEncoding encoding = OutputEncoding::Utf8;
  std::string inputEncodingName = "auto";
  InputEncoding inputEncoding = InputEncoding::Auto;
  std::string inputCharset;  // with InputEncoding::Named, the charset every page is read in
  bool keepErrorPages = false;
  int repeat = 1;
  std::uint64_t maxPageSize = DefaultMaxPageBytes;
  int jobs = 1;
  std::string outputDir;
  bool progress = false;
  bool noProgress = false;
  long timeoutSeconds = 0;
  std::string userAgent;
  int perHost = 2;
  double hostDelay = 0;
  int connections = 32;
  int retries = 2;
};

// The most threads -j takes: far more than any machine's cores, few enough that a slip of the finger does
// not start a million.
constexpr int MaxJobs = 256;
// The most fetches in flight, to one host or in all: far past what any site welcomes or a machine's
// descriptors would like.
constexpr int MaxConnections = 1024;

// One input read and extracted, waiting for its turn to be written.
struct DoneInput {
  BatchInput::Kind kind = BatchInput::Kind::File;
  PageRead read;  // its bytes dropped once extracted
  std::size_t pageSize = 0;
  bool extracted = false;
  double msPerExtraction = 0;
  std::string text;  // the article as it is written out, formatted on the worker's thread
};

// Thrown by the writer to end the run when the output cannot be written.
struct OutputFailed {};

// The sample page ships in the data folder beside the program's own (bin/../share/article-reader/), and
// the build puts a copy at the same place relative to the built program, so an installed, unpacked or
// moved tree reads its own copy and no build or source folder is written into the program.
std::string bundledSamplePage() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return READER_SAMPLE_PAGE;  // no /proc: from the working folder
  return (program.parent_path() / READER_SAMPLE_PAGE).lexically_normal().string();
}

void writeArticle(const Options& options, const std::string& input, const ArticleResult& article,
                  bool separateArticles, std::ostream& out) {
  if (options.json) {
    out << articleJsonLine(input, article);
    return;
  }
  if (separateArticles) out << "==> " << nameForTerminal(input) << " <==\n";
  if (options.encoding == OutputEncoding::Gbk) {
    // The exact bytes of the extraction: tools compare this form byte for byte.
    out << article.title.view() << '\n' << article.time.view() << "\n\n" << article.body.view();
    if (separateArticles) out << "\n\n";
    return;
  }
  out << articleFieldText(article.title) << '\n'
      << articleFieldText(article.time) << "\n\n"
      << articleFieldText(article.body) << '\n';
  if (separateArticles) out << '\n';
}

// One line on err telling why the articles could not be written; error is the errno of the write that
// failed, or 0.
void reportOutputFailure(int error, std::ostream& err) {
  err << "article-extract: standard output: " << (error != 0 ? errnoText(error) : "write error") << '\n';
}

// Flushes out; on failure says so on err.
bool flushedWell(std::ostream& out, std::ostream& err) {
  errno = 0;
  if (out.flush()) return true;
  reportOutputFailure(errno, err);
  return false;
}

}  // namespace

void showFatalReport(const GbkText& report, std::ostream& err) {
  const char* codeset = nl_langinfo(CODESET);
  const std::string_view name = codeset ? codeset : "";
  if (name.find("GB") != std::string_view::npos) {
    err << report.view() << std::flush;
    return;
  }
  try {
    err << gbkToUtf8(report.view()) << std::flush;
  } catch (...) {
    // Out of memory for the conversion too: the report's own bytes are better than none.
    err << report.view() << std::flush;
  }
}

StandardStreams holdStandardStreams() {
  StandardStreams streams;
  bool* open[] = {&streams.inputOpen, &streams.outputOpen, &streams.errorOpen};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *open[fd] = false;
    // Input held open for writing only, output for reading only: reads and writes fail with EBADF. open()
    // takes the lowest free number, which is this one.
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  return streams;
}

int runCommandLineReader(int argc, char** argv, int in, std::ostream& out, std::ostream& err) {
  Options options;
  options.jobs = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MaxJobs);
  CLI::App app{
      "Reads the article out of Chinese news pages: its title, its date and its body.\n"
      "\n"
      "Each INPUT is a file, - for standard input, a folder (every .html, .htm and .shtml file under it), "
      "a .warc or .warc.gz archive, or an http:// or https:// address. With no INPUT and no --input-list, "
      "standard input is read when it is not a terminal; on a terminal, the bundled sample page is read."};
  app.name("article-extract");
  app.formatter(std::make_shared<HelpText>(
      helpWidth(STDOUT_FILENO),
      std::vector<std::pair<std::string, std::string>>{
          {"0", "every input was read and every article written"},
          {"1",
           "some input could not be read or fetched, or an address answered with an error status or with "
           "something that is not a page (each gets one line on standard error; the others still run), or "
           "the output could not be written"},
          {"2", "the command line could not be understood (one line on standard error)"},
          {"255", "memory ran out (the report is on standard error)"}}));
  app.add_option("INPUT", options.inputs, "A page to read.");
  app.add_option("--input-list", options.inputLists,
                 "A file naming one input per line (- for standard input, which then cannot also be a "
                 "page); may be given more than once.")
      ->option_text("FILE")
      ->allow_extra_args(false);
  app.add_flag("--json", options.json,
               "One JSON object per input per line: source, title, time, date, body (UTF-8).");
  std::map<std::string, OutputEncoding> encodings{{"utf-8", OutputEncoding::Utf8},
                                                  {"gbk", OutputEncoding::Gbk}};
  app.add_option("--encoding", options.encoding,
                 "utf-8 (default): the fields in UTF-8, LF line ends.\n"
                 "gbk: the extraction's exact bytes, code page 936 with CR LF.")
      ->option_text("utf-8|gbk")
      ->transform(choiceOf(encodings));
  app.add_option("--input-encoding", options.inputEncodingName,
                 "auto (default): UTF-8 when the page declares it or is all UTF-8, else the charset the page "
                 "or its HTTP answer names, else GBK. gbk, utf-8 or another charset's name: every page so.")
      ->option_text("auto|gbk|utf-8|big5|gb18030");
  app.add_flag("--keep-error-pages", options.keepErrorPages,
               "Read the page an address answers with an error status (404, 500, ...) as an article, "
               "not as a failure.");
  app.add_option("-j,--jobs", options.jobs,
                 "Read, fetch and extract on N threads, 1 to 256 (default: the number of cores); the "
                 "output keeps the order of the inputs.")
      ->option_text("N")
      ->check(CLI::Range(1, MaxJobs));
  app.add_option("--output-dir", options.outputDir,
                 "Write each article to a file of its own in DIR (NAME.txt, or NAME.json with --json), "
                 "making the folder when missing.")
      ->option_text("DIR");
  CLI::Option* progress = app.add_flag(
      "--progress", options.progress,
      "Show the progress line on standard error even when it is not a terminal; not with --no-progress.");
  app.add_flag("--no-progress", options.noProgress,
               "Never show the progress line (by default a batch shows it on a terminal); not with "
               "--progress.")
      ->excludes(progress);
  app.add_option("--timeout", options.timeoutSeconds,
                 "Give up an address after SECONDS in all, a whole number (default: only the connect and "
                 "stall limits).")
      ->option_text("SECONDS")
      ->check(CLI::PositiveNumber);
  app.add_option("--user-agent", options.userAgent,
                 "The User-Agent sent with each fetch, one line (default: the reader's own).")
      ->option_text("TEXT");
  app.add_option("--per-host", options.perHost,
                 "Fetch at most N addresses of one host at a time, 1 to 1024 (default 2).")
      ->option_text("N")
      ->check(CLI::Range(1, MaxConnections));
  app.add_option("--host-delay", options.hostDelay,
                 "Start two requests to one host at least SECONDS apart, 0 to 3600, fractions allowed "
                 "(default 0).")
      ->option_text("SECONDS")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--connections", options.connections,
                 "Keep at most N fetches in flight in all, 1 to 1024, whatever --jobs is (default 32).")
      ->option_text("N")
      ->check(CLI::Range(1, MaxConnections));
  app.add_option("--retries", options.retries,
                 "Try an address up to N more times, 0 to 10, after a failed connection, a time-out, a "
                 "reset or the answers 429, 502, 503 and 504 (default 2).")
      ->option_text("N")
      ->check(CLI::Range(0, 10));
  app.add_option("--repeat", options.repeat,
                 "Extract each page N times and report the time per extraction on standard error.")
      ->option_text("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--max-page-size", options.maxPageSize,
                 "Skip, as a failure, a page larger than SIZE bytes, or K, M or G (powers of 1024); "
                 "default 64M, at most 2G less one byte.")
      ->option_text("SIZE")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{LargestMaxPageBytes}));
  // Added last, so that they come last in the help.
  app.set_help_flag("-h,--help", "Show this help and exit.");
  app.set_version_flag("--version", std::string("article-extract ") + READER_VERSION,
                       "Show the version and exit.");
  try {
    app.parse(argc, argv);
    const bool pageFromInput =
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    const bool listFromInput =
        std::find(options.inputLists.begin(), options.inputLists.end(), "-") != options.inputLists.end();
    if (pageFromInput && listFromInput)
      throw CLI::ValidationError("standard input cannot be both a page and an input list");
    // A line break would end the User-Agent header and let the text go on as headers or requests of its
    // own; a NUL would cut it short.
    if (options.userAgent.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw CLI::ValidationError("--user-agent must be one line of text, without CR, LF or NUL");
    const std::optional<PageReading> reading = pageReadingNamed(options.inputEncodingName);
    if (reading) {
      options.inputEncoding = reading->encoding;
      options.inputCharset = reading->charset;
    } else {
      throw CLI::ValidationError("--input-encoding: " + options.inputEncodingName +
                                 " is not auto, gbk, utf-8 or a charset the reader knows");
    }
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error, out, err);  // --help, --version
      return flushedWell(out, err) ? StatusAllRead : StatusSomeFailed;
    }
    err << "article-extract: " << nameForTerminal(error.what()) << " (see --help)\n";
    return StatusUsage;
  }

  // The results' folder, held open: every result is made inside it by name (openat), whatever becomes of
  // the path meanwhile.
  int outputFolder = -1;
  if (!options.outputDir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(options.outputDir, made);
    if (!made) outputFolder = ::open(options.outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outputFolder < 0) {
      err << "article-extract: " << nameForTerminal(options.outputDir) << ": "
          << (made               ? made.message()
              : errno == ENOTDIR ? std::string("not a folder")
                                 : errnoText(errno))
          << '\n';
      return StatusSomeFailed;
    }
  }
  struct FolderCloser {
    int fd;
    ~FolderCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closeFolder{outputFolder};

  clearPunctuationMarks();
  // With nothing named, a page piped or redirected in is read, as any filter reads it. On a terminal the
  // reader would only sit waiting for a page to be typed, so there it shows what it does on its own sample
  // page, and says so. A closed standard input is read too, and fails as "-" does.
  if (options.inputs.empty() && options.inputLists.empty()) {
    if (in >= 0 && ::isatty(in) == 1) {
      err << "article-extract: no input given: reading the bundled sample page; see --help\n" << std::flush;
      options.inputs.push_back(bundledSamplePage());
    } else {
      options.inputs.push_back("-");
    }
  }
  InputSequence sequence(options.inputs, options.inputLists, static_cast<std::size_t>(options.maxPageSize));
  // One input alone is written as it always was; anything more is a batch: each article headed by its
  // name, and a summary at the end.
  const bool batch = sequence.knownTotal() != std::optional<std::size_t>(1);
  const bool separateArticles = batch && !options.json && options.outputDir.empty();
  const bool showProgress =
      options.progress || (!options.noProgress && batch && ::isatty(STDERR_FILENO) == 1);
  BatchReport report(err, showProgress, sequence.knownTotal());

  ReadOptions reading;
  reading.maxPageBytes = static_cast<std::size_t>(options.maxPageSize);
  reading.fetch.totalSeconds = options.timeoutSeconds;
  reading.fetch.userAgent = options.userAgent;
  reading.standardInput = in;
  reading.keepErrorPages = options.keepErrorPages;

  OutputNames names(options.json ? ".json" : ".txt");
  // Every file the run reads, so that no result is written over one: those known now (files named,
  // folders' pages, the lists, standard input when it is a file), then each input as it is taken.
  InputFiles inputFiles;
  if (outputFolder >= 0) {
    for (const std::string& file : sequence.namedFiles()) inputFiles.add(file);
    bool standardInput = false;
    for (const std::string& list : options.inputLists) {
      if (list == "-")
        standardInput = true;
      else
        inputFiles.add(list);
    }
    for (const std::string& input : options.inputs) standardInput = standardInput || input == "-";
    if (standardInput) inputFiles.addOpen(in);
  }
  int status = StatusAllRead;

  // Inputs are noted as they are taken, ahead of the results written before them.
  auto next = [&]() -> std::optional<BatchInput> {
    std::optional<BatchInput> input = sequence.next();
    if (outputFolder >= 0 && input && input->kind == BatchInput::Kind::File) inputFiles.add(input->source);
    return input;
  };

  // Addresses are handed to the bulk fetcher as the inputs are read, well ahead of the workers, so that
  // many fetches run while a few threads extract; the lookahead is what the reader holds besides the
  // runner's own window.
  BulkFetchOptions fetching;
  fetching.limits = fetchLimitsFor(reading);
  fetching.perHost = options.perHost;
  fetching.hostDelaySeconds = options.hostDelay;
  fetching.connections = options.connections;
  fetching.retries = options.retries;
  const std::size_t window = static_cast<std::size_t>(options.jobs) * 4;
  PrefetchingInputs inputs(next, fetching,
                           std::max(window, static_cast<std::size_t>(options.connections) * 2));
  report.countFetches([&inputs] { return inputs.fetchCounts(); });
  // The progress line stops asking before the fetcher goes, however the run ends.
  struct ForgetFetches {
    BatchReport& report;
    ~ForgetFetches() { report.countFetches(nullptr); }
  } forgetFetches{report};

  auto work = [&](QueuedInput&& input) {
    DoneInput done;
    ArticleResult article;
    done.kind = input.input.kind;
    done.read = readPage(std::move(input), reading);
    // A fetch that broke off still shows what arrived.
    // Only the page's size goes on to the writer, with the article already in its output form, so that
    // the one thread writing in order does no more than write.
    done.pageSize = done.read.bytes.bytes().size();
    if (done.read.failure.empty() || !done.read.bytes.empty()) {
      const auto started = std::chrono::steady_clock::now();
      // Measuring rounds extract a copy; the last one takes the page itself, so it is never held twice.
      const std::string& charset =
          options.inputEncoding == InputEncoding::Named ? options.inputCharset : done.read.charset;
      for (int round = 1; round < options.repeat; ++round)
        article = extractArticle(done.read.bytes, options.inputEncoding, charset);
      article = extractArticle(std::move(done.read.bytes), options.inputEncoding, charset);
      const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
      done.msPerExtraction = spent.count() / options.repeat;
      done.extracted = true;
    }
    done.read.bytes = ByteSeq(std::string());
    if (done.extracted) {
      std::ostringstream text;
      // Converting the article builds buffers of the page's order too.
      reportingExhaustedMemory(done.pageSize, [&] {
        writeArticle(options, done.read.source, article, separateArticles, text);
        done.text = std::move(text).str();
      });
    }
    return done;
  };

  // Writes one article; false when its result file could not be written (standard output that cannot be
  // written ends the run instead: nothing after it could be either).
  auto writeOne = [&](DoneInput&& done) {
    const std::string& input = done.read.source;
    if (options.outputDir.empty()) {
      errno = 0;
      out << done.text;
      if (!out) {
        const int error = errno;
        report.line("article-extract: standard output: " + (error != 0 ? errnoText(error) : "write error"));
        throw OutputFailed{};
      }
      return true;
    }
    const bool isUri = done.kind == BatchInput::Kind::Address || done.kind == BatchInput::Kind::Page;
    const std::string name = names.take(input, isUri);
    const std::string failure = writeResultFile(outputFolder, name, done.text, inputFiles);
    if (failure.empty()) return true;
    // One result that cannot be written is that input's failure; the others may well be written.
    const std::string path = (std::filesystem::path(options.outputDir) / name).string();
    report.line("article-extract: " + nameForTerminal(input) + ": result " + nameForTerminal(path) + ": " +
                failure);
    return false;
  };

  auto deliver = [&](DoneInput&& done) {
    const std::size_t pageSize = done.pageSize;
    const std::string& input = done.read.source;
    FailureKind failure = done.read.failure.empty() ? FailureKind::None : done.read.kind;
    if (failure != FailureKind::None)
      report.line("article-extract: " + nameForTerminal(input) + ": " + done.read.failure);
    if (done.extracted && options.repeat > 1) {
      std::ostringstream line;
      line << "article-extract: " << nameForTerminal(input) << ": " << options.repeat << " extractions, "
           << done.msPerExtraction << " ms each";
      report.line(line.str());
    }
    if (done.extracted && !writeOne(std::move(done))) failure = FailureKind::Output;
    if (failure != FailureKind::None) status = StatusSomeFailed;
    report.inputDone(pageSize, failure);
  };

  try {
    const int started = runInOrder<QueuedInput, DoneInput>(
        options.jobs, window, [&] { return inputs.next(); }, work, deliver);
    if (started < options.jobs) {
      report.line("article-extract: only " + std::to_string(started) + " of " + std::to_string(options.jobs) +
                  " threads could be started; the inputs were read on " + std::to_string(started));
    }
  } catch (const OutputFailed&) {
    status = StatusSomeFailed;
  }
  errno = 0;
  if (out && !out.flush()) {
    const int error = errno;
    report.line("article-extract: standard output: " + (error != 0 ? errnoText(error) : "write error"));
    status = StatusSomeFailed;
  }
  report.finish(batch, sequence.skippedRecords());
  releasePunctuationMarks();
  return status;
}

}  // namespace reader
