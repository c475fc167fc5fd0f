// The bulk fetcher against ten loopback hosts that record how they were asked: the limits a polite crawler
// keeps to, kept-alive connections, and which failures are tried again and after how long.
#include "fetch/bulk_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch_fixture.h"
#include "loopback_http_server.h"
#include "recording_hosts.h"

namespace reader {
namespace {

using namespace std::chrono_literals;
using testing::HostAnswer;
using testing::okAnswer;
using testing::RecordingHosts;
using Clock = std::chrono::steady_clock;

using BulkFetchTest = testing::LoopbackFetchTest;

BulkFetchOptions quickOptions() {
  BulkFetchOptions options;
  options.limits.connectTimeoutSeconds = 5;
  options.limits.stallSeconds = 5;
  options.firstBackOffSeconds = 0.05;
  return options;
}

// Every address's outcome, by ticket, once all are in.
std::map<BulkFetcher::Ticket, FetchOutcome> fetchAll(BulkFetcher& fetcher) {
  std::map<BulkFetcher::Ticket, FetchOutcome> outcomes;
  while (auto done = fetcher.next()) outcomes.emplace(done->first, std::move(done->second));
  return outcomes;
}

TEST_F(BulkFetchTest, HostsAreAskedWithinTheirLimitsOnKeptAliveConnections) {
  constexpr int kHosts = 10;
  constexpr int kPerHost = 20;
  struct Case {
    int perHost;
    int connections;
  };
  for (const Case c : {Case{2, 32}, Case{1, 32}, Case{3, 40}, Case{2, 5}}) {
    SCOPED_TRACE(std::to_string(c.perHost) + " per host, " + std::to_string(c.connections) + " in all");
    RecordingHosts fresh(kHosts, [](int host, const std::string& target, int) {
      return okAnswer("<p>" + std::to_string(host) + target + "</p>", 20ms);
    });
    BulkFetchOptions options = quickOptions();
    options.perHost = c.perHost;
    options.connections = c.connections;
    BulkFetcher fetcher(options);
    std::map<BulkFetcher::Ticket, std::string> expected;
    for (int i = 0; i < kPerHost; ++i) {
      for (int host = 0; host < kHosts; ++host) {
        const std::string target = "/" + std::to_string(i) + ".html";
        expected[fetcher.add(GbkText(fresh.address(host, target)))] =
            "<p>" + std::to_string(host) + target + "</p>";
      }
    }
    const auto outcomes = fetchAll(fetcher);
    ASSERT_EQ(outcomes.size(), expected.size());
    for (const auto& [ticket, outcome] : outcomes) {
      EXPECT_EQ(outcome.failure, "");
      EXPECT_EQ(outcome.body.bytes(), expected[ticket]);
      EXPECT_EQ(outcome.tries, 1);
    }
    int mostAtOnce = 0;
    int connections = 0;
    for (int host = 0; host < kHosts; ++host) {
      const testing::HostRecord record = fresh.record(host);
      EXPECT_EQ(record.requests, kPerHost);
      EXPECT_LE(record.mostInFlight, c.perHost);
      // Kept alive, not one a request, where the limit in all leaves each host its connections.
      if (c.connections >= kHosts * c.perHost) {
        EXPECT_LE(record.connections, c.perHost);
      }
      mostAtOnce = std::max(mostAtOnce, record.mostInFlight);
      connections += record.connections;
    }
    if (c.connections >= kHosts * c.perHost) {
      EXPECT_EQ(mostAtOnce, c.perHost);  // the limit is reached, not only kept
    }
    EXPECT_LE(fresh.mostInFlightInAll(), c.connections);
    EXPECT_EQ(fresh.mostInFlightInAll(), std::min(kHosts * c.perHost, c.connections));
    EXPECT_EQ(fetcher.counts().connections, static_cast<std::size_t>(connections));
  }
}

TEST_F(BulkFetchTest, RequestsToOneHostAreSpacedByTheDelay) {
  RecordingHosts hosts(2, [](int, const std::string&, int) { return okAnswer("<p>x</p>"); });
  BulkFetchOptions options = quickOptions();
  options.perHost = 2;
  options.hostDelaySeconds = 0.15;
  BulkFetcher fetcher(options);
  for (int i = 0; i < 5; ++i) {
    fetcher.add(GbkText(hosts.address(0, "/" + std::to_string(i))));
    fetcher.add(GbkText(hosts.address(1, "/" + std::to_string(i))));
  }
  const auto started = Clock::now();
  EXPECT_EQ(fetchAll(fetcher).size(), 10u);
  // Two hosts side by side: five requests each, four gaps each, not twice that.
  EXPECT_LT(Clock::now() - started, 2 * 4 * 150ms);
  for (int host = 0; host < 2; ++host) {
    const std::vector<Clock::time_point> starts = hosts.record(host).starts;
    ASSERT_EQ(starts.size(), 5u);
    for (std::size_t i = 1; i < starts.size(); ++i)
      // The host sees a request when its head arrives, which a loaded machine may delay by a little more
      // for one request than for the next; without the delay the gaps would be a millisecond or two.
      EXPECT_GE(starts[i] - starts[i - 1], 100ms) << host << " " << i;
  }
}

TEST_F(BulkFetchTest, WhatMayPassIsTriedAgainAndWhatWillNotIsNot) {
  RecordingHosts hosts(1, [](int, const std::string& target, int asked) {
    HostAnswer answer = okAnswer("<p>" + target + "</p>");
    if (target == "/busy-once" && asked == 0) {
      answer.status = 429;
      answer.headers = "Retry-After: 1\r\n";
    } else if (target == "/reset-once" && asked == 0) {
      answer.kind = HostAnswer::Kind::kReset;
    } else if (target == "/gateway-once" && asked < 2) {
      answer.status = asked == 0 ? 502 : 504;
    } else if (target == "/always-busy") {
      answer.status = 503;
    } else if (target == "/missing") {
      answer.status = 404;
    } else if (target == "/forbidden") {
      answer.status = 403;
    }
    return answer;
  });
  struct Case {
    const char* target;
    long status;
    int tries;
    std::chrono::milliseconds atLeast;
  };
  const Case cases[] = {
      {"/busy-once", 200, 2, 1000ms},  // Retry-After: 1 is waited out
      {"/reset-once", 200, 2, 0ms},   {"/gateway-once", 200, 3, 0ms},
      {"/always-busy", 503, 3, 0ms},  // the first try and two more
      {"/missing", 404, 1, 0ms},      {"/forbidden", 403, 1, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    BulkFetcher fetcher(quickOptions());
    const auto started = Clock::now();
    const FetchOutcome outcome = fetcher.take(fetcher.add(GbkText(hosts.address(0, c.target))));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.tries, c.tries);
    EXPECT_GE(Clock::now() - started, c.atLeast);
    EXPECT_EQ(fetcher.counts().retried, static_cast<std::size_t>(c.tries - 1));
    if (c.status == 200) {
      EXPECT_EQ(outcome.body.bytes(), std::string("<p>") + c.target + "</p>");
    }
  }
  // A refused connection is tried again too; a refused address never goes out.
  BulkFetcher fetcher(quickOptions());
  EXPECT_EQ(fetcher.take(fetcher.add(GbkText("http://127.0.0.1:1/"))).tries, 3);
  EXPECT_EQ(fetcher.take(fetcher.add(GbkText("ftp://127.0.0.1/"))).tries, 1);
}

TEST_F(BulkFetchTest, WaitsStayInsideTheFetchsBound) {
  RecordingHosts hosts(1, [](int, const std::string&, int) {
    HostAnswer answer = okAnswer("busy");
    answer.status = 503;
    answer.headers = "Retry-After: 30\r\n";
    return answer;
  });
  BulkFetchOptions options = quickOptions();
  options.limits.totalSeconds = 2;
  BulkFetcher fetcher(options);
  const auto started = Clock::now();
  const FetchOutcome outcome = fetcher.take(fetcher.add(GbkText(hosts.address(0, "/"))));
  // Thirty seconds would pass the bound: the answer in hand is the outcome, at once.
  EXPECT_LT(Clock::now() - started, 1s);
  EXPECT_EQ(outcome.status, 503);
  EXPECT_EQ(outcome.tries, 1);
}

TEST_F(BulkFetchTest, TheRequestIsHttp11AskingForCompression) {
  std::string seen;
  std::mutex seenMutex;
  // The single fetch's exact request is pinned in its own tests; the bulk one is read off a scripted server.
  testing::LoopbackHttpServer server([&](const testing::RecordedRequest& request) {
    std::lock_guard<std::mutex> guard(seenMutex);
    seen = request.raw;
    return testing::completeReply(200, "", "page");
  });
  BulkFetcher fetcher(quickOptions());
  EXPECT_EQ(fetcher.take(fetcher.add(GbkText(server.address("/a")))).body.bytes(), "page");
  std::lock_guard<std::mutex> guard(seenMutex);
  EXPECT_EQ(seen.rfind("GET /a HTTP/1.1\r\n", 0), 0u) << seen;
  EXPECT_NE(seen.find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nAccept: */*\r\n"), std::string::npos) << seen;
}

// Threads adding and collecting at once while the fetcher's own thread runs the transfers: the test the
// ThreadSanitizer build runs.
TEST(ConcurrentBulkFetch, ThreadsAddAndCollectAtOnce) {
  ::setenv("no_proxy", "*", 1);
  RecordingHosts hosts(3, [](int host, const std::string& target, int asked) {
    HostAnswer answer = okAnswer(std::to_string(host) + target);
    if (asked == 0 && target.back() == '7') answer.status = 503;
    return answer;
  });
  BulkFetchOptions options = quickOptions();
  options.perHost = 2;
  BulkFetcher fetcher(options);
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        const int host = (t + i) % 3;
        const std::string target = "/" + std::to_string(t) + "-" + std::to_string(i);
        const FetchOutcome outcome = fetcher.take(fetcher.add(GbkText(hosts.address(host, target))));
        if (outcome.body.bytes() == std::to_string(host) + target) ++right;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 60);
  EXPECT_EQ(fetcher.counts().fetched, 60u);
  EXPECT_EQ(fetcher.counts().retried, 4u);  // the four targets ending in 7, busy once each
  EXPECT_FALSE(fetcher.next().has_value());
}

}  // namespace
}  // namespace reader
