// The inputs of a batch turned into pages: files, standard input, folders, input lists, web archives and
// web addresses, one after another in the order given.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetch/bulk_fetch.h"
#include "fetch/fetch_page.h"
#include "sources/page_input.h"
#include "sources/warc_reader.h"
#include "text/byte_text.h"

namespace reader {

// One input of a batch, as the sequence hands it out: named, not yet read (a file, standard input, an
// address: reading is left to the worker threads), or already read (a page out of an archive), or known
// to have failed (a folder, list or archive that could not be read, with the reason).
struct BatchInput {
  enum class Kind { File, StandardInput, Address, Page, Failed };
  Kind kind = Kind::File;
  std::string source;   // the name the results carry: the path, "-", the address, the record's target URI
  ByteSeq bytes;        // Page: the page itself
  std::string failure;  // Failed: why, in a few plain words
  std::string charset;  // Page: the charset its HTTP head named, or empty
};

// Why an input failed, for the summary of a batch.
enum class FailureKind {
  None,
  Input,     // a file, folder, list, archive or standard input that could not be read
  TooLarge,  // a page over the size limit
  Status,    // an address answered with a status outside 2xx
  NotPage,   // an address answered with a type that is no page
  Network,   // an address that could not be fetched (no answer, a broken transfer, a time-out)
  Output,    // its result could not be written
};

// What reading an input gave.
struct PageRead {
  std::string source;
  ByteSeq bytes;        // the whole page, or what arrived before a fetch broke off
  std::string failure;  // empty when the page was read
  std::string charset;  // the charset the page came with from outside its markup (an HTTP header), or empty
  FailureKind kind = FailureKind::None;
  int tries = 0;  // for an address: how many times it was asked for
};

struct ReadOptions {
  std::size_t maxPageBytes = DefaultMaxPageBytes;
  FetchLimits fetch;
  int standardInput = 0;        // the descriptor "-" reads; -1 when standard input is closed
  bool keepErrorPages = false;  // an address answered with a status outside 2xx is read as a page
};

// The limits of every fetch of a batch: the reader's bounds, the page's size limit, and no body read that
// would be refused (an error answer, unless error pages are kept, or a type that is no page).
FetchLimits fetchLimitsFor(const ReadOptions& options);

// An input on its way to the workers: an address already handed to a bulk fetcher carries the fetcher and
// its ticket there.
struct QueuedInput {
  BatchInput input;
  BulkFetcher* fetcher = nullptr;
  BulkFetcher::Ticket ticket = 0;
};

// Reads a file or standard input (readPageFile, readPageDescriptor), or fetches an address; passes a page
// or a failure through. A fetched page cut at the limit is refused like a file over it; a fetch that broke
// off for another reason keeps what arrived, with the failure. An address whose final answer is not a
// success is a failure ("HTTP 404 Not Found") without its body, unless keepErrorPages; one whose type is
// plainly not a page (isPageType) is a failure ("not a page: image/png") always. Any thread may call it,
// several at once.
PageRead readPage(BatchInput input, const ReadOptions& options);
// The same for an input from PrefetchingInputs: a queued address's outcome is collected from its fetcher
// (and the failure line then says how many tries were made when there were several).
PageRead readPage(QueuedInput queued, const ReadOptions& options);

// Every *.html, *.htm and *.shtml file under folder (any letter case), in the folders below it too, as
// paths beginning with folder, sorted by their bytes. Only regular files (or links to them) are pages: a
// FIFO, socket or device of such a name is an entry with its failure, never opened, and so is a dangling
// link. A folder below it that cannot be listed is one entry with its failure, and so is a name that
// cannot be looked at (a path longer than the system takes) and a folder with no page file in it. Links to
// folders are not followed, so a link loop cannot trap the walk.
struct FolderEntry {
  std::string path;
  std::string failure;  // empty for a page file
};
std::vector<FolderEntry> pagesInFolder(const std::string& folder);

// The inputs of a batch, expanded one at a time in order: first the inputs named (each a file, "-" for
// standard input, a folder, a .warc or .warc.gz archive, or an address), then the lines of each input
// list. A list names one input per line, like those; blank lines and lines beginning with # are skipped,
// spaces around a line are ignored, and "-" for standard input is "-" only on the command line, not in a
// list. A list itself may be "-", standard input. A line is read up to 65,536 bytes: a longer one, or one
// holding a NUL byte, is a failure of that line and the list goes on; a line with no end within 64 MiB
// fails the rest of the list.
//
// Folders named directly are walked when the sequence is made; lists and archives are read as the batch
// goes, so a list of a million lines or an archive of a million records is never held whole.
class InputSequence {
 public:
  InputSequence(std::vector<std::string> inputs, std::vector<std::string> inputLists,
                std::size_t maxPageBytes = DefaultMaxPageBytes);
  ~InputSequence();
  InputSequence(const InputSequence&) = delete;
  InputSequence& operator=(const InputSequence&) = delete;

  // The next input, or nothing when all are done. One thread at a time.
  std::optional<BatchInput> next();

  // How many inputs there are in all, when that is known without reading lists and archives.
  std::optional<std::size_t> knownTotal() const { return knownTotal_; }

  // The files named directly and the pages of the folders named, as known before the first next(): the
  // files the run will surely read, for a writer that must never write over one of them.
  std::vector<std::string> namedFiles() const;

  // Archive records that were not pages (not responses, not HTML, not 2xx), over all archives read so far.
  SkippedRecords skippedRecords() const;

 private:
  class ListReader;
  std::optional<BatchInput> classify(const std::string& name, bool inList);

  struct Named {
    std::string name;
    std::vector<FolderEntry> folder;  // a folder's pages, walked up front
    bool isFolder = false;
  };
  std::vector<Named> named_;
  std::size_t namedAt_ = 0;
  std::vector<std::string> lists_;
  std::size_t listsAt_ = 0;
  std::size_t maxPageBytes_;
  std::optional<std::size_t> knownTotal_;

  std::vector<FolderEntry> folder_;  // the folder being handed out
  std::size_t folderAt_ = 0;
  std::unique_ptr<WarcReader> archive_;
  std::unique_ptr<ListReader> list_;
  SkippedRecords skippedBefore_;  // skipped records of archives already closed
};

// The inputs of a sequence, read ahead so that many addresses are being fetched while the workers extract:
// each address taken from the sequence is handed to a bulk fetcher (made at the first address) at once,
// and comes out in its turn with its ticket. At most lookahead inputs are held ahead, and no more pages
// out of archives than byteBudget bytes (beyond the first): a list of a million addresses is never held
// whole. One thread at a time.
class PrefetchingInputs {
 public:
  // next gives the inputs one at a time (InputSequence::next, or a wrapper that notes each as taken).
  PrefetchingInputs(std::function<std::optional<BatchInput>()> next, BulkFetchOptions fetchOptions,
                    std::size_t lookahead, std::size_t byteBudget = std::size_t{64} << 20);
  ~PrefetchingInputs();
  PrefetchingInputs(const PrefetchingInputs&) = delete;
  PrefetchingInputs& operator=(const PrefetchingInputs&) = delete;

  std::optional<QueuedInput> next();

  // What the fetches have done so far (nothing before the first address). Any thread.
  BulkFetchCounts fetchCounts() const;

 private:
  std::function<std::optional<BatchInput>()> next_;
  BulkFetchOptions fetchOptions_;
  std::size_t lookahead_;
  std::size_t byteBudget_;
  std::size_t heldBytes_ = 0;
  bool ended_ = false;
  std::deque<QueuedInput> ahead_;
  std::unique_ptr<BulkFetcher> fetcher_;
  std::atomic<BulkFetcher*> made_{nullptr};  // fetcher_, for fetchCounts on other threads
};

}  // namespace reader
