// Stage D: how much punctuation each line carries. Prose has marks; menus, bylines and link lists have
// few. All searching is on bytes, so a mark may straddle two characters and still count.
// Checked against reference::countLineMarks, countMarks and findNextMark, one findBytes per mark
// (tests/support/reference_punctuation.cpp), in fast_paths_test.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "extract/line_scan.h"
#include "extract/mark_table.h"
#include "extract/stages.h"

namespace reader {
namespace {

// The marks in list order, separated by "_": ，．：！？、；（）＂ then , . : ! ? 、 ; ( ).
constexpr std::string_view StoredMarks =
    "\xA3\xAC_\xA3\xAE_\xA3\xBA_\xA3\xA1_\xA3\xBF_\xA1\xA2_\xA3\xBB_\xA3\xA8_\xA3\xA9_\xA3\xA2_"
    ",_._:_!_?_\xA1\xA2_;_(_)";

// Which bytes of the text may begin a mark, sixteen bytes at a time into one word for every 64 bytes. The
// census asks in text order for the 64 bits from a line's second byte on: a page of short lines has many
// lines to a word, and most lines of such a page find no bit in their stretch.
class MarkStarts {
 public:
  MarkStarts(const MarkTable& table, std::string_view text) : table_(table), text_(text) {
    low_ = make(0);
    high_ = make(1);
  }

  // Bit j set when byte at + j begins some mark, for j = 0..63; `at` never moves back.
  std::uint64_t from(std::size_t at) {
    const std::size_t index = at / WordBytes;
    if (index != index_) {
      if (index == index_ + 1) {
        low_ = high_;
      } else {
        low_ = make(index);
      }
      high_ = make(index + 1);
      index_ = index;
    }
    const std::size_t shift = at % WordBytes;
    return shift == 0 ? low_ : (low_ >> shift) | (high_ << (WordBytes - shift));
  }

  static constexpr std::size_t WordBytes = 64;

 private:
  std::uint64_t make(std::size_t index) const {
    std::uint64_t word = 0;
    const std::size_t base = index * WordBytes;
    if (base + WordBytes <= text_.size()) {
      for (std::size_t part = 0; part < WordBytes; part += 16)
        word |= std::uint64_t{table_.startsAt(text_, base + part, 16)} << part;
    } else {
      for (std::size_t part = 0; part < WordBytes && base + part < text_.size(); part += 16) {
        const std::size_t bytes = std::min<std::size_t>(16, text_.size() - base - part);
        word |= std::uint64_t{table_.startsAt(text_, base + part, bytes)} << part;
      }
    }
    return word;
  }

  const MarkTable& table_;
  std::string_view text_;
  std::size_t index_ = 0;  // low_ is word index_, high_ the next
  std::uint64_t low_ = 0, high_ = 0;
};

// The census of the line at text offset lineOffset: the first search starts at its second byte (offset 1),
// each next one two bytes after the last hit, and hits from MarkSearchLimit on do not count. Only the
// bytes that may begin a mark are tried against the line, and a line with none is done at once. A line of
// ByteByByte bytes or fewer is tried byte by byte: for so few bytes that is quicker than taking its bits.
constexpr std::size_t ByteByByte = 8;
int censusOf(const MarkTable& table, MarkStarts& starts, std::size_t lineOffset, std::string_view line) {
  const std::size_t stop = lineOffset + std::min(line.size(), static_cast<std::size_t>(MarkSearchLimit - 1));
  int count = 0;
  if (stop - lineOffset <= ByteByByte) {
    for (std::size_t i = 1; i < stop - lineOffset; ++i) {
      if (table.marksAt(line, i) > 0) {
        ++count;
        ++i;
      }
    }
    return count;
  }
  std::size_t from = lineOffset + 1;  // a hit counts from here on
  for (std::size_t at = from; at < stop; at += MarkStarts::WordBytes) {
    std::uint64_t bits = starts.from(at);
    if (stop - at < MarkStarts::WordBytes) bits &= (std::uint64_t{1} << (stop - at)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (hit >= from && table.marksAt(line, hit - lineOffset) > 0) {
        ++count;
        from = hit + 2;
      }
    }
  }
  return count;
}

// The census of sixteen lines of fewer than 128 bytes each (no line reaches MarkSearchLimit), the first
// at text offset lineOffset: the bytes that may begin a mark are taken from the whole stretch the lines
// span, 64 at a time, and each is handed to the line that holds it. A page of short lines holds far fewer
// such bytes than lines, so the lines without one cost nothing beyond their length.
struct SixteenCensus {
  std::array<std::uint8_t, linescan::Lanes> counts{};
  std::size_t end = 0;  // where the last line ends (its CR LF follows)
};
SixteenCensus censusOfSixteen(const MarkTable& table, MarkStarts& starts, std::string_view text,
                              std::size_t lineOffset, const std::uint8_t* lengths) {
  SixteenCensus census;
  census.end = lineOffset + linescan::sumOfSixteen(lengths) + 2 * (linescan::Lanes - 1);
  std::size_t j = 0;  // the line that holds the bytes from lineBegin to lineEnd
  std::size_t lineBegin = lineOffset, lineEnd = lineOffset + lengths[0];
  std::size_t from = lineBegin + 1;  // a hit in line j counts from here on
  for (std::size_t at = lineOffset; at < census.end; at += MarkStarts::WordBytes) {
    std::uint64_t bits = starts.from(at);
    if (census.end - at < MarkStarts::WordBytes) bits &= (std::uint64_t{1} << (census.end - at)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctzll(bits));
      // A byte of a line's CR LF belongs to no line: the line after it begins beyond the byte. The hits
      // stop before the last line ends, so j stays below sixteen.
      while (hit >= lineEnd) {
        ++j;
        lineBegin = lineEnd + 2;
        lineEnd = lineBegin + lengths[j];
        from = lineBegin + 1;
      }
      if (hit >= from && table.marksAt(text.substr(lineBegin, lineEnd - lineBegin), hit - lineBegin) > 0) {
        ++census.counts[j];
        from = hit + 2;
      }
    }
  }
  return census;
}

// Whether the `length` bytes at offsets `previous` and `at` are the same (length <= 8).
bool sameShortLine(std::string_view text, std::size_t previous, std::size_t at, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    if (previous + 8 <= text.size() && at + 8 <= text.size()) {
      std::uint64_t before = 0, now = 0;
      std::memcpy(&before, text.data() + previous, 8);
      std::memcpy(&now, text.data() + at, 8);
      // The first `length` bytes are the word's low ones.
      const std::uint64_t wanted = length == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
      return ((before ^ now) & wanted) == 0;
    }
  }
  return text.substr(previous, length) == text.substr(at, length);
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
  MarkStarts starts(table, text);
  LineCounts markCounts;
  markCounts.reserve(lengths.size());
  std::size_t offset = 0;  // where line k + 1 begins
  // The last line counted one by one; none yet.
  std::size_t previousOffset = 0, previousLength = static_cast<std::size_t>(-1);
  int previousCount = 0;
  for (std::size_t k = 0; k < lengths.size();) {
    // The first search starts at a line's second byte, so a line of one byte or none counts 0: sixteen
    // such lines are counted at once. So are sixteen that repeat the line before them; others are counted
    // line by line.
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
    // Sixteen lines that each repeat the line before them: sixteen of the length of the line just before
    // (below Escape), and their text the same as the text one line earlier.
    if (lines == linescan::Lanes && previousLength < LineCounts::Escape &&
        previousOffset + previousLength + 2 == offset &&
        linescan::linesEqualTo(lengths.data() + k, static_cast<std::uint8_t>(previousLength)) ==
            linescan::AllLanes) {
      const std::size_t period = previousLength + 2;
      if (std::memcmp(text.data() + offset, text.data() + previousOffset, linescan::Lanes * period - 2) ==
          0) {
        for (std::size_t j = 0; j < linescan::Lanes; ++j) markCounts.append(previousCount);
        previousOffset = offset + (linescan::Lanes - 1) * period;
        offset += linescan::Lanes * period;
        k += linescan::Lanes;
        continue;
      }
    }
    // Sixteen lines of fewer than 128 bytes: their census taken from the stretch they span.
    if (lines == linescan::Lanes &&
        linescan::linesShorterThan(lengths.data() + k, 128) == linescan::AllLanes) {
      const SixteenCensus census = censusOfSixteen(table, starts, text, offset, lengths.data() + k);
      markCounts.appendSmall(census.counts);
      previousLength = lengths[k + linescan::Lanes - 1];
      previousOffset = census.end - previousLength;
      previousCount = census.counts.back();
      offset = census.end + 2;
      k += linescan::Lanes;
      continue;
    }
    for (const std::size_t stop = k + lines; k < stop; ++k) {
      const std::size_t length =
          lengths[k] != LineCounts::Escape ? lengths[k] : static_cast<std::size_t>(lineBytes.lengths()[k]);
      // A line's count depends on its bytes alone: a short line that repeats the one before it (a page
      // may be one line over and over) takes that line's count.
      if (!(length <= ByteByByte && length == previousLength &&
            sameShortLine(text, previousOffset, offset, length)))
        previousCount = censusOf(table, starts, offset, text.substr(offset, length));
      markCounts.append(previousCount);
      previousOffset = offset;
      previousLength = length;
      offset += length + 2;
    }
  }
  return markCounts;
}

}  // namespace reader
