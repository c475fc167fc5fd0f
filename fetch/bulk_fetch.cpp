// The bulk fetcher on libcurl's multi interface: libcurl keeps the connections (at most perHost to a host,
// connections in all) and reuses them; the engine here decides when each address may start (the host's
// gap, the retry's wait) and what becomes of each answer.
#include "fetch/bulk_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "fetch/transfer.h"

namespace reader {
namespace {

using Clock = std::chrono::steady_clock;

// Answers that say "not now" rather than "no": the server is busy or a gateway could not reach it.
bool retryableStatus(long status) {
  return status == 429 || status == 502 || status == 503 || status == 504;
}

// Transfers that broke for a reason that may pass: the connection failed or was reset, nothing came, the
// time ran out. A certificate or any other TLS failure, a refused address and a page over the limit stay.
bool retryableTransfer(const FetchOutcome& outcome) {
  if (outcome.tooLarge) return false;
  if (outcome.status != 0) {
    if (retryableStatus(outcome.status)) return true;
    if (outcome.status >= 400) return false;
  }
  switch (static_cast<CURLcode>(outcome.transferResult)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return false;
  }
}

std::chrono::milliseconds toMilliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::max(seconds, 0.0) * 1000)));
}

}  // namespace

class BulkFetcher::Engine {
 public:
  explicit Engine(BulkFetchOptions options) : options_(std::move(options)) {
    options_.perHost = std::max(options_.perHost, 1);
    options_.connections = std::max(options_.connections, 1);
    options_.retries = std::max(options_.retries, 0);
    transfer::clientState();  // libcurl's global set-up, before the multi handle
    multi_ = curl_multi_init();
    if (multi_ != nullptr) {
      curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(options_.perHost));
      curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(options_.connections));
      // Room in the cache for a kept-alive connection to every host of a run.
      curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(options_.connections, 64)));
    }
    thread_ = std::thread([this] { run(); });
  }

  ~Engine() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [handle, job] : running_) curl_multi_remove_handle(multi_, handle);
    running_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  Ticket add(const GbkText& address) {
    Job job;
    job.address = address;
    job.host = transfer::hostOf(address);
    std::lock_guard<std::mutex> lock(mutex_);
    const Ticket ticket = nextTicket_++;
    job.ticket = ticket;
    job.notBefore = Clock::now();
    waiting_.emplace(ticket, std::move(job));
    ++outstanding_;
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    return ticket;
  }

  FetchOutcome take(Ticket ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return done_.count(ticket) != 0; });
    FetchOutcome outcome = std::move(done_[ticket]);
    done_.erase(ticket);
    return outcome;
  }

  std::optional<std::pair<Ticket, FetchOutcome>> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      arrived_.wait(lock, [&] { return !doneOrder_.empty() || outstanding_ == 0; });
      while (!doneOrder_.empty()) {
        const Ticket ticket = doneOrder_.front();
        doneOrder_.pop_front();
        const auto found = done_.find(ticket);
        if (found == done_.end()) continue;  // taken by its ticket already
        std::pair<Ticket, FetchOutcome> result{ticket, std::move(found->second)};
        done_.erase(found);
        return result;
      }
      if (outstanding_ == 0) return std::nullopt;
    }
  }

  BulkFetchCounts counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  struct Job {
    Ticket ticket = 0;
    GbkText address;
    std::string host;
    int tries = 0;
    Clock::time_point notBefore;                // no try starts before this
    std::optional<Clock::time_point> deadline;  // set at the first try when the fetch has a bound
    transfer::PreparedTransfer prepared;
  };
  struct Host {
    int inFlight = 0;
    std::optional<Clock::time_point> lastStart;
  };

  // Ends a job: its outcome is collected by its ticket or in the order outcomes come in. With mutex_ held.
  void complete(Job& job, FetchOutcome outcome) {
    outcome.tries = std::max(job.tries, 1);
    done_[job.ticket] = std::move(outcome);
    doneOrder_.push_back(job.ticket);
    --outstanding_;
    ++counts_.fetched;
    arrived_.notify_all();
    // A run that collects only by ticket leaves doneOrder_ behind; it is trimmed of what was taken.
    while (!doneOrder_.empty() && done_.count(doneOrder_.front()) == 0) doneOrder_.pop_front();
  }

  // Starts every waiting job that may start now, in the order they were added; returns how long until the
  // next one might. With mutex_ held.
  Clock::duration startWhatMay(Clock::time_point now) {
    Clock::duration sleep = std::chrono::seconds(1);
    const auto gap = toMilliseconds(options_.hostDelaySeconds);
    for (auto it = waiting_.begin();
         it != waiting_.end() && static_cast<int>(running_.size()) < options_.connections;) {
      Job& job = it->second;
      Host& host = hosts_[job.host];
      Clock::time_point ready = job.notBefore;
      if (host.lastStart && gap.count() > 0) ready = std::max(ready, *host.lastStart + gap);
      if (host.inFlight >= options_.perHost || ready > now) {
        if (ready > now) sleep = std::min(sleep, ready - now);
        ++it;
        continue;
      }
      Job started = std::move(job);
      it = waiting_.erase(it);
      start(std::move(started), host, now);
    }
    forgetIdleHosts(now, gap);
    return sleep;
  }

  // A list over a great many hosts must not leave an entry for each behind: once there are many, the
  // hosts with nothing in flight whose gap has passed are forgotten (a host asked again starts afresh,
  // which its gap allows). With mutex_ held.
  void forgetIdleHosts(Clock::time_point now, Clock::duration gap) {
    constexpr std::size_t kManyHosts = 4096;
    if (hosts_.size() < kManyHosts) return;
    std::erase_if(hosts_, [&](const auto& entry) {
      const Host& host = entry.second;
      return host.inFlight == 0 && (!host.lastStart || *host.lastStart + gap <= now);
    });
  }

  void start(Job job, Host& host, Clock::time_point now) {
    ++job.tries;
    if (job.tries > 1) ++counts_.retried;
    long secondsLeft = 0;
    if (options_.limits.totalSeconds > 0) {
      if (!job.deadline) job.deadline = now + std::chrono::seconds(options_.limits.totalSeconds);
      secondsLeft = std::max<long>(
          1, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(*job.deadline - now).count()));
    }
    std::string failure;
    job.prepared =
        transfer::prepare(job.address, options_.limits, transfer::Style::Bulk, failure, secondsLeft);
    if (!job.prepared || multi_ == nullptr ||
        curl_multi_add_handle(multi_, transfer::easyHandle(*job.prepared)) != CURLM_OK) {
      FetchOutcome outcome;
      outcome.failure = failure.empty() ? "the HTTP client could not be started" : failure;
      complete(job, std::move(outcome));
      return;
    }
    ++host.inFlight;
    host.lastStart = now;
    CURL* easy = transfer::easyHandle(*job.prepared);
    running_.emplace(easy, std::move(job));
  }

  // A transfer libcurl has finished: retried after a wait when it may pass and tries are left, else done.
  // With mutex_ held.
  void finished(CURL* easy, CURLcode result, Clock::time_point now) {
    const auto found = running_.find(easy);
    if (found == running_.end()) return;
    Job job = std::move(found->second);
    running_.erase(found);
    curl_multi_remove_handle(multi_, easy);
    --hosts_[job.host].inFlight;

    curl_off_t retryAfter = 0;
    curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter);
    long connects = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0)
      counts_.connections += static_cast<std::size_t>(connects);
    FetchOutcome outcome;
    try {
      outcome = transfer::finish(*job.prepared, result);
    } catch (...) {
      // Memory ran out holding the body: this address fails, the run goes on.
      outcome = FetchOutcome();
      outcome.failure = "memory ran out for the page";
    }
    job.prepared.reset();

    if (job.tries <= options_.retries && retryableTransfer(outcome)) {
      const double backOff = options_.firstBackOffSeconds * std::pow(2.0, job.tries - 1) *
                             std::uniform_real_distribution<double>(1.0, 1.25)(random_);
      const double wait =
          std::min(retryAfter > 0 ? static_cast<double>(retryAfter) : backOff, options_.longestWaitSeconds);
      const Clock::time_point again = now + toMilliseconds(wait);
      // A wait that would end past the fetch's bound leaves the answer in hand as the outcome.
      if (!job.deadline || again < *job.deadline) {
        job.notBefore = again;
        waiting_.emplace(job.ticket, std::move(job));
        return;
      }
    }
    complete(job, std::move(outcome));
  }

  void run() {
    for (;;) {
      Clock::duration sleep;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (multi_ == nullptr) {
          // No client at all: every address fails, as a single fetch would.
          for (auto& [ticket, job] : waiting_) {
            FetchOutcome outcome;
            outcome.failure = "the HTTP client could not be started";
            complete(job, std::move(outcome));
          }
          waiting_.clear();
          sleep = std::chrono::milliseconds(50);
        } else {
          sleep = startWhatMay(Clock::now());
        }
      }
      if (multi_ == nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, sleep, [&] { return stopping_ || !waiting_.empty(); });
        continue;
      }
      int active = 0;
      curl_multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        finished(message->easy_handle, message->data.result, Clock::now());
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        // Something finished may have freed a host: look again at once.
        if (!waiting_.empty() && static_cast<int>(running_.size()) < options_.connections)
          sleep = std::min(sleep, startWhatMayWaitHint());
      }
      const int milliseconds = static_cast<int>(std::clamp<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(sleep).count(), 0, 1000));
      curl_multi_poll(multi_, nullptr, 0, milliseconds, nullptr);
    }
  }

  // How soon a waiting job could start, judged without starting it. With mutex_ held.
  Clock::duration startWhatMayWaitHint() {
    const Clock::time_point now = Clock::now();
    Clock::duration soonest = std::chrono::seconds(1);
    const auto gap = toMilliseconds(options_.hostDelaySeconds);
    for (const auto& [ticket, job] : waiting_) {
      const auto host = hosts_.find(job.host);
      Clock::time_point ready = job.notBefore;
      if (host != hosts_.end()) {
        if (host->second.inFlight >= options_.perHost) continue;
        if (host->second.lastStart && gap.count() > 0) ready = std::max(ready, *host->second.lastStart + gap);
      }
      if (ready <= now) return Clock::duration::zero();
      soonest = std::min(soonest, ready - now);
    }
    return soonest;
  }

  BulkFetchOptions options_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mt19937 random_{std::random_device{}()};

  mutable std::mutex mutex_;  // everything below
  std::condition_variable arrived_;
  bool stopping_ = false;
  Ticket nextTicket_ = 0;
  std::map<Ticket, Job> waiting_;  // by ticket: the order they were added
  std::unordered_map<CURL*, Job> running_;
  std::unordered_map<std::string, Host> hosts_;
  std::unordered_map<Ticket, FetchOutcome> done_;
  std::deque<Ticket> doneOrder_;
  std::size_t outstanding_ = 0;  // added and not yet done
  BulkFetchCounts counts_;
};

BulkFetcher::BulkFetcher(BulkFetchOptions options) : engine_(std::make_unique<Engine>(std::move(options))) {}
BulkFetcher::~BulkFetcher() = default;

BulkFetcher::Ticket BulkFetcher::add(const GbkText& address) {
  return engine_->add(address);
}

FetchOutcome BulkFetcher::take(Ticket ticket) {
  return engine_->take(ticket);
}

std::optional<std::pair<BulkFetcher::Ticket, FetchOutcome>> BulkFetcher::next() {
  return engine_->next();
}

BulkFetchCounts BulkFetcher::counts() const {
  return engine_->counts();
}

}  // namespace reader
