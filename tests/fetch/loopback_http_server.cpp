#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace reader::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// No single step of the server waits longer than this, whatever the client does.
constexpr milliseconds kLongestWait{30000};
// Every poll and accept loop rechecks stopping_ at least this often, so the destructor's join
// waits about 20 ms plus any 5 ms sleep.
constexpr int kPollSliceMs = 20;

}  // namespace

UnansweringListener::UnansweringListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof where;
  // If any step fails, the constructor returns here and port_ is never set from the bound address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size) != 0)
    return;
  // Nothing ever accepts on this listener, so this connection stays in its queue. The queue was
  // made with a backlog of 0, so a later connection attempt is left unfinished, which is what lets
  // a client's connect timeout fire.
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
    port_ = ntohs(where.sin_port);
}

UnansweringListener::~UnansweringListener() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

bool sendAll(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed client into an error return instead of a SIGPIPE.
    // With SO_SNDTIMEO set, a client that stops reading also ends the loop with false.
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

ReplyStep sendBytes(std::string bytes) {
  return {ReplyStep::Kind::kSend, std::move(bytes), milliseconds{0}};
}
ReplyStep pauseFor(milliseconds time) {
  return {ReplyStep::Kind::kPause, {}, time};
}
ReplyStep stallUntilClientLeaves() {
  return {ReplyStep::Kind::kStall, {}, milliseconds{0}};
}

std::string httpResponse(int status, std::string_view headerLines, std::string_view body, bool withLength) {
  // The reason is always "Scripted", which is what the tests expect in outcome.reason.
  std::string response = "HTTP/1.0 " + std::to_string(status) + " Scripted\r\n";
  response += headerLines;
  if (withLength) response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "\r\n";
  response += body;
  return response;
}

Reply completeReply(int status, std::string_view headerLines, std::string_view body, bool withLength) {
  return {sendBytes(httpResponse(status, headerLines, body, withLength))};
}

Reply trickledReply(std::string_view body, std::chrono::milliseconds pause) {
  // Only the first byte travels with the head. For an empty body, both substr calls yield nothing,
  // so the reply is the head alone, with no pauses.
  Reply reply{sendBytes(httpResponse(200, "", body.substr(0, 1), false))};
  for (char c : body.substr(std::min<std::size_t>(1, body.size()))) {
    reply.push_back(pauseFor(pause));
    reply.push_back(sendBytes(std::string(1, c)));
  }
  return reply;
}

LoopbackHttpServer::LoopbackHttpServer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  where.sin_port = 0;
  socklen_t size = sizeof where;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(where.sin_port);
  // The thread starts only after port_ is known and the listener is ready, so serve() never sees a
  // half-built object.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // serve() and answer() see the flag within one poll slice or sleep. The listener is closed only
  // after the join, so the thread never polls a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string LoopbackHttpServer::address(std::string_view rest) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(rest);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

int LoopbackHttpServer::stallsEndedByClient() const {
  // Waits while a connection is still being answered, up to one stall bound plus a second, so a
  // stall the client is about to end is counted before the value is read.
  const auto until = Clock::now() + kLongestWait + milliseconds{1000};
  while (answering_ && Clock::now() < until) std::this_thread::sleep_for(milliseconds{5});
  return stallsEndedByClient_.load();
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    // A timeout or poll error just loops back, so stopping_ is rechecked.
    if (::poll(&ready, 1, kPollSliceMs) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    // A client that stops reading must not hold the server for longer than any other wait.
    timeval sendLimit{kLongestWait.count() / 1000, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // Marks the answer in progress for stallsEndedByClient(). Connections are handled one after
    // another, so a single flag is enough.
    answering_ = true;
    answer(connection);
    ::close(connection);
    answering_ = false;
  }
}

void LoopbackHttpServer::answer(int connection) {
  // The request head: everything up to the first blank line. A GET carries no body.
  RecordedRequest request;
  request.serverPort = port_;
  const auto headDeadline = Clock::now() + kLongestWait;
  // Reads until the blank line, within kLongestWait. A client that closes or errors first, or a
  // stop request, means no request is recorded at all.
  while (request.raw.find("\r\n\r\n") == std::string::npos) {
    if (stopping_ || Clock::now() > headDeadline) return;
    pollfd ready{connection, POLLIN, 0};
    if (::poll(&ready, 1, kPollSliceMs) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.raw.append(buffer, static_cast<std::size_t>(got));
  }
  // The target is the text between the first two spaces: "GET /a?x=1 HTTP/1.0" gives "/a?x=1". If
  // there is no second space, target stays empty.
  const std::size_t firstSpace = request.raw.find(' ');
  const std::size_t secondSpace = request.raw.find(' ', firstSpace + 1);
  if (firstSpace != std::string::npos && secondSpace != std::string::npos)
    request.target = request.raw.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  {
    // The request is recorded before any reply step runs, so requests() lists it even when sending
    // the reply fails.
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(request);
  }

  for (const ReplyStep& step : script_(request)) {
    switch (step.kind) {
      case ReplyStep::Kind::kSend:
        if (!sendAll(connection, step.bytes)) return;
        break;
      case ReplyStep::Kind::kPause: {
        // A pause never exceeds kLongestWait and ends early when the server is stopping.
        const auto until = Clock::now() + std::min(step.pause, kLongestWait);
        while (!stopping_ && Clock::now() < until) std::this_thread::sleep_for(milliseconds{5});
        break;
      }
      case ReplyStep::Kind::kStall: {
        // Hold the connection silent until the client closes it (reads end) or the test ends.
        const auto until = Clock::now() + kLongestWait;
        while (!stopping_ && Clock::now() < until) {
          pollfd ready{connection, POLLIN, 0};
          if (::poll(&ready, 1, kPollSliceMs) <= 0) continue;
          char buffer[256];
          // The client closing the connection or an error ends the stall and is counted. Bytes the
          // client sends are discarded and the wait continues.
          if (::recv(connection, buffer, sizeof buffer, 0) <= 0) {
            ++stallsEndedByClient_;
            return;
          }
        }
        // A stall that ends by deadline or shutdown is not counted, and any steps after a stall
        // are never run.
        return;
      }
    }
  }
}

}  // namespace reader::testing
