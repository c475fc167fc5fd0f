#include "sources/page_sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "fetch/http_answer.h"
#include "sources/warc_reader.h"
#include "text/ascii.h"

namespace reader {
namespace {

std::string errnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool isPageName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return ascii::toLower(c); });
  return extension == ".html" || extension == ".htm" || extension == ".shtml";
}

std::string largerThan(std::size_t maxBytes) {
  return "larger than " + std::to_string(maxBytes) + " bytes";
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
      if (fs::is_directory(linkStatus)) {
        pending.push_back(it->path());
      } else if (isPageName(it->path()) && !fs::is_directory(it->status(typeError))) {
        entries.push_back({it->path().string(), std::string()});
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
  explicit ListReader(const std::string& name) : name_(name) {
    if (name == "-") {
      in_ = &std::cin;
      return;
    }
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      failure_ = "is a directory";
      return;
    }
    file_.open(name, std::ios::binary);
    if (!file_) {
      failure_ = errnoText(errno);
      return;
    }
    in_ = &file_;
  }

  const std::string& failure() const { return failure_; }

  // The next input the list names, or nothing at its end (or at a read error, then failure() says why).
  std::optional<std::string> nextInput() {
    if (!in_) return std::nullopt;
    std::string line;
    for (;;) {
      line.clear();
      ++lineNumber_;
      bool ended = true;
      bool tooLong = false;
      std::streambuf* buffer = in_->rdbuf();
      for (int c; (c = buffer->sbumpc()) != std::char_traits<char>::eof();) {
        ended = false;
        if (c == '\n') break;
        if (line.size() == kMaxListLine) {
          tooLong = true;
          continue;
        }
        line.push_back(static_cast<char>(c));
      }
      if (ended && line.empty()) return std::nullopt;
      if (tooLong) {
        failure_ = "line " + std::to_string(lineNumber_) + " is longer than " + std::to_string(kMaxListLine) +
                   " bytes";
        in_ = nullptr;
        return std::nullopt;
      }
      const std::string_view input = trimmedLine(line);
      if (input.empty() || input.front() == '#') continue;
      return std::string(input);
    }
  }

 private:
  std::string name_;
  std::ifstream file_;
  std::istream* in_ = nullptr;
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
                            largerThan(maxPageBytes_), std::string()};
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
      std::optional<std::string> input = list_->nextInput();
      if (input) {
        std::optional<BatchInput> page = classify(*input, true);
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

PrefetchingInputs::PrefetchingInputs(InputSequence& sequence, BulkFetchOptions fetchOptions,
                                     std::size_t lookahead, std::size_t byteBudget)
    : sequence_(sequence),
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
    std::optional<BatchInput> input = sequence_.next();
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
