// File names for one result per input, when a batch writes into a folder instead of standard output, and
// the writing of those files.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace reader {

// The longest file name most file systems take (NAME_MAX), in bytes.
inline constexpr std::size_t MaxOutputNameBytes = 255;

// The name (without the folder, without the extension) of the result file for one input:
//  - a file: its base name without its extension ("news/2005/a.shtml" gives "a");
//  - standard input: "stdin";
//  - an address or an archive record's URI: host and path with every byte outside A-Z a-z 0-9 . - _ made
//    "_", cut to 80 bytes, then "-" and eight hexadecimal digits of a hash of the whole URI, so that two
//    addresses differing only in their query still get two files ("news.example.cn_a_1.shtml-3f2a9c01").
//    A user name and password in the address are left out of both the name and the hash.
// A name never begins with "." and is never empty, so it cannot be "..", a hidden file or a path.
std::string outputBaseName(std::string_view source, bool isUri);

// Hands out result names for one batch: the same base name twice (two folders each holding index.html)
// gets the hash of its whole source added the second time, so no result overwrites another. Every name,
// extension included, fits in MaxOutputNameBytes: a longer base name is cut at a UTF-8 character boundary
// and gets the hash of its source, so two long names that share their start still differ.
class OutputNames {
 public:
  explicit OutputNames(std::string extension) : extension_(std::move(extension)) {}
  std::string take(std::string_view source, bool isUri);

 private:
  std::string extension_;
  std::unordered_set<std::string> taken_;
};

// The files a run reads, by device and inode, so that no result is written over one of them whatever
// name reaches it (the same path, a hard link, a link in a folder walked). Any thread may use it.
class InputFiles {
 public:
  // Notes the file at path (links followed); a name that is not there is passed over.
  void add(const std::string& path);
  // Notes the file open as fd.
  void addOpen(int fd);
  bool holds(dev_t device, ino_t inode) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

// Writes bytes as the result file `name` in the folder open as folderFd, replacing what an earlier run
// left there. A name that is a symbolic link (dangling or not) is never followed, a FIFO, device or folder
// of that name is never opened for writing or waited on, and a file that is one of inputs is never
// written over. Returns the empty text when written, else why not in a few plain words.
std::string writeResultFile(int folderFd, const std::string& name, std::string_view bytes,
                            const InputFiles& inputs);

}  // namespace reader
