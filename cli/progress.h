// The reader's progress line and end-of-batch summary on standard error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "fetch/bulk_fetch.h"
#include "sources/page_sources.h"
#include "sources/warc_reader.h"

namespace reader {

// Everything the reader writes to standard error during a batch goes through here, so that the progress
// line (when shown) is cleared before another line and drawn again after it, and lines from several
// threads never mix.
class BatchReport {
 public:
  // showProgress: draw the progress line a few times a second until finish(). total: the number of
  // inputs when known.
  BatchReport(std::ostream& err, bool showProgress, std::optional<std::size_t> total);
  ~BatchReport();
  BatchReport(const BatchReport&) = delete;
  BatchReport& operator=(const BatchReport&) = delete;

  // One whole line (without its line end) on standard error.
  void line(const std::string& text);

  // One input done: its page's size in bytes, and why it failed (None when it did not).
  void inputDone(std::size_t pageBytes, FailureKind failure);

  // Where the figures of the run's fetches come from, once there are any (called on the drawing thread).
  void countFetches(std::function<BulkFetchCounts()> counts);

  // Stops the progress line and clears it. With summary, writes
  // "article-extract: N pages read, F failed, S archive records skipped, T s", the skipped records told
  // by why when there are any ("S archive records skipped (2 not responses, 1 not HTML, 3 not 2xx)").
  // When addresses were fetched the failures are told by kind ("F failed (2 HTTP status, 1 network)")
  // and the retries counted ("R fetch retries"). A count of one takes the word for one ("1 page read",
  // "1 archive record skipped (1 not a response)", "1 fetch retry").
  void finish(bool summary, const SkippedRecords& skippedRecords);

  std::size_t failed() const { return failed_.load(); }

 private:
  void draw();  // with mutex_ held
  std::string failuresByKind() const;
  void clear();
  void run();

  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::optional<std::size_t> total_;
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> failedBy_[static_cast<std::size_t>(FailureKind::Output) + 1] =
      {};  // by FailureKind
  std::function<BulkFetchCounts()> fetchCounts_;
  std::atomic<std::size_t> bytes_{0};
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::thread drawer_;
};

}  // namespace reader
