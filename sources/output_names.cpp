#include "sources/output_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "text/plain_words.h"

namespace reader {
namespace {

constexpr std::size_t kMaxStem = 80;

bool isSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// FNV-1a, 32 bits: short, stable across runs and machines, and enough to tell apart addresses that share
// their first 80 bytes.
std::string shortHash(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

std::string safeStem(std::string_view text) {
  std::string stem;
  for (char c : text.substr(0, kMaxStem)) stem.push_back(isSafe(c) ? c : '_');
  while (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem;
}

// An address without the "user:password@" of its authority. A file name is seen by whoever lists the
// folder, and a short hash of a password is as good as the password to anyone who can try guesses, so
// neither the name nor its hash may be made from it.
std::string withoutUserInfo(std::string_view uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return std::string(uri);
  const std::size_t authority = scheme + 3;
  const std::size_t authorityEnd = std::min(uri.find_first_of("/?#", authority), uri.size());
  const std::size_t at = uri.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(uri);
  return std::string(uri.substr(0, authority)) + std::string(uri.substr(at + 1));
}

// What the hash of a result name is made from.
std::string hashedSource(std::string_view source, bool isUri) {
  return isUri ? withoutUserInfo(source) : std::string(source);
}

// The first `bytes` bytes of text or fewer, so that no UTF-8 character is cut in two.
std::string_view cutAtCharacter(std::string_view text, std::size_t bytes) {
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string outputBaseName(std::string_view source, bool isUri) {
  if (isUri) {
    const std::string plain = withoutUserInfo(source);
    std::string_view rest = plain;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
      rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find('#'));
    std::string stem = safeStem(rest);
    while (!stem.empty() && stem.back() == '_') stem.pop_back();  // a closing "/" says nothing
    return (stem.empty() ? std::string("page") : stem) + "-" + shortHash(plain);
  }
  if (source == "-") return "stdin";
  std::string_view base = source;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
    base = base.substr(0, dot);
  // Names are kept as they are (a Chinese file name stays Chinese) except what cannot be a file name's part.
  std::string stem;
  for (char c : base) stem.push_back(c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
  while (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "page-" + shortHash(source) : stem;
}

std::string OutputNames::take(std::string_view source, bool isUri) {
  const std::string base = outputBaseName(source, isUri);
  const std::string hash = "-" + shortHash(hashedSource(source, isUri));
  // base, then tail, then the extension; a base too long for that is cut and always carries the hash.
  auto named = [&](std::string tail) {
    if (base.size() + tail.size() + extension_.size() <= MaxOutputNameBytes) return base + tail + extension_;
    if (tail.empty()) tail = hash;
    const std::size_t room = MaxOutputNameBytes - tail.size() - extension_.size();
    return std::string(cutAtCharacter(base, room)) + tail + extension_;
  };
  std::string name = named("");
  if (taken_.insert(name).second) return name;
  name = named(hash);
  for (int round = 2; !taken_.insert(name).second; ++round) name = named(hash + "-" + std::to_string(round));
  return name;
}

void InputFiles::add(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  files_.emplace(status.st_dev, status.st_ino);
}

void InputFiles::addOpen(int fd) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  files_.emplace(status.st_dev, status.st_ino);
}

bool InputFiles::holds(dev_t device, ino_t inode) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.count({device, inode}) != 0;
}

std::string writeResultFile(int folderFd, const std::string& name, std::string_view bytes,
                            const InputFiles& inputs) {
  // Opened without truncating: what is there is looked at first. O_NOFOLLOW refuses a link as the last
  // part of the name; O_NONBLOCK makes a FIFO without a reader fail at once instead of waiting for one.
  const int fd = ::openat(folderFd, name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return "is a symbolic link, which is not followed";
    if (error == ENXIO) return "is not a regular file";
    return errnoText(error);
  }
  std::string failure;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    failure = errnoText(errno);
  } else if (!S_ISREG(status.st_mode)) {
    failure = "is not a regular file";
  } else if (inputs.holds(status.st_dev, status.st_ino)) {
    failure = "is an input of this run, which is not written over";
  } else if (::ftruncate(fd, 0) != 0) {
    failure = errnoText(errno);
  }
  for (std::string_view rest = bytes; failure.empty() && !rest.empty();) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure = written < 0 ? errnoText(errno) : "write error";
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 && failure.empty()) failure = errnoText(errno);
  return failure;
}

}  // namespace reader
