// Web archives as data: each small archive of fuzz/seeds/warc/ (every packing, the record kinds and HTTP
// bodies the reader tells apart, archives cut short) is read by article-extract --json, and what it writes,
// what it says and how it exits are compared with the case's pinned file in tests/fixtures/warc-cases/.
// tests/pin-outputs rewrites those files on purpose (READER_PIN_OUTPUTS=1) and prints what changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "byte_helpers.h"
#include "run_program.h"

namespace reader {
namespace {

namespace fs = std::filesystem;

const std::string Reader = ARTICLE_EXTRACT;
const fs::path Archives = fs::path(READER_SOURCE_DIR) / "fuzz" / "seeds" / "warc";
const fs::path Expected = fs::path(READER_FIXTURES_DIR) / "warc-cases";

// The run as its case file holds it: the status, standard output, then standard error with the archives'
// folder left out of names and the summary's seconds left out, so that the case reads the same anywhere.
std::string caseText(const testing::ProgramRun& run) {
  std::string err = run.err;
  const std::string folder = Archives.string() + "/";
  for (std::size_t at = err.find(folder); at != std::string::npos; at = err.find(folder, at))
    err.erase(at, folder.size());
  err = std::regex_replace(err, std::regex(", [0-9.]+ s\n"), ", T s\n");
  return "status " + std::to_string(run.status) + "\n--- standard output\n" + run.out +
         "--- standard error\n" + err;
}

TEST(WarcCases, EachArchiveGivesItsPinnedArticlesFailuresAndStatus) {
  const char* repin = std::getenv("READER_PIN_OUTPUTS");
  const bool pinning = repin != nullptr && std::string(repin) == "1";
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(Archives)) {
    const std::string name = entry.path().filename().string();
    const fs::path pinned = Expected / (name + ".expected");
    const std::string got =
        caseText(testing::runProgram(Reader, {"--json", "--no-progress", entry.path().string()}));
    ++cases;
    if (pinning) {
      const std::string before = fs::exists(pinned) ? testing::readFile(pinned.string()) : std::string();
      if (before != got) std::cout << (before.empty() ? "new:  " : "changed: ") << pinned.string() << '\n';
      std::ofstream(pinned, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(fs::exists(pinned)) << name << " has no case file; tests/pin-outputs writes it";
    EXPECT_EQ(got, testing::readFile(pinned.string())) << name;
  }
  EXPECT_GE(cases, 9);
}

}  // namespace
}  // namespace reader
