// The articles of the corpus, the fixture pages and the sample page, pinned: what the reader extracts from
// each is written down in tests/fixtures/pinned/articles.tsv, so that a change that moves the fast stages
// and their step-by-step references alike (a shared table, a text operation, the charset service) cannot
// pass unseen. The file is rewritten only on purpose: tests/pin-outputs runs this test with
// READER_PIN_OUTPUTS=1, which writes the file anew and prints every row that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "byte_helpers.h"
#include "extract/article.h"
#include "services/charset.h"

namespace reader {
namespace {

namespace fs = std::filesystem;

const fs::path PinnedFile = fs::path(READER_FIXTURES_DIR) / "pinned" / "articles.tsv";

// FNV-1a over the exact bytes: enough to tell any change, and the same on every machine.
std::string digest(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  std::ostringstream text;
  text << std::hex << std::setw(16) << std::setfill('0') << hash;
  return text.str();
}

// A field as it stands on a row: UTF-8, with tabs and line ends shown so the row stays one row.
std::string shown(const GbkText& field) {
  std::string text;
  for (char c : gbkToUtf8(field.view())) {
    if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

// The pages pinned, by the name their row carries.
std::map<std::string, fs::path> pinnedPages() {
  std::map<std::string, fs::path> pages;
  for (const auto& entry : fs::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() == ".html")
      pages["corpus/" + entry.path().filename().string()] = entry.path();
  }
  for (const auto& entry : fs::directory_iterator(READER_FIXTURES_DIR)) {
    if (entry.path().extension() == ".html")
      pages["fixtures/" + entry.path().filename().string()] = entry.path();
  }
  pages["samples/article.html"] = fs::path(READER_SOURCE_DIR) / "samples" / "article.html";
  return pages;
}

// page, title, time, body length in bytes, digest of title, time and body's exact code page 936 bytes.
std::string rowOf(const std::string& name, const ArticleResult& article) {
  const std::string exact = article.title.bytes() + '\0' + article.time.bytes() + '\0' + article.body.bytes();
  return name + '\t' + shown(article.title) + '\t' + shown(article.time) + '\t' +
         std::to_string(article.body.bytes().size()) + '\t' + digest(exact);
}

TEST(PinnedOutputs, EveryPinnedPageGivesItsPinnedArticle) {
  std::map<std::string, std::string> rows;
  for (const auto& [name, path] : pinnedPages())
    rows[name] = rowOf(name, extractArticle(ByteSeq(testing::readFile(path.string()))));
  ASSERT_GT(rows.size(), 140u);

  std::map<std::string, std::string> pinned;
  {
    std::ifstream in(PinnedFile);
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line.front() == '#') continue;
      pinned[line.substr(0, line.find('\t'))] = line;
    }
  }

  const char* repin = std::getenv("READER_PIN_OUTPUTS");
  if (repin != nullptr && std::string(repin) == "1") {
    std::ofstream out(PinnedFile);
    out << "# page\ttitle\ttime\tbody bytes\tFNV-1a 64 of title, time and body (code page 936, NUL "
           "between)\n";
    for (const auto& [name, row] : rows) {
      out << row << '\n';
      const auto before = pinned.find(name);
      if (before == pinned.end()) {
        std::cout << "new:     " << row << '\n';
      } else if (before->second != row) {
        std::cout << "was:     " << before->second << "\nnow:     " << row << '\n';
      }
    }
    for (const auto& [name, row] : pinned) {
      if (rows.count(name) == 0) std::cout << "dropped: " << row << '\n';
    }
    ASSERT_TRUE(out.good()) << PinnedFile;
    return;
  }

  ASSERT_FALSE(pinned.empty()) << PinnedFile << " is missing; tests/pin-outputs writes it";
  for (const auto& [name, row] : rows) {
    const auto found = pinned.find(name);
    ASSERT_NE(found, pinned.end()) << name << " is not pinned; tests/pin-outputs pins it";
    EXPECT_EQ(row, found->second) << name;
  }
  for (const auto& [name, row] : pinned) EXPECT_EQ(rows.count(name), 1u) << name << " is pinned but gone";
}

}  // namespace
}  // namespace reader
