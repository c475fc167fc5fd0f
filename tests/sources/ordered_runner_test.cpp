#include "sources/ordered_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace reader {
namespace {

struct Batch {
  std::vector<int> delivered;
  std::size_t mostInWindow = 0;
};

// Items 0..count-1; item i takes a little longer when i is a multiple of 7, so later items overtake it.
Batch runNumbers(int threads, std::size_t window, int count) {
  Batch run;
  std::atomic<int> nextItem{0};
  std::atomic<std::size_t> inWindow{0};
  std::atomic<std::size_t> most{0};
  runInOrder<int, int>(
      threads, window,
      [&]() -> std::optional<int> {
        const int item = nextItem++;
        if (item >= count) return std::nullopt;
        const std::size_t now = ++inWindow;
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        return item;
      },
      [](int&& item) {
        if (item % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return item * 10;
      },
      [&](int&& result) {
        run.delivered.push_back(result);
        --inWindow;
      });
  run.mostInWindow = most.load();
  return run;
}

TEST(OrderedRunner, ResultsInInputOrderWithinTheWindow) {
  struct Case {
    int threads;
    std::size_t window;
  };
  for (const Case c : {Case{1, 1}, Case{1, 4}, Case{2, 4}, Case{8, 16}, Case{8, 3}, Case{0, 0}}) {
    const Batch run = runNumbers(c.threads, c.window, 300);
    ASSERT_EQ(run.delivered.size(), 300u) << c.threads << " threads";
    for (int i = 0; i < 300; ++i) ASSERT_EQ(run.delivered[static_cast<std::size_t>(i)], i * 10);
    EXPECT_LE(run.mostInWindow, std::max<std::size_t>(c.window, 1)) << c.threads << " threads";
  }
}

TEST(OrderedRunner, NoInputDeliversNothing) {
  EXPECT_TRUE(runNumbers(4, 8, 0).delivered.empty());
}

TEST(OrderedRunner, AnExceptionStopsTheRunAndIsThrownToTheCaller) {
  std::atomic<int> nextItem{0};
  std::vector<int> delivered;
  auto run = [&](int failAt, bool inDeliver) {
    nextItem = 0;
    delivered.clear();
    runInOrder<int, int>(
        4, 8,
        [&]() -> std::optional<int> {
          const int item = nextItem++;
          if (item >= 1000) return std::nullopt;
          return item;
        },
        [&](int&& item) {
          if (!inDeliver && item == failAt) throw std::runtime_error("work failed");
          return item;
        },
        [&](int&& item) {
          if (inDeliver && item == failAt) throw std::runtime_error("deliver failed");
          delivered.push_back(item);
        });
  };
  EXPECT_THROW(run(50, false), std::runtime_error);
  EXPECT_LE(delivered.size(), 50u);
  EXPECT_LT(nextItem.load(), 1000);  // the input stopped being read
  EXPECT_THROW(run(50, true), std::runtime_error);
  EXPECT_EQ(delivered.size(), 50u);

  // An input that cannot be read further (a list or an archive that broke) stops the run the same way,
  // after the results of what was read before it.
  delivered.clear();
  EXPECT_THROW((runInOrder<int, int>(
                   4, 8,
                   [&, next = 0]() mutable -> std::optional<int> {
                     if (next == 30) throw std::runtime_error("next failed");
                     return next++;
                   },
                   [](int&& item) { return item; }, [&](int&& item) { delivered.push_back(item); })),
               std::runtime_error);
  EXPECT_LE(delivered.size(), 30u);
  for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], static_cast<int>(i));
}

// The work of different items really runs at once: each item waits (boundedly) until as many items as
// there are threads are being worked on together, which only threads working side by side can reach.
TEST(OrderedRunner, WorkRunsOnAllThreadsAtOnce) {
  for (const int threads : {2, 4}) {
    std::atomic<int> inWork{0};
    std::atomic<int> most{0};
    int next = 0;
    runInOrder<int, int>(
        threads, 16,
        [&]() -> std::optional<int> {
          if (next == threads * 3) return std::nullopt;
          return next++;
        },
        [&](int&& item) {
          const int now = ++inWork;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
          while (most.load() < threads && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          --inWork;
          return item;
        },
        [](int&&) {});
    EXPECT_EQ(most.load(), threads);
  }
}

// Many short items on many threads: the runner's own bookkeeping under the thread sanitizer.
TEST(ConcurrentOrderedRunner, ManyItemsOnEightThreads) {
  std::atomic<int> nextItem{0};
  std::vector<std::string> delivered;
  runInOrder<int, std::string>(
      8, 16,
      [&]() -> std::optional<int> {
        const int item = nextItem++;
        if (item >= 5000) return std::nullopt;
        return item;
      },
      [](int&& item) { return std::to_string(item); },
      [&](std::string&& text) { delivered.push_back(text); });
  ASSERT_EQ(delivered.size(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(delivered[static_cast<std::size_t>(i)], std::to_string(i));
}

// The address space this process has mapped, in bytes (VmSize).
std::uint64_t mappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(OrderedRunner, ThreadsThatCannotStartAreDoneWithout) {
  // In a child whose address space has room for a few thread stacks only (8 MiB each), 64 threads are
  // asked for: the run must go on, in order, on those that started, and say how many. An exception from
  // the thread that could not start would end the child with a signal.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);  // a run that never ends is a failure, not a hang of the test
    const rlim_t room = mappedBytes() + (std::uint64_t{40} << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    std::vector<int> delivered;
    delivered.reserve(2000);
    int nextItem = 0;
    const int started = runInOrder<int, int>(
        64, 256,
        [&]() -> std::optional<int> {
          return nextItem < 2000 ? std::optional<int>(nextItem++) : std::nullopt;
        },
        [](int&& item) { return item * 10; }, [&](int&& result) { delivered.push_back(result); });
    if (delivered.size() != 2000) ::_exit(4);
    for (int i = 0; i < 2000; ++i)
      if (delivered[static_cast<std::size_t>(i)] != i * 10) ::_exit(5);
    if (started < 1 || started >= 64) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace reader
