#include "sources/page_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fetch/http_answer.h"
#include "sources/warc_reader.h"
#include "text/ascii.h"
#include "text/plain_words.h"

namespace reader {
namespace {

bool isPageName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return ascii::toLower(c); });
  return extension == ".html" || extension == ".htm" || extension == ".shtml";
}

std::string_view trimmedLine(std::string_view line) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  return line;
}

// A line of an input list longer than this is no input's name; it is reported, not held.
constexpr std::size_t kMaxListLine = std::size_t{1} << 16;

}  // namespace

FetchLimits fetchLimitsFor(const ReadOptions& options) {
  FetchLimits limits = options.fetch;
  limits.maxBodyBytes = options.maxPageBytes;
  limits.skipErrorBodies = !options.keepErrorPages;
  limits.skipNonPageBodies = true;
  return limits;
}

namespace {

// What an address's answer makes of its input. What the answer says it is decides before its bytes: an
// error page or an image is no article, also when its transfer went well.
PageRead answered(PageRead read, FetchOutcome outcome, const ReadOptions& options) {
  read.failure = std::move(outcome.failure);
  read.charset = std::move(outcome.charset);
  read.tries = outcome.tries;
  if (outcome.status != 0 && !isSuccessStatus(outcome.status) && !options.keepErrorPages) {
    read.failure = statusText(outcome.status, outcome.reason);
    read.kind = FailureKind::Status;
  } else if (outcome.status != 0 && !isPageType(outcome.mediaType)) {
    read.failure = notAPageText(outcome.mediaType);
    read.kind = FailureKind::NotPage;
  } else if (outcome.tooLarge) {
    read.kind = FailureKind::TooLarge;
  } else {
    read.bytes = std::move(outcome.body);
    if (!read.failure.empty()) read.kind = FailureKind::Network;
  }
  if (!read.failure.empty() && read.tries > 1) read.failure += " (" + std::to_string(read.tries) + " tries)";
  return read;
}

}  // namespace

PageRead readPage(QueuedInput queued, const ReadOptions& options) {
  if (queued.fetcher == nullptr) return readPage(std::move(queued.input), options);
  PageRead read{
      std::move(queued.input.source), ByteSeq(), std::string(), std::string(), FailureKind::None, 0};
  return answered(std::move(read), queued.fetcher->take(queued.ticket), options);
}

PageRead readPage(BatchInput input, const ReadOptions& options) {
  PageRead read{std::move(input.source), ByteSeq(), std::string(), std::string(), FailureKind::None, 0};
  switch (input.kind) {
    case BatchInput::Kind::Page:
      read.bytes = std::move(input.bytes);
      read.charset = std::move(input.charset);
      return read;
    case BatchInput::Kind::Failed:
      read.kind = input.failure.rfind("larger than ", 0) == 0 ? FailureKind::TooLarge : FailureKind::Input;
      read.failure = std::move(input.failure);
      return read;
    case BatchInput::Kind::Address: {
      FetchOutcome outcome = fetchPageDetailed(GbkText(read.source), fetchLimitsFor(options));
      return answered(std::move(read), std::move(outcome), options);
    }
    case BatchInput::Kind::StandardInput: {
      PageInput page = readPageDescriptor(options.standardInput, options.maxPageBytes);
      read.bytes = std::move(page.bytes);
      read.failure = std::move(page.failure);
      if (!read.failure.empty()) read.kind = FailureKind::Input;
      return read;
    }
    case BatchInput::Kind::File:
      break;
  }
  PageInput page = readPageFile(read.source, options.maxPageBytes);
  read.bytes = std::move(page.bytes);
  read.failure = std::move(page.failure);
  if (!read.failure.empty()) read.kind = FailureKind::Input;
  return read;
}

std::vector<FolderEntry> pagesInFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<FolderEntry> entries;
  std::vector<fs::path> pending{fs::path(folder)};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(current, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code typeError;
      const fs::file_status linkStatus = it->symlink_status(typeError);
      if (typeError) {
        // A name the system will not look up, such as a path longer than it takes: a page or a folder of
        // pages would be lost without a word, so it is told. (The listing's own type says which it is.)
        std::error_code ignored;
        if (isPageName(it->path()) || it->is_directory(ignored))
          entries.push_back({it->path().string(), typeError.message()});
        continue;
      }
      if (fs::is_directory(linkStatus)) {
        pending.push_back(it->path());
        continue;
      }
      if (!isPageName(it->path())) continue;
      const fs::file_status status = it->status(typeError);
      if (typeError) {
        entries.push_back({it->path().string(), typeError.message()});  // a dangling link
      } else if (fs::is_regular_file(status)) {
        entries.push_back({it->path().string(), std::string()});
      } else if (!fs::is_directory(status)) {
        // A FIFO would hold the reader in open() until some writer came; a device could be endless.
        entries.push_back({it->path().string(), "is not a regular file"});
      }
    }
    if (error) entries.push_back({current.string(), error.message()});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  // A folder that yields nothing is told, not passed over: its name was given to be read.
  if (entries.empty()) entries.push_back({folder, "has no .html, .htm or .shtml file in it"});
  return entries;
}

// --- Input lists ---

class InputSequence::ListReader {
 public:
  explicit ListReader(const std::string& name) {
    if (name == "-") {
      fd_ = STDIN_FILENO;
      return;
    }
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      failure_ = errnoText(errno);
      return;
    }
    owned_ = true;
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
      failure_ = "is a directory";
      close();
    }
  }
  ~ListReader() { close(); }
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // The list's failure, once nextLine() has given nothing: empty at a clean end.
  const std::string& failure() const { return failure_; }

  // One line that names an input, or why that line cannot be one (the rest of the list still follows).
  struct Line {
    std::string input;
    std::string failure;
  };

  // The next line naming an input (blank lines and comments passed over), or nothing at the list's end or
  // when the list cannot be read further (failure() says why).
  std::optional<Line> nextLine() {
    std::string line;
    for (;;) {
      if (fd_ < 0) return std::nullopt;
      ++lineNumber_;
      bool tooLong = false;
      if (!readLine(line, tooLong)) {
        close();
        return std::nullopt;
      }
      const std::string number = "line " + std::to_string(lineNumber_);
      if (tooLong)
        return Line{std::string(), number + " is longer than " + std::to_string(kMaxListLine) + " bytes"};
      const std::string_view input = trimmedLine(line);
      if (input.empty() || input.front() == '#') continue;
      // No name holds a NUL: the system would read the name only up to it, another file than the line says.
      if (input.find('\0') != std::string_view::npos)
        return Line{std::string(), number + " holds a NUL byte"};
      return Line{std::string(input), std::string()};
    }
  }

 private:
  // The next line into line, without its line end; false at the list's end or when it cannot be read
  // further. A line is kept up to kMaxListLine bytes; past that it is tooLong and its bytes are dropped as
  // they come, up to its end, which must come within kMaxDroppedLine bytes: a list that never ends its
  // line (/dev/zero, a binary file) fails there rather than being read for ever.
  bool readLine(std::string& line, bool& tooLong) {
    line.clear();
    std::size_t dropped = 0;
    bool any = false;
    for (;;) {
      if (at_ == buffer_.size() && (ended_ || !fill())) return any && failure_.empty();
      any = true;
      const char* begin = buffer_.data() + at_;
      const std::size_t available = buffer_.size() - at_;
      const void* lineEnd = std::memchr(begin, '\n', available);
      const std::size_t taken =
          lineEnd ? static_cast<std::size_t>(static_cast<const char*>(lineEnd) - begin) : available;
      if (!tooLong && line.size() + taken <= kMaxListLine) {
        line.append(begin, taken);
      } else {
        if (!tooLong) dropped = line.size();
        tooLong = true;
        line.clear();
        dropped += taken;
      }
      at_ += taken + (lineEnd ? 1 : 0);
      if (lineEnd) return true;
      if (dropped > kMaxDroppedLine) {
        failure_ = "line " + std::to_string(lineNumber_) + " is longer than " + std::to_string(kMaxListLine) +
                   " bytes and has no end within " + std::to_string(kMaxDroppedLine >> 20) +
                   " MiB; the rest of the list is not read";
        return false;
      }
    }
  }

  // Reads the list's next bytes into buffer_; false at its end or on an error (failure_ says which).
  bool fill() {
    buffer_.resize(kListPiece);
    at_ = 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failure_ = errnoText(errno);
      if (got <= 0) ended_ = true;  // a terminal is not asked again after its end
      buffer_.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      return got > 0;
    }
  }

  void close() {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    owned_ = false;
  }

  static constexpr std::size_t kListPiece = std::size_t{1} << 16;
  static constexpr std::size_t kMaxDroppedLine = std::size_t{64} << 20;

  int fd_ = -1;
  bool owned_ = false;
  bool ended_ = false;
  std::string buffer_;
  std::size_t at_ = 0;
  std::string failure_;
  std::size_t lineNumber_ = 0;
};

// --- The sequence ---

InputSequence::InputSequence(std::vector<std::string> inputs, std::vector<std::string> inputLists,
                             std::size_t maxPageBytes)
    : lists_(std::move(inputLists)), maxPageBytes_(maxPageBytes) {
  std::size_t total = 0;
  bool countable = lists_.empty();
  for (std::string& input : inputs) {
    Named named{std::move(input), {}, false};
    struct stat status {};
    if (named.name != "-" && !isWebAddress(named.name) && ::stat(named.name.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
      named.folder = pagesInFolder(named.name);
      named.isFolder = true;
      total += named.folder.size();
    } else {
      if (isWarcName(named.name) && !isWebAddress(named.name)) countable = false;
      ++total;
    }
    named_.push_back(std::move(named));
  }
  if (countable) knownTotal_ = total;
}

InputSequence::~InputSequence() = default;

std::vector<std::string> InputSequence::namedFiles() const {
  std::vector<std::string> files;
  for (const Named& named : named_) {
    if (!named.isFolder) {
      if (named.name != "-" && !isWebAddress(named.name)) files.push_back(named.name);
      continue;
    }
    for (const FolderEntry& entry : named.folder)
      if (entry.failure.empty()) files.push_back(entry.path);
  }
  return files;
}

SkippedRecords InputSequence::skippedRecords() const {
  SkippedRecords skipped = skippedBefore_;
  if (archive_) skipped += archive_->skipped();
  return skipped;
}

std::optional<BatchInput> InputSequence::classify(const std::string& name, bool inList) {
  if (name == "-") {
    if (!inList)
      return BatchInput{BatchInput::Kind::StandardInput, name, ByteSeq(), std::string(), std::string()};
    return BatchInput{BatchInput::Kind::Failed, name, ByteSeq(),
                      "standard input cannot be named inside an input list", std::string()};
  }
  if (isWebAddress(name))
    return BatchInput{BatchInput::Kind::Address, name, ByteSeq(), std::string(), std::string()};
  if (isWarcName(name)) {
    archive_ = std::make_unique<WarcReader>(name, maxPageBytes_);
    return std::nullopt;  // its records come next
  }
  if (inList) {
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      folder_ = pagesInFolder(name);
      folderAt_ = 0;
      return std::nullopt;
    }
  }
  return BatchInput{BatchInput::Kind::File, name, ByteSeq(), std::string(), std::string()};
}

std::optional<BatchInput> InputSequence::next() {
  for (;;) {
    if (archive_) {
      std::optional<WarcPage> page = archive_->next();
      if (page) {
        if (page->tooLarge) {
          return BatchInput{BatchInput::Kind::Failed, std::move(page->targetUri), ByteSeq(),
                            largerThanText(maxPageBytes_), std::string()};
        }
        if (!page->failure.empty()) {
          return BatchInput{BatchInput::Kind::Failed, std::move(page->targetUri), ByteSeq(),
                            std::move(page->failure), std::string()};
        }
        return BatchInput{BatchInput::Kind::Page, std::move(page->targetUri), std::move(page->payload),
                          std::string(), std::move(page->charset)};
      }
      std::optional<BatchInput> failed;
      if (!archive_->error().empty()) {
        failed = BatchInput{BatchInput::Kind::Failed, archive_->path(), ByteSeq(), archive_->failure(),
                            std::string()};
      }
      skippedBefore_ += archive_->skipped();
      archive_.reset();
      if (failed) return failed;
      continue;
    }
    if (folderAt_ < folder_.size()) {
      FolderEntry& entry = folder_[folderAt_++];
      if (!entry.failure.empty()) {
        return BatchInput{BatchInput::Kind::Failed, std::move(entry.path), ByteSeq(),
                          std::move(entry.failure), std::string()};
      }
      return BatchInput{BatchInput::Kind::File, std::move(entry.path), ByteSeq(), std::string(),
                        std::string()};
    }
    folder_.clear();
    folderAt_ = 0;
    if (list_) {
      std::optional<ListReader::Line> line = list_->nextLine();
      if (line && !line->failure.empty()) {
        return BatchInput{BatchInput::Kind::Failed, lists_[listsAt_ - 1], ByteSeq(), std::move(line->failure),
                          std::string()};
      }
      if (line) {
        std::optional<BatchInput> page = classify(line->input, true);
        if (page) return page;
        continue;
      }
      std::optional<BatchInput> failed;
      if (!list_->failure().empty()) {
        failed = BatchInput{BatchInput::Kind::Failed, lists_[listsAt_ - 1], ByteSeq(), list_->failure(),
                            std::string()};
      }
      list_.reset();
      if (failed) return failed;
      continue;
    }
    if (namedAt_ < named_.size()) {
      Named& named = named_[namedAt_++];
      if (named.isFolder) {
        folder_ = std::move(named.folder);
        folderAt_ = 0;
        continue;
      }
      std::optional<BatchInput> page = classify(named.name, false);
      if (page) return page;
      continue;
    }
    if (listsAt_ < lists_.size()) {
      list_ = std::make_unique<ListReader>(lists_[listsAt_++]);
      continue;
    }
    return std::nullopt;
  }
}

// --- Reading ahead ---

PrefetchingInputs::PrefetchingInputs(std::function<std::optional<BatchInput>()> next,
                                     BulkFetchOptions fetchOptions, std::size_t lookahead,
                                     std::size_t byteBudget)
    : next_(std::move(next)),
      fetchOptions_(std::move(fetchOptions)),
      lookahead_(std::max<std::size_t>(lookahead, 1)),
      byteBudget_(byteBudget) {}

PrefetchingInputs::~PrefetchingInputs() = default;

BulkFetchCounts PrefetchingInputs::fetchCounts() const {
  const BulkFetcher* fetcher = made_.load();
  return fetcher != nullptr ? fetcher->counts() : BulkFetchCounts();
}

std::optional<QueuedInput> PrefetchingInputs::next() {
  while (!ended_ && ahead_.size() < lookahead_ && (ahead_.empty() || heldBytes_ <= byteBudget_)) {
    std::optional<BatchInput> input = next_();
    if (!input) {
      ended_ = true;
      break;
    }
    QueuedInput queued{std::move(*input), nullptr, 0};
    if (queued.input.kind == BatchInput::Kind::Address) {
      if (!fetcher_) {
        fetcher_ = std::make_unique<BulkFetcher>(fetchOptions_);
        made_ = fetcher_.get();
      }
      queued.fetcher = fetcher_.get();
      queued.ticket = fetcher_->add(GbkText(queued.input.source));
    }
    heldBytes_ += queued.input.bytes.bytes().size();
    ahead_.push_back(std::move(queued));
  }
  if (ahead_.empty()) return std::nullopt;
  QueuedInput front = std::move(ahead_.front());
  ahead_.pop_front();
  heldBytes_ -= front.input.bytes.bytes().size();
  return front;
}

}  // namespace reader
