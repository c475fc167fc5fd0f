// The sixteen-line helpers of the passes over every line, against byte-by-byte versions.
#include "extract/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "byte_helpers.h"

namespace reader {
namespace {

using testing::hex;

// The bytes above 127 that end bytes[from..to), one at a time.
std::size_t highBytesBefore(const std::string& bytes, std::size_t from, std::size_t to) {
  std::size_t at = to;
  while (at > from && static_cast<unsigned char>(bytes[at - 1]) >= 0x80) --at;
  return to - at;
}

// Texts of two-byte characters, stray bytes above 127, ASCII and line breaks; runs of high bytes longer
// than sixteen and across 64-byte stretches.
std::string generatedText(std::mt19937& random) {
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::string text;
  for (int pieces = pick(0, 120); pieces > 0; --pieces) {
    switch (pick(0, 5)) {
      case 0:
        text += "\r\n";
        break;
      case 1:
        text += std::string(static_cast<std::size_t>(pick(1, 3)), 'a');
        break;
      case 2:
        text += "\xC4";
        break;
      case 3:
        text += pick(0, 1) == 0 ? "\r" : "\n";
        break;
      default:
        for (int n = pick(1, 20); n > 0; --n) text += "\xD6\xD0";
    }
  }
  return text;
}

TEST(LineScan, TrailingHighBytesCountsLikeAByteByByteLoop) {
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = generatedText(random);
    for (int query = 0; query < 20 && !text.empty(); ++query) {
      std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      std::size_t to = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      if (from > to) std::swap(from, to);
      ASSERT_EQ(linescan::trailingHighBytes(text.data(), from, to), highBytesBefore(text, from, to))
          << hex(text) << " from " << from << " to " << to;
    }
  }
}

// Late line ends: a CR LF after an odd run of bytes above 127. The questions go forward a little at a
// time, as the pass over the lines asks them, and now and then jump ahead.
TEST(LineScan, LateLineEndsFindsWhatAByteByByteLoopFinds) {
  std::mt19937 random(4);
  const auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = generatedText(random);
    if (text.empty()) continue;
    std::vector<bool> late(text.size(), false);
    for (std::size_t p = 0; p + 1 < text.size(); ++p)
      late[p] = text[p] == '\r' && text[p + 1] == '\n' && highBytesBefore(text, 0, p) % 2 == 1;
    linescan::LateLineEnds lateEnds(text);
    for (std::size_t from = pick(0, 10); from < text.size();) {
      const std::size_t to = std::min(text.size() - 1, from + pick(0, 150));
      bool expected = false;
      for (std::size_t p = from; p <= to; ++p) expected = expected || late[p];
      ASSERT_EQ(lateEnds.anyIn(from, to), expected) << hex(text) << " from " << from << " to " << to;
      from = to + 1 + (pick(0, 4) == 0 ? pick(0, 200) : 0);
    }
  }
}

}  // namespace
}  // namespace reader
