// Several web hosts on one machine, 127.0.0.2, 127.0.0.3 and on, each listening on a port of its own, for
// the tests of fetching many addresses. Each host answers HTTP/1.1 requests on kept-alive connections, each
// connection on a thread of its own, and records what a polite client is judged by: connections opened,
// requests served, the most requests in flight at once, and when each request began. Every wait is
// bounded, so a test that goes wrong fails instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace reader::testing {

// What a host does with one request.
struct HostAnswer {
  enum class Kind { kReply, kReset, kStall };
  Kind kind = Kind::kReply;
  int status = 200;
  std::string headers;  // extra header lines, each ending in CR LF
  std::string body;
  std::chrono::milliseconds delay{0};  // before the answer goes out
};
HostAnswer okAnswer(std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds{0});

struct HostRecord {
  int connections = 0;
  int requests = 0;
  int mostInFlight = 0;
  std::vector<std::chrono::steady_clock::time_point> starts;  // when each request's head had arrived
};

class RecordingHosts {
 public:
  // host counts from 0; asked is how many times this host has been asked for this target before (0 the
  // first time).
  using Script = std::function<HostAnswer(int host, const std::string& target, int asked)>;

  RecordingHosts(int hosts, Script script);
  ~RecordingHosts();
  RecordingHosts(const RecordingHosts&) = delete;
  RecordingHosts& operator=(const RecordingHosts&) = delete;

  // "http://127.0.0.<2 + host>:<port>" followed by target.
  std::string address(int host, std::string_view target) const;
  HostRecord record(int host) const;
  // The most requests in flight at once over all hosts together.
  int mostInFlightInAll() const;

 private:
  struct Host;
  void accept();
  void serve(int host, int connection);

  Script script_;
  std::vector<Host*> hosts_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  int inFlightInAll_ = 0;
  int mostInFlightInAll_ = 0;
  std::vector<std::thread> connectionThreads_;
  std::thread acceptor_;
};

}  // namespace reader::testing
