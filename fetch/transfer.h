// Inside the fetch library only: one prepared transfer, shared by the window's single fetch and the bulk
// fetcher, so that both send what the reader sends and judge what comes back the same way. Nothing outside
// fetch/ includes this header (it includes curl).
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "fetch/fetch_page.h"

namespace reader::transfer {

// How the request goes out. Single: the window's exact request, HTTP/1.0 with "Accept: */*" and nothing
// else of the program's own (a body compressed unasked is still decoded). Bulk: HTTP/1.1 on a kept-alive
// connection, asking for gzip or deflate, which libcurl decodes, so the bytes are the same page.
enum class Style { Single, Bulk };

// The shared client state (cookies, looked-up names, TLS sessions) made at the first fetch; null when it
// could not be made (tried again next time).
CURLSH* clientState();

struct Prepared;
struct PreparedCleanup {
  void operator()(Prepared* prepared) const;
};
using PreparedTransfer = std::unique_ptr<Prepared, PreparedCleanup>;

// An easy handle set up to fetch address, or null with failure set (a refused address, a client that
// could not start). secondsLeft > 0 bounds this transfer in all; 0 leaves it to limits.totalSeconds.
PreparedTransfer prepare(const GbkText& address, const FetchLimits& limits, Style style, std::string& failure,
                         long secondsLeft = 0);

// The easy handle, to perform or to add to a multi handle.
CURL* easyHandle(const Prepared& prepared);

// What the transfer brought, once libcurl has finished it with result: the body, the final answer
// described, and the failure. Ends in the fatal report when memory for the body ran out.
FetchOutcome finish(Prepared& prepared, CURLcode result);

// The host a request goes to as libcurl names connections ("127.0.0.2:8080"), lower case; empty when
// address cannot be fetched.
std::string hostOf(const GbkText& address);

}  // namespace reader::transfer
