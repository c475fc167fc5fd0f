// Stage D: how much punctuation each line carries. Prose has marks; menus, bylines and link lists have
// few. All searching is on bytes, so a mark may straddle two characters and still count.
// Checked against reference::countLineMarks, countMarks and findNextMark, one findBytes per mark
// (tests/support/reference_punctuation.cpp), in fast_paths_test.cpp.
#include <algorithm>

#include "extract/line_scan.h"
#include "extract/mark_table.h"
#include "extract/stages.h"

namespace reader {
namespace {

// The marks in list order, separated by "_": ，．：！？、；（）＂ then , . : ! ? 、 ; ( ).
constexpr std::string_view StoredMarks =
    "\xA3\xAC_\xA3\xAE_\xA3\xBA_\xA3\xA1_\xA3\xBF_\xA1\xA2_\xA3\xBB_\xA3\xA8_\xA3\xA9_\xA3\xA2_"
    ",_._:_!_?_\xA1\xA2_;_(_)";

// The census of one line: the first search starts at its second byte (offset 1), each next one two bytes
// after the last hit, and hits from MarkSearchLimit on do not count. The bytes that may begin a mark are
// found sixteen at a time in the text around the line; each is then tried against the line alone.
int censusOf(const MarkTable& table, std::string_view text, std::size_t lineOffset, std::string_view line) {
  const std::size_t end = std::min(line.size(), static_cast<std::size_t>(MarkSearchLimit - 1));
  int count = 0;
  if (end <= 16) {  // a short line: byte by byte is quicker than setting up the sixteen-byte look
    for (std::size_t i = 1; i < end; ++i) {
      if (table.marksAt(line, i) > 0) {
        ++count;
        ++i;
      }
    }
    return count;
  }
  std::size_t from = 1;
  for (std::size_t base = 0; base < end; base += 16) {
    for (unsigned starts = table.startsAt(text, lineOffset + base, std::min<std::size_t>(16, end - base));
         starts != 0; starts &= starts - 1) {
      const std::size_t i = base + static_cast<std::size_t>(__builtin_ctz(starts));
      if (i >= from && table.marksAt(line, i) > 0) {
        ++count;
        from = i + 2;
      }
    }
  }
  return count;
}

}  // namespace

Array<ByteSeq> buildPunctuationMarks() {
  return splitBytes(ByteSeq(StoredMarks), ByteSeq("_"), std::nullopt);
}

int findNextMark(const ByteSeq& line, int start, const Array<ByteSeq>& marks) {
  return MarkTable(marks).findNext(line.view(), start);
}

int countMarks(const ByteSeq& data, const Array<ByteSeq>& marks) {
  return static_cast<int>(MarkTable(marks).countFrom(data.view(), 0, data.view().size()));
}

LineCounts countLineMarks(const LineTable& lineBytes, const Array<ByteSeq>& marks) {
  const MarkTable table(marks);
  const std::string_view text = lineBytes.text();
  const std::span<const std::uint8_t> lengths = lineBytes.lengths().bytes();
  LineCounts markCounts;
  markCounts.reserve(lengths.size());
  std::size_t offset = 0;  // where line k + 1 begins
  for (std::size_t k = 0; k < lengths.size();) {
    // The first search starts at a line's second byte, so a line of one byte or none counts 0: sixteen
    // such lines are counted at once. Otherwise the sixteen are counted line by line.
    const std::size_t lines = std::min(linescan::Lanes, lengths.size() - k);
    const auto tooShort = [&] {
      return lengths.size() - k >= linescan::Lanes &&
             linescan::linesShorterThan(lengths.data() + k, 2) == linescan::AllLanes;
    };
    if (tooShort()) {
      const std::size_t first = k;
      do {
        offset += linescan::sumOfSixteen(lengths.data() + k) + 2 * linescan::Lanes;
        k += linescan::Lanes;
      } while (tooShort());
      markCounts.appendZeros(k - first);
      continue;
    }
    for (const std::size_t stop = k + lines; k < stop; ++k) {
      const std::size_t length =
          lengths[k] != LineCounts::Escape ? lengths[k] : static_cast<std::size_t>(lineBytes.lengths()[k]);
      const std::string_view line = text.substr(offset, length);
      markCounts.append(censusOf(table, text, offset, line));
      offset += line.size() + 2;
    }
  }
  return markCounts;
}

}  // namespace reader
