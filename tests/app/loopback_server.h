// A page served on 127.0.0.1 for the window's tests: the fetch tests' loopback server, answering every
// request with the same page, at once or after a pause that keeps a Read's fetch waiting. The request
// lines are kept so a test can see exactly which bytes the reader sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fetch/loopback_http_server.h"

namespace reader::testing {

class LoopbackServer {
 public:
  explicit LoopbackServer(std::string page, std::chrono::milliseconds answerAfter = {})
      : server_([page = std::move(page), answerAfter](const RecordedRequest&) {
          Reply reply = completeReply(200, "Content-Type: text/html\r\nConnection: close\r\n", page);
          if (answerAfter.count() > 0) reply.insert(reply.begin(), pauseFor(answerAfter));
          return reply;
        }) {}

  // "http://127.0.0.1:<port>" followed by path (which should begin with "/").
  std::string address(const std::string& path) const { return server_.address(path); }

  // The first line of every request received so far, e.g. "GET /a.html HTTP/1.0".
  std::vector<std::string> requestLines() const {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : server_.requests())
      lines.push_back(request.raw.substr(0, request.raw.find("\r\n")));
    return lines;
  }

  // Connections accepted so far, each one a fetch that reached the server.
  int connections() const { return server_.connections(); }

 private:
  LoopbackHttpServer server_;
};

// A port on 127.0.0.1 that nothing listens on: one the kernel handed out and took back.
inline int refusedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof where;
  ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&where), &size);
  ::close(probe);
  return ntohs(where.sin_port);
}

}  // namespace reader::testing
