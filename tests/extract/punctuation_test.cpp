#include <gtest/gtest.h>

#include <random>

#include "byte_helpers.h"
#include "extract/stages.h"
#include "reference_stages.h"

namespace reader {
namespace {

using testing::gbk;
using testing::hex;

const Array<ByteSeq> Marks = buildPunctuationMarks();

TEST(PunctuationMarks, NineteenEntriesInListOrder) {
  ASSERT_EQ(arrayCount(Marks), 19);
  EXPECT_EQ(arrayItem(Marks, 1).bytes(), "\xA3\xAC");   // ，
  EXPECT_EQ(arrayItem(Marks, 6).bytes(), "\xA1\xA2");   // 、
  EXPECT_EQ(arrayItem(Marks, 10).bytes(), "\xA3\xA2");  // ＂
  EXPECT_EQ(arrayItem(Marks, 11).bytes(), ",");
  EXPECT_EQ(arrayItem(Marks, 16).bytes(), "\xA1\xA2");  // 、 again
  EXPECT_EQ(arrayItem(Marks, 19).bytes(), ")");
}

TEST(Census, CountsLikeTheSearchLoop) {
  struct Case {
    std::string line;
    int census;      // countLineMarks
    int countMarks;  // every occurrence of every entry
  };
  const Case cases[] = {
      {gbk(u8"，正文，"), 1, 2},  // a mark at the first byte is not counted by the census
      {"ab?!cd", 1, 2},           // the second of two one-byte marks is skipped
      {gbk(u8"a?，b"), 1, 2},     // a one-byte mark hides a two-byte mark right after it
      {gbk(u8"a、b"), 1, 2},      // 、 stands in the list twice
      {gbk(u8"a＂,b"), 2, 2},     // the comma lies two bytes after the hit
      {"", 0, 0},
      {"x", 0, 0},
      {"\xB0\xA1\xA2\xD9", 1, 2},  // A1 A2 straddles two characters and counts as 、
      {"a,b,c.d", 3, 3},
      {"a,,,,b", 2, 4},
  };
  for (const Case& c : cases) {
    Array<ByteSeq> lines;
    arrayAppend(lines, ByteSeq(c.line));
    EXPECT_EQ(countLineMarks(LineTable::joining(lines), Marks).item(1), c.census) << hex(c.line);
    EXPECT_EQ(countMarks(ByteSeq(c.line), Marks), c.countMarks) << hex(c.line);
  }
}

// The census against the search loop on lines of every length, dense with marks of both widths and
// with parts of marks, past the search limit too: the lines of texts split at their CR LF pairs.
TEST(Census, AgreesWithTheSearchLoopOnGeneratedLines) {
  std::mt19937 random(7);
  const std::string alphabet = "a,.:!?;()\xA3\xAC\xAE\xBA\xA1\xBF\xA2\xBB\xA8\xA9\r\n";
  for (int round = 0; round < 1000; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(0, round < 990 ? 200 : 30000)(random);
    for (int i = 0; i < length; ++i)
      bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    const LineTable table(bytes);
    Array<ByteSeq> lines;
    for (std::string_view line : table) arrayAppend(lines, ByteSeq(line));
    ASSERT_TRUE(countLineMarks(table, Marks) == reference::countLineMarks(lines, Marks)) << hex(bytes);
  }
}

// Many lines of every length up to a few hundred bytes (now and then one past the search limit), most of
// them with no byte that may begin a mark and the rest with one or a few: the census looks at the bytes
// that may begin a mark 64 at a time across line ends, and skips a line that has none. Half the rounds
// hold lines of fewer than 128 bytes only (now and then one of 128), which are counted sixteen at a time.
TEST(Census, AgreesWithTheSearchLoopOnPagesOfSparseLines) {
  std::mt19937 random(11);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::string plain = "abcdefgh \xB0\xC4\xD6\xE8\xAC\xAE\xA2\xBA";  // mark bytes, never a first one
  const std::string marked = ",.:!?;()\xA3\xA1";                          // first bytes
  for (int round = 0; round < 100; ++round) {
    Array<ByteSeq> lines;
    for (int k = pick(1, 400); k > 0; --k) {
      const int length = round % 2 == 1     ? (pick(0, 200) == 0 ? 128 : pick(0, 127))
                         : pick(0, 50) == 0 ? pick(8990, 9010)
                         : pick(0, 1) == 0  ? pick(0, 20)
                                            : pick(0, 300);
      const int markEvery = pick(0, 1) == 0 ? 1000000 : pick(2, 80);
      std::string line;
      for (int i = 0; i < length; ++i) {
        const std::string& from = pick(1, markEvery) == 1 ? marked : plain;
        line += from[static_cast<std::size_t>(pick(0, static_cast<int>(from.size()) - 1))];
      }
      arrayAppend(lines, ByteSeq(line));
    }
    const LineTable table = LineTable::joining(lines);
    ASSERT_TRUE(countLineMarks(table, Marks) == reference::countLineMarks(lines, Marks)) << "round " << round;
  }
}

// Runs of one line repeated, of every length up to a few hundred bytes, after lines of none or one byte
// and after other runs: a line that repeats the one before takes its count, sixteen such lines at once.
TEST(Census, AgreesWithTheSearchLoopOnRunsOfRepeatedLines) {
  std::mt19937 random(13);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::string alphabet = "a,.:!?;()\xA3\xAC\xAE\xBA\xA1\xBF\xA2\xBB\xA8\xA9";
  for (int round = 0; round < 120; ++round) {
    Array<ByteSeq> lines;
    for (int run = pick(1, 8); run > 0; --run) {
      std::string line;
      for (int i = pick(0, 1) == 0 ? pick(0, 10) : pick(0, 150); i > 0; --i)
        line += alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
      for (int k = pick(1, 60); k > 0; --k) arrayAppend(lines, ByteSeq(line));
      // Now and then one line that differs from the run in one byte.
      if (!line.empty() && pick(0, 2) == 0) {
        line[static_cast<std::size_t>(pick(0, static_cast<int>(line.size()) - 1))] = ',';
        arrayAppend(lines, ByteSeq(line));
      }
    }
    const LineTable table = LineTable::joining(lines);
    ASSERT_TRUE(countLineMarks(table, Marks) == reference::countLineMarks(lines, Marks)) << "round " << round;
  }
}

TEST(Census, NothingCountsFromTheSearchLimitOn) {
  // A mark at byte 8999 is found; at byte 9000 it is not, and the census of the line ends there.
  std::string line(9100, 'x');
  line[8998] = ',';  // position 8999
  EXPECT_EQ(findNextMark(ByteSeq(line), 1, Marks), 8999);
  line[8998] = 'x';
  line[8999] = ',';  // position 9000
  line[9050] = '.';
  EXPECT_EQ(findNextMark(ByteSeq(line), 1, Marks), -1);
  line[10] = ',';
  Array<ByteSeq> lines;
  arrayAppend(lines, ByteSeq(line));
  EXPECT_EQ(countLineMarks(LineTable::joining(lines), Marks).item(1), 1);
  EXPECT_EQ(countMarks(ByteSeq(line), Marks), 3);  // countMarks has no limit

  // A two-byte mark beginning at 8999 is found although it ends at 9000.
  std::string wide(9100, 'x');
  wide.replace(8998, 2, "\xA3\xAC");
  EXPECT_EQ(findNextMark(ByteSeq(wide), 1, Marks), 8999);
}

TEST(Census, FindNextMarkTakesTheEarliestFromStart) {
  const ByteSeq line(gbk(u8"ab，cd.ef"));
  EXPECT_EQ(findNextMark(line, 1, Marks), 3);
  EXPECT_EQ(findNextMark(line, 4, Marks), 7);
  EXPECT_EQ(findNextMark(line, -5, Marks), 3);
  EXPECT_EQ(findNextMark(line, 8, Marks), -1);
  EXPECT_EQ(findNextMark(line, 100, Marks), -1);
}

}  // namespace
}  // namespace reader
