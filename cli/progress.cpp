#include "cli/progress.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace reader {
namespace {

// Often enough to look alive, seldom enough to cost nothing and not to flood a slow terminal.
constexpr std::chrono::milliseconds kRedrawEvery{250};

// "1 page", "2 pages": count and the word for one or for many.
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

BatchReport::BatchReport(std::ostream& err, bool showProgress, std::optional<std::size_t> total)
    : err_(err), total_(total) {
  if (!showProgress) return;
  try {
    drawer_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to spare for the progress line (the system's limit on threads): the run goes on without it.
  }
}

BatchReport::~BatchReport() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
}

void BatchReport::line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear();
  err_ << text << '\n' << std::flush;
}

void BatchReport::inputDone(std::size_t pageBytes, FailureKind failure) {
  bytes_ += pageBytes;
  if (failure != FailureKind::None) {
    ++failed_;
    ++failedBy_[static_cast<std::size_t>(failure)];
  }
  ++done_;
}

void BatchReport::countFetches(std::function<BulkFetchCounts()> counts) {
  std::lock_guard<std::mutex> lock(mutex_);
  fetchCounts_ = std::move(counts);
}

std::string BatchReport::failuresByKind() const {
  std::string why;
  auto add = [&](FailureKind kind, const char* what) {
    const std::size_t count = failedBy_[static_cast<std::size_t>(kind)].load();
    if (count > 0) why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  };
  add(FailureKind::Status, "HTTP status");
  add(FailureKind::NotPage, "not a page");
  add(FailureKind::Network, "network");
  add(FailureKind::TooLarge, "too large");
  add(FailureKind::Input, "unreadable");
  add(FailureKind::Output, "not written");
  return why;
}

void BatchReport::clear() {
  if (!drawn_) return;
  err_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

void BatchReport::draw() {
  const double seconds =
      std::max(std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(), 1e-3);
  const std::size_t done = done_.load();
  std::string shown = "article-extract: ";
  shown.append(std::to_string(done));
  if (total_) shown.append("/").append(std::to_string(*total_));
  // "1/5 pages" counts the five; "1 page" when the total is not known.
  shown.append(total_.value_or(done) == 1 ? " page, " : " pages, ")
      .append(formatted("%.1f", static_cast<double>(done) / seconds))
      .append(" pages/s, ")
      .append(formatted("%.1f", static_cast<double>(bytes_.load()) / 1e6 / seconds))
      .append(" MB/s");
  if (const std::size_t failed = failed_.load(); failed > 0)
    shown.append(", ").append(std::to_string(failed)).append(" failed");
  if (fetchCounts_) {
    if (const std::size_t retried = fetchCounts_().retried; retried > 0)
      shown.append(", ").append(counted(retried, "retry", "retries"));
  }
  err_ << "\r\033[K" << shown << std::flush;
  drawn_ = true;
}

void BatchReport::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    draw();
    wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; });
  }
  clear();
}

void BatchReport::finish(bool summary, const SkippedRecords& skippedRecords) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (drawer_.joinable()) drawer_.join();
  if (!summary) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const std::size_t failed = failed_.load();
  std::string skipped = counted(skippedRecords.total(), "archive record", "archive records") + " skipped";
  if (skippedRecords.total() > 0) {
    std::string why;
    auto add = [&](std::size_t count, const char* what) {
      if (count > 0) why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(skippedRecords.notResponse, skippedRecords.notResponse == 1 ? "not a response" : "not responses");
    add(skippedRecords.notHtml, "not HTML");
    add(skippedRecords.notSuccess, "not 2xx");
    skipped += " (" + why + ")";
  }
  std::function<BulkFetchCounts()> fetchCounts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fetchCounts = fetchCounts_;
  }
  const BulkFetchCounts fetches = fetchCounts ? fetchCounts() : BulkFetchCounts();
  std::string failures = std::to_string(failed) + " failed";
  std::string retries;
  if (fetches.fetched > 0) {
    if (failed > 0) failures += " (" + failuresByKind() + ")";
    retries = counted(fetches.retried, "fetch retry", "fetch retries") + ", ";
  }
  line("article-extract: " + counted(done_.load() - failed, "page", "pages") + " read, " + failures + ", " +
       skipped + ", " + retries + formatted("%.1f", seconds) + " s");
}

}  // namespace reader
