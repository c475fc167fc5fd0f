// Work on many threads, results in input order, memory bounded.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace reader {

// Runs work on every item that next gives, on `threads` threads, and hands each result to deliver in the
// order next gave the items, whatever order the work finishes in.
//
// At most `window` items are between next and deliver at any time (taken, being worked on, or finished and
// waiting for an earlier one): when a slow item holds up the order, the threads wait instead of reading
// ever more input, so a run over a million inputs holds no more than `window` pages and results at once.
// A window of at least twice the threads keeps every thread busy past a page that takes twice as long.
//
// next is called by one thread at a time (it may read an archive in sequence); an empty optional ends the
// input. work runs on any of the threads, on several items at once. deliver is called by one thread at a
// time, in order. An exception from any of the three stops the run: no further item is taken, the threads
// finish, and the first exception is thrown again here. threads and window below 1 count as 1.
//
// A thread the system will not start (too many processes, no address space for its stack) is done
// without: the run goes on with the threads that did start, and with the calling thread itself when none
// did. Returns the number of threads the work ran on, for the caller to tell when it is fewer than asked.
template <class Item, class Result>
int runInOrder(int threads, std::size_t window, const std::function<std::optional<Item>()>& next,
               const std::function<Result(Item&&)>& work, const std::function<void(Result&&)>& deliver) {
  if (threads < 1) threads = 1;
  if (window < 1) window = 1;

  std::mutex takeMutex;  // one caller of next at a time; held while waiting for room in the window
  std::mutex mutex;      // everything below
  std::condition_variable roomInWindow;
  std::vector<std::optional<Result>> slots(window);
  std::size_t taken = 0;      // items handed out so far; the next one gets this number
  std::size_t delivered = 0;  // results delivered so far
  bool inputEnded = false;
  bool delivering = false;  // a thread is delivering; results it meets in order are its to deliver
  std::exception_ptr failure;

  auto fail = [&](std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = error;
    inputEnded = true;
    roomInWindow.notify_all();
  };

  auto runThread = [&] {
    for (;;) {
      std::optional<Item> item;
      std::size_t number = 0;
      {
        std::lock_guard<std::mutex> takeLock(takeMutex);
        {
          std::unique_lock<std::mutex> lock(mutex);
          roomInWindow.wait(lock, [&] { return inputEnded || taken - delivered < window; });
          if (inputEnded) return;
        }
        try {
          item = next();
        } catch (...) {
          fail(std::current_exception());
          return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (!item) {
          inputEnded = true;
          roomInWindow.notify_all();
          return;
        }
        number = taken++;
      }

      std::optional<Result> result;
      try {
        result.emplace(work(std::move(*item)));
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      item.reset();  // the page goes before the thread waits on the order

      std::unique_lock<std::mutex> lock(mutex);
      slots[number % window] = std::move(result);
      if (delivering) continue;  // the thread delivering will reach this result
      delivering = true;
      while (!failure && slots[delivered % window]) {
        Result ready = std::move(*slots[delivered % window]);
        slots[delivered % window].reset();
        lock.unlock();
        try {
          deliver(std::move(ready));
        } catch (...) {
          lock.lock();
          delivering = false;
          lock.unlock();
          fail(std::current_exception());
          return;
        }
        lock.lock();
        ++delivered;  // counted once delivered, so the result in hand stays inside the window
        roomInWindow.notify_all();
      }
      delivering = false;
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(runThread);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) runThread();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
  return std::max<int>(1, static_cast<int>(pool.size()));
}

}  // namespace reader
