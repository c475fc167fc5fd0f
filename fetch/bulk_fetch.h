// Fetching many addresses as a polite crawler does: a bounded number of connections to each host, kept
// alive from one request to the next, a least gap between the requests to one host, and retries with
// back-off for what may pass (a failed connection, a time-out, a reset, 429, 502, 503, 504).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "fetch/fetch_page.h"
#include "text/byte_text.h"

namespace reader {

struct BulkFetchOptions {
  // Each fetch's own bounds, as for one page. totalSeconds bounds an address's fetch in all, its retries
  // and the waits between them included.
  FetchLimits limits;
  int perHost = 2;              // connections to one host at a time (host and port, as libcurl names them)
  double hostDelaySeconds = 0;  // the least time between the starts of two requests to one host
  int connections = 32;         // fetches in flight in all
  int retries = 2;              // tries after the first, for what may pass
  double longestWaitSeconds = 120;  // no wait before a retry is longer, whatever Retry-After says
  double firstBackOffSeconds = 1;   // the wait before the first retry when the answer names none;
                                    // doubled for each later one, with up to a quarter more at random
};

// What a bulk run has done so far.
struct BulkFetchCounts {
  std::size_t fetched = 0;      // addresses done, whatever came of them
  std::size_t retried = 0;      // tries after the first, over all addresses
  std::size_t connections = 0;  // connections opened
};

// Fetches addresses on one thread of its own through libcurl's multi interface, as many at once as the
// options allow. Addresses are fetched in the order they are added, host by host: one whose host has its
// connections in use, or was asked less than hostDelaySeconds ago, waits while others go ahead. Any thread
// may add and collect; the outcome of each address is collected once, either by its ticket (take) or in
// the order the fetches end (next). Each outcome is what fetchPageDetailed would give for the address,
// with tries set. Destroying the fetcher abandons the fetches still under way.
class BulkFetcher {
 public:
  using Ticket = std::uint64_t;

  explicit BulkFetcher(BulkFetchOptions options);
  ~BulkFetcher();
  BulkFetcher(const BulkFetcher&) = delete;
  BulkFetcher& operator=(const BulkFetcher&) = delete;

  // Queues address; its ticket collects the outcome.
  Ticket add(const GbkText& address);

  // The outcome for ticket, waiting until it is in. Each ticket is taken once, and not also by next().
  FetchOutcome take(Ticket ticket);

  // The next outcome to come in, in the order fetches end, waiting for one; nothing when no fetch is
  // queued, under way or waiting to be collected.
  std::optional<std::pair<Ticket, FetchOutcome>> next();

  BulkFetchCounts counts() const;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace reader
