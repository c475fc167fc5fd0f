#include "recording_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "loopback_http_server.h"

namespace reader::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLongestWait{10000};
constexpr int kPollSliceMs = 20;

}  // namespace

HostAnswer okAnswer(std::string body, milliseconds delay) {
  HostAnswer answer;
  answer.headers = "Content-Type: text/html\r\n";
  answer.body = std::move(body);
  answer.delay = delay;
  return answer;
}

struct RecordingHosts::Host {
  int listener = -1;
  int port = 0;
  std::string ip;
  HostRecord record;
  int inFlight = 0;
  std::map<std::string, int> asked;
};

RecordingHosts::RecordingHosts(int hosts, Script script) : script_(std::move(script)) {
  for (int i = 0; i < hosts; ++i) {
    auto* host = new Host;
    hosts_.push_back(host);
    host->ip = "127.0.0." + std::to_string(2 + i);
    host->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, host->ip.c_str(), &where.sin_addr);
    socklen_t size = sizeof where;
    if (host->listener < 0 ||
        ::bind(host->listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(host->listener, 64) != 0 ||
        ::getsockname(host->listener, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
      for (Host* made : hosts_) {
        if (made->listener >= 0) ::close(made->listener);
        delete made;
      }
      throw std::runtime_error("cannot listen on " + host->ip);
    }
    host->port = ntohs(where.sin_port);
  }
  acceptor_ = std::thread([this] { accept(); });
}

RecordingHosts::~RecordingHosts() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    threads.swap(connectionThreads_);
  }
  for (std::thread& thread : threads) thread.join();
  for (Host* host : hosts_) {
    ::close(host->listener);
    delete host;
  }
}

std::string RecordingHosts::address(int host, std::string_view target) const {
  const Host& h = *hosts_.at(static_cast<std::size_t>(host));
  return "http://" + h.ip + ":" + std::to_string(h.port) + std::string(target);
}

int RecordingHosts::mostInFlightInAll() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mostInFlightInAll_;
}

HostRecord RecordingHosts::record(int host) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return hosts_.at(static_cast<std::size_t>(host))->record;
}

void RecordingHosts::accept() {
  std::vector<pollfd> listening;
  for (Host* host : hosts_) listening.push_back({host->listener, POLLIN, 0});
  while (!stopping_) {
    for (pollfd& entry : listening) entry.revents = 0;
    if (::poll(listening.data(), listening.size(), kPollSliceMs) <= 0) continue;
    for (std::size_t i = 0; i < listening.size(); ++i) {
      if ((listening[i].revents & POLLIN) == 0) continue;
      const int connection = ::accept4(listening[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard<std::mutex> guard(mutex_);
      ++hosts_[i]->record.connections;
      connectionThreads_.emplace_back([this, i, connection] { serve(static_cast<int>(i), connection); });
    }
  }
}

void RecordingHosts::serve(int hostNumber, int connection) {
  Host& host = *hosts_[static_cast<std::size_t>(hostNumber)];
  std::string pending;
  for (;;) {
    // One request head; a client that says nothing for the longest wait is let go.
    const auto deadline = Clock::now() + kLongestWait;
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      if (stopping_ || Clock::now() > deadline) {
        ::close(connection);
        return;
      }
      pollfd ready{connection, POLLIN, 0};
      if (::poll(&ready, 1, kPollSliceMs) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(connection);
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);
    const std::size_t firstSpace = head.find(' ');
    const std::size_t secondSpace = head.find(' ', firstSpace + 1);
    const std::string target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    const bool closeAfter =
        head.find("HTTP/1.0") != std::string::npos || head.find("\r\nConnection: close") != std::string::npos;
    int asked = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      host.record.starts.push_back(Clock::now());
      ++host.record.requests;
      host.record.mostInFlight = std::max(host.record.mostInFlight, ++host.inFlight);
      mostInFlightInAll_ = std::max(mostInFlightInAll_, ++inFlightInAll_);
      asked = host.asked[target]++;
    }
    const HostAnswer answer = script_(hostNumber, target, asked);
    const auto until = Clock::now() + std::min(answer.delay, kLongestWait);
    while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(milliseconds{2});
    bool keep = !closeAfter;
    if (answer.kind == HostAnswer::Kind::kReset) {
      // A reset, not a close: the client sees the connection torn down under it.
      linger abort{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      keep = false;
    } else if (answer.kind == HostAnswer::Kind::kStall) {
      const auto stallUntil = Clock::now() + kLongestWait;
      while (!stopping_ && Clock::now() < stallUntil) {
        pollfd ready{connection, POLLIN, 0};
        if (::poll(&ready, 1, kPollSliceMs) > 0) {
          char buffer[256];
          if (::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
        }
      }
      keep = false;
    } else {
      std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " Recorded\r\n" + answer.headers +
                             "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" +
                             (keep ? "" : "Connection: close\r\n") + "\r\n" + answer.body;
      // The request ends before its last byte goes: the client cannot start its next one on the strength
      // of this answer while it still counts as in flight.
      const bool sent = sendAll(connection, std::string_view(response).substr(0, response.size() - 1));
      {
        std::lock_guard<std::mutex> guard(mutex_);
        --host.inFlight;
        --inFlightInAll_;
      }
      keep = sent && sendAll(connection, std::string_view(response).substr(response.size() - 1)) && keep;
    }
    if (answer.kind != HostAnswer::Kind::kReply) {
      std::lock_guard<std::mutex> guard(mutex_);
      --host.inFlight;
      --inFlightInAll_;
    }
    if (!keep) {
      ::close(connection);
      return;
    }
  }
}

}  // namespace reader::testing
