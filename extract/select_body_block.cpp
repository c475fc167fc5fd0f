// Stage E: which stretch of the cleaned page is the article.
//
// Every line with fewer than two marks is a candidate. From it a backward scan looks for the block's
// start (four short lines in a row, or more than four steady long lines) and a forward scan for its end
// (four short lines in a row). The block between them is weighed; the heaviest block that has enough
// marks, no "CopyRight" and one line of real prose wins.
//
// Several values live for the whole pass, not for one candidate: longRun, previousLength, blockStart,
// blockEnd and blockSeparator. A scan that does not stop keeps the boundary an earlier candidate found,
// and once any block has had a line, every later block begins with CR LF. Real pages depend on this.
//
// Done one step at a time, every candidate re-scans the page and re-assembles its block, which grows with the
// square of the page. Here each scan's stop comes from run lengths computed once per page, and each
// block's marks, weight, "CopyRight" test and longest line from prefix sums over its lines, so the pass
// is linear. Only the winning block is assembled, once, at the end.
//
// Checked against reference::selectBodyBlock, the quadratic step-by-step version
// (tests/support/reference_select_body_block.cpp), in fast_paths_test.cpp.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "extract/byte_search.h"
#include "extract/line_scan.h"
#include "extract/mark_table.h"
#include "extract/stages.h"

namespace reader {
namespace {

constexpr int CandidateMarkLimit = 2;  // a candidate line has fewer marks than this
constexpr int ShortLine = 20;          // a line shorter than this is short
constexpr int ShortRunStop = 4;        // this many short lines in a row stop a scan
constexpr int SteadyMinimum = 9;       // a steady long line has at least this many bytes
constexpr int SteadyDrop = 7;          // and is at most this much shorter than the line before
constexpr int LongRunStop = 4;         // more steady long lines in a row than this stop a backward scan
constexpr int MarkMinimum = 6;
constexpr int LineBreakWeight = 80;     // a CR LF pair weighs as much as this many bytes
constexpr int LongestLineMinimum = 50;  // the longest line must be longer than this

const GbkText ExcludedWord("CopyRight");

using Count = std::int64_t;

// Whether a character-by-character scan that enters a line at its first byte leaves it one byte late,
// because the line ends with the first byte of a two-byte character. The scan then takes the CR of the
// following CR LF as that character's second byte, so the CR LF is neither replaced when the block is
// weighed nor split at when its longest line is measured. Well-formed text never does this.
bool endsInsideCharacter(std::string_view text, std::size_t lineOffset, std::size_t length) {
  // The scan meets the last byte below 128 (or the line's start) on a character boundary or as a second
  // byte, and either way enters the byte after it at a boundary; from there every byte begins or ends a
  // two-byte character, so the scan leaves late when an odd number of them end the line.
  return linescan::trailingHighBytes(text.data(), lineOffset, lineOffset + length) % 2 == 1;
}

using Run = std::pair<int, int>;  // lines first..last, both included

// The runs are in line order and do not overlap: the last run that begins at or before line k. The
// questions of one pass mostly move forward a line or a few at a time, so the run found last time for the
// same question (hint), and the one after it, are tried before a binary search.
std::vector<Run>::const_iterator lastRunFrom(const std::vector<Run>& runs, int k, std::size_t& hint) {
  const std::size_t n = runs.size();
  if (hint < n && runs[hint].first <= k) {
    if (hint + 1 == n || runs[hint + 1].first > k) return runs.begin() + static_cast<std::ptrdiff_t>(hint);
    if (hint + 2 == n || runs[hint + 2].first > k) return runs.begin() + static_cast<std::ptrdiff_t>(++hint);
  }
  const auto after = std::upper_bound(runs.begin(), runs.end(), k,
                                      [](int line, const Run& run) { return line < run.first; });
  if (after == runs.begin()) return runs.end();
  hint = static_cast<std::size_t>(after - runs.begin()) - 1;
  return std::prev(after);
}

// How many marks begin before each offset of the text, for the mark count of any stretch of lines: no
// mark holds a CR or LF byte (none of the nineteen does), so a mark never runs across the CR LF between
// two lines and the marks of lines a..b are the marks that begin in their stretch of the text. A running
// count is kept for every 64 bytes of the text (a page may be nothing but line breaks, so nothing is kept
// per line), and the bytes since the last kept count are counted again, sixteen at a time.
class MarkPrefix {
 public:
  MarkPrefix(std::string_view text, const MarkTable& table) : text_(text), table_(table) {}

  // The marks that begin in text offsets begin..end-1.
  Count between(std::size_t begin, std::size_t end) const {
    if (end - begin <= 2 * ChunkBytes) return table_.countFrom(text_, begin, end);
    return before(end) - before(begin);
  }

 private:
  static constexpr std::size_t ChunkBytes = 64;
  // The chunks' counts are kept from the start of their stretch of a MiB: at most as many marks as list
  // entries begin at one byte, so they fit 32 bits.
  static constexpr std::size_t SuperBytes = std::size_t{1} << 20;

  Count before(std::size_t at) const {
    // The counts are made as far as the questions reach, once: a page whose blocks are all short (a page
    // of nothing but line breaks has none at all) never pays for a pass over its text.
    while (counted_ < std::min(at + 1, text_.size())) {
      if (counted_ % SuperBytes == 0) {
        superSums_.push_back(total_);
        superBase_ = total_;
      }
      chunkSums_.push_back(static_cast<std::uint32_t>(total_ - superBase_));
      const std::size_t chunkEnd = std::min(text_.size(), counted_ + ChunkBytes);
      total_ += table_.countFrom(text_, counted_, chunkEnd);
      counted_ = chunkEnd;
    }
    if (at >= text_.size()) return total_;
    const std::size_t chunkStart = at - at % ChunkBytes;
    return superSums_[at / SuperBytes] + chunkSums_[at / ChunkBytes] +
           table_.countFrom(text_, chunkStart, at);
  }

  std::string_view text_;
  const MarkTable& table_;
  // Made on demand by before(), which the selection asks from one thread.
  mutable std::vector<std::uint32_t> chunkSums_;
  mutable std::vector<Count> superSums_;
  mutable std::size_t counted_ = 0;  // the chunks before this offset are counted
  mutable Count total_ = 0;          // the marks that begin before counted_
  mutable Count superBase_ = 0;
};

// Everything the selection asks about lines and ranges of lines, computed once in one pass over the lines.
// A page may hold as many lines as bytes, so nothing is kept per line but the line table's lengths: every
// fact is kept as runs of lines or as a list of the few lines it holds for, and looked up by binary
// search; the mark counts of stretches of lines come from MarkPrefix.
class LineFacts {
 public:
  LineFacts(const LineTable& lineBytes, const Array<ByteSeq>& marks)
      : lines_(lineBytes),
        text_(lineBytes.text()),
        count_(lineBytes.count()),
        markTable_(marks),
        markPrefix_(text_, markTable_) {
    const std::span<const std::uint8_t> lengths = lineBytes.lengths().bytes();
    const std::size_t n = lengths.size();
    int pieceFirst = 1;
    std::size_t lineOffset = 0, pieceOffset = 0;  // where line k and the piece holding it begin
    linescan::LateLineEnds lateEnds(text_);
    for (std::size_t z = 0; z < n;) {
      // Sixteen lines too short to be steady and so short, none ending inside a character, behind a
      // line that ends a piece: each is a piece of its own, far shorter than the longest-line minimum.
      // As many such sixteens as follow are taken as one run.
      const auto tinyAndWhole = [&] {
        if (n - z < linescan::Lanes ||
            linescan::linesShorterThan(lengths.data() + z, SteadyMinimum) != linescan::AllLanes)
          return false;
        const std::size_t lastEnd = lineOffset + linescan::sumOfSixteen(lengths.data() + z) + 2 * 15;
        if (!linescan::anyHighByte(text_.data(), lineOffset, lastEnd)) return true;
        // The sixteenth line is followed by a CR LF, so the late ends show whether any of them is late.
        return n - z > linescan::Lanes && !lateEnds.anyIn(lineOffset, lastEnd);
      };
      if (pieceFirst == static_cast<int>(z) + 1 && tinyAndWhole()) {
        const int first = static_cast<int>(z) + 1;
        do {
          lineOffset += linescan::sumOfSixteen(lengths.data() + z) + 2 * linescan::Lanes;
          z += linescan::Lanes;
        } while (tinyAndWhole());
        const int last = static_cast<int>(z);
        extendRun(shortRuns_, first, last);
        extendRun(tinyRuns_, first, last);
        pieceFirst = last + 1;
        pieceOffset = lineOffset;
        continue;
      }
      // Sixteen lines whose lengths, and the next line's, are all held in their bytes: the short, too
      // short and steady ones found for all sixteen at once, and only the late test and the pieces taken
      // line by line.
      if (n - z > linescan::Lanes &&
          linescan::linesShorterThan(lengths.data() + z, LineCounts::Escape) == linescan::AllLanes &&
          lengths[z + linescan::Lanes] != LineCounts::Escape) {
        const int base = static_cast<int>(z) + 1;
        const unsigned tiny = linescan::linesShorterThan(lengths.data() + z, SteadyMinimum);
        extendRuns(shortRuns_, base, linescan::linesShorterThan(lengths.data() + z, ShortLine));
        extendRuns(tinyRuns_, base, tiny);
        extendRuns(steadyRuns_, base, ~tiny & linescan::nextAtMostLonger(lengths.data() + z, SteadyDrop));
        // None of the sixteen late, none longer than the longest-line minimum, behind a line that ends a
        // piece: each is a piece of its own and none is kept.
        // A line that ends below 128 is never late; only sixteen with one that does not are looked at
        // in the text.
        const std::size_t sixteenEnd = lineOffset + linescan::sumOfSixteen(lengths.data() + z) + 2 * 15;
        const auto noneLate = [&] {
          unsigned lastBytes = 0;
          for (std::size_t j = 0, end = lineOffset; j < linescan::Lanes; ++j) {
            end += lengths[z + j];
            lastBytes |= lengths[z + j] > 0 ? static_cast<unsigned char>(text_[end - 1]) : 0;
            end += 2;
          }
          return lastBytes < 0x80 || !lateEnds.anyIn(lineOffset, sixteenEnd);
        };
        if (pieceFirst == base &&
            linescan::linesShorterThan(lengths.data() + z, LongestLineMinimum + 1) == linescan::AllLanes &&
            noneLate()) {
          lineOffset = sixteenEnd + 2;
          z += linescan::Lanes;
          pieceFirst = base + static_cast<int>(linescan::Lanes);
          pieceOffset = lineOffset;
          continue;
        }
        for (int k = base; k < base + static_cast<int>(linescan::Lanes); ++k, ++z) {
          const std::size_t length = lengths[z];
          const bool late = length > 0 &&
                            static_cast<unsigned char>(text_[lineOffset + length - 1]) >= 0x80 &&
                            endsInsideCharacter(text_, lineOffset, length);
          if (late) extendRun(lateRuns_, k, k);
          lineOffset += length + 2;
          if (!late) {  // k is not the last line
            if (lineOffset - 2 - pieceOffset > LongestLineMinimum) longPieces_.emplace_back(pieceFirst, k);
            pieceFirst = k + 1;
            pieceOffset = lineOffset;
          }
        }
        continue;
      }
      const int k = static_cast<int>(z) + 1;
      const int length = lineBytes.lengths()[z];
      const std::string_view line = text_.substr(lineOffset, static_cast<std::size_t>(length));
      const bool late = endsInsideCharacter(text_, lineOffset, line.size());
      if (late) extendRun(lateRuns_, k, k);
      // Pieces: what splitting a block at its CR LF pairs yields. A line that ends inside a character
      // runs on into the next one, CR LF included. Only pieces longer than the longest-line minimum are
      // kept; a block's first and last pieces are measured where they are cut.
      lineOffset += line.size() + 2;
      if (!late || k == count_) {
        if (lineOffset - 2 - pieceOffset > LongestLineMinimum) longPieces_.emplace_back(pieceFirst, k);
        pieceFirst = k + 1;
        pieceOffset = lineOffset;
      }
      if (length < ShortLine) extendRun(shortRuns_, k, k);
      if (length < SteadyMinimum) extendRun(tinyRuns_, k, k);
      // Line k is steady after line k+1, as a backward scan meets them.
      if (z + 1 < n && isSteady(length, lineBytes.lengths()[z + 1])) extendRun(steadyRuns_, k, k);
      ++z;
    }
    Count late = 0;
    for (const Run& run : lateRuns_) {
      lateBefore_.push_back(late);
      late += run.second - run.first + 1;
    }
    // Only runs long enough to stop a scan: four short lines, or five steady long lines.
    std::erase_if(shortRuns_, [](const Run& run) { return run.second - run.first + 1 < ShortRunStop; });
    for (const Run& run : steadyRuns_) {
      if (run.second - run.first + 1 > LongRunStop) longRuns_.push_back(run);
    }
  }

  int count() const { return count_; }
  int length(int k) const { return lines_.length(k); }
  static bool isSteady(int length, int previousLength) {
    return length >= SteadyMinimum && previousLength - length <= SteadyDrop;
  }
  // Runs of lines too short to be steady (and so short too).
  const std::vector<Run>& tinyRuns() const { return tinyRuns_; }
  // Runs of at least four short lines.
  const std::vector<Run>& shortRuns() const { return shortRuns_; }
  // How many lines in a row from line k upward (k, k+1, ...) are each steady after the line below them.
  int steadyUp(int k) const {
    const auto run = lastRunFrom(steadyRuns_, k, steadyHint_);
    return (run != steadyRuns_.end() && k <= run->second) ? run->second - k + 1 : 0;
  }
  // The highest line at or below k where a backward scan that started above it would stop: four short
  // lines from there up, or five steady long lines from there up; 0 for none.
  int lastShortStop(int k) const { return lastStop(shortRuns_, shortHint_, k, ShortRunStop); }
  int lastLongStop(int k) const { return lastStop(longRuns_, longHint_, k, LongRunStop + 1); }
  // The lowest line at or above k that ends four short lines in a row: where a forward scan stops; N + 1
  // for none.
  // The candidates ask in line order, so the first run that reaches line k is looked for from the one
  // found last time.
  int nextForwardStop(int k) const {
    const auto reaches = [](const Run& r, int line) { return r.second < line; };
    if (forwardHint_ > 0 && shortRuns_[forwardHint_ - 1].second >= k) {  // asked about an earlier line
      forwardHint_ = static_cast<std::size_t>(
          std::lower_bound(shortRuns_.begin(), shortRuns_.end(), k, reaches) - shortRuns_.begin());
    }
    while (forwardHint_ < shortRuns_.size() && shortRuns_[forwardHint_].second < k) ++forwardHint_;
    if (forwardHint_ == shortRuns_.size()) return count_ + 1;
    return std::max(k, shortRuns_[forwardHint_].first + ShortRunStop - 1);
  }

  // Lines a..b (a <= b) joined with CR LF: where they begin and end in the text.
  std::size_t begin(int a) const { return lines_.offset(a); }
  std::size_t end(int b) const { return lines_.offset(b) + static_cast<std::size_t>(length(b)); }
  Count spanLength(int a, int b) const { return static_cast<Count>(end(b) - begin(a)); }
  // The marks of the lines that span text offsets begin..end-1.
  Count marks(std::size_t begin, std::size_t end) const { return markPrefix_.between(begin, end); }
  bool hasExcludedWord(int a, int b) const {
    findExcludedWordBefore(end(b));
    const auto found = std::lower_bound(copyrightLines_.begin(), copyrightLines_.end(), a);
    return found != copyrightLines_.end() && *found <= b;
  }
  // How many of the CR LF pairs between lines a..b a character scan meets whole.
  Count wholeSeparators(int a, int b) const { return Count{b - a} - (lateBefore(b) - lateBefore(a)); }

  // Whether a piece of lines a..b split at CR LF is longer than the longest-line minimum.
  bool hasLongPiece(int a, int b) const {
    const int firstEnd = pieceLast(a);
    if (firstEnd >= b) return spanLength(a, b) > LongestLineMinimum;
    const int lastStart = pieceFirst(b);
    if (spanLength(a, firstEnd) > LongestLineMinimum || spanLength(lastStart, b) > LongestLineMinimum)
      return true;
    // A whole piece strictly between the two.
    const auto inside = std::upper_bound(longPieces_.begin(), longPieces_.end(), firstEnd,
                                         [](int line, const Run& piece) { return line < piece.first; });
    return inside != longPieces_.end() && inside->second < lastStart;
  }

 private:
  // The lines that hold the word as a character scan finds it, found as far as text offset `limit` (a line
  // end) when a block first reaches that far. The word holds no CR or LF byte, so every byte-wise find of
  // it lies within one line; that line's character scan decides.
  void findExcludedWordBefore(std::size_t limit) const {
    if (limit <= searchedTo_) return;
    const std::string_view text = text_.substr(0, limit);
    for (std::size_t hit = excludedWord_.find(text, searchedTo_); hit != bytesearch::npos;) {
      const int k = lines_.lineAt(hit);
      const std::size_t lineBegin = lines_.offset(k);
      const std::string_view line = text_.substr(lineBegin, static_cast<std::size_t>(length(k)));
      if (findText(GbkText(line), ExcludedWord, std::nullopt, true) != -1) copyrightLines_.push_back(k);
      hit = excludedWord_.find(text, lineBegin + line.size());
    }
    searchedTo_ = limit;
  }

  // The lines base + j for every bit j of mask, each run of set bits at once.
  static void extendRuns(std::vector<Run>& runs, int base, unsigned mask) {
    mask &= linescan::AllLanes;
    while (mask != 0) {
      const int first = __builtin_ctz(mask);
      const int ones = __builtin_ctz(~(mask >> first));
      extendRun(runs, base + first, base + first + ones - 1);
      mask &= ~((((1u << ones) - 1)) << first);
    }
  }
  static void extendRun(std::vector<Run>& runs, int first, int last) {
    if (!runs.empty() && runs.back().second == first - 1) {
      runs.back().second = last;
    } else {
      runs.emplace_back(first, last);
    }
  }
  // A run of at least `minimum` lines stops a backward scan at each of its lines but the top minimum-1.
  static int lastStop(const std::vector<Run>& runs, std::size_t& hint, int k, int minimum) {
    if (k < 1) return 0;
    auto run = lastRunFrom(runs, k, hint);
    if (run == runs.end()) return 0;
    const int highest = std::min(k, run->second - (minimum - 1));
    if (highest >= run->first) return highest;
    if (run == runs.begin()) return 0;
    return std::prev(run)->second - (minimum - 1);
  }
  // Lines before line k that end inside a character.
  Count lateBefore(int k) const {
    const auto run = lastRunFrom(lateRuns_, k - 1, lateHint_);
    if (run == lateRuns_.end()) return 0;
    return lateBefore_[static_cast<std::size_t>(run - lateRuns_.begin())] +
           (std::min(run->second, k - 1) - run->first + 1);
  }
  // The last line of the piece that holds line a, and the first line of the piece that holds line b.
  int pieceLast(int a) const {
    const auto run = lastRunFrom(lateRuns_, a, lateHint_);
    return (run != lateRuns_.end() && a <= run->second) ? std::min(run->second + 1, count_) : a;
  }
  int pieceFirst(int b) const {
    const auto run = lastRunFrom(lateRuns_, b - 1, lateHint_);
    return (run != lateRuns_.end() && b - 1 <= run->second) ? run->first : b;
  }

  const LineTable& lines_;
  std::string_view text_;
  int count_;
  MarkTable markTable_;
  MarkPrefix markPrefix_;
  const bytesearch::FoldedLiteral excludedWord_{ExcludedWord.view()};
  // Found on demand by hasExcludedWord, which the selection asks from one thread.
  mutable std::vector<int> copyrightLines_;
  mutable std::size_t searchedTo_ = 0;
  std::vector<Run> lateRuns_, shortRuns_, tinyRuns_, steadyRuns_, longRuns_, longPieces_;
  std::vector<Count> lateBefore_;  // per late run: the late lines before it
  // Where the last questions about each kind of run were answered (lastRunFrom), from one thread.
  mutable std::size_t steadyHint_ = 0, shortHint_ = 0, longHint_ = 0, lateHint_ = 0, forwardHint_ = 0;
};

// The offset of a line in the text found from the line asked for last: the blocks of successive
// candidates mostly begin and end where the last ones did, or a few lines on.
class OffsetCursor {
 public:
  explicit OffsetCursor(const LineTable& lines) : lines_(lines) {}
  std::size_t offset(int k) {
    if (index_ == 0 || k < index_ - MaxWalk || k > index_ + MaxWalk) {
      index_ = k;
      offset_ = lines_.offset(k);
      return offset_;
    }
    const LineCounts& lengths = lines_.lengths();
    for (; index_ < k; ++index_)
      offset_ += static_cast<std::size_t>(lengths[static_cast<std::size_t>(index_ - 1)]) + 2;
    while (index_ > k) {
      --index_;
      offset_ -= static_cast<std::size_t>(lengths[static_cast<std::size_t>(index_ - 1)]) + 2;
    }
    return offset_;
  }

 private:
  static constexpr int MaxWalk = 8;  // further, the line table's kept positions are quicker
  const LineTable& lines_;
  int index_ = 0;  // none asked yet
  std::size_t offset_ = 0;
};

// What a backward scan leaves for the rest of the pass: the three pass-lifetime values it writes.
struct BackwardScan {
  int blockStart = 0;  // the stopping line + 2; as it was when the scan does not stop
  Count longRun = 0;
  int previousLength = 0;
};

// The backward scan from candidate line c, given the values the scans before it left. The step-by-step
// scan examines lines c, c-1, ..., 1 one at a time: a line of fewer than 20 bytes adds to shortRun, and a
// steady long line (at least 9 bytes, at most 7 shorter than the line examined before it) adds to longRun;
// it stops at the first line where longRun passes 4 or shortRun reaches 4. Here that line is found from
// the runs LineFacts keeps, and the values are those the loop would hold when it stops there.
BackwardScan scanBackward(const LineFacts& lines, int c, const BackwardScan& carried) {
  // The candidate line is the one line judged against the carried previousLength, and its longRun goes on
  // from the carried longRun (left at 5 or more by a scan that stopped by the longRun rule). Every line
  // below it is judged against the line above it, which LineFacts::steadyUp has counted once per page.
  const bool candidateSteady = LineFacts::isSteady(lines.length(c), carried.previousLength);
  const Count candidateLongRun = candidateSteady ? carried.longRun + 1 : 0;
  // longRun just after the loop has examined line k (k <= c): the steady lines from k up, plus the
  // candidate's own longRun when that run reaches all the way up to the candidate.
  const auto longRunAt = [&](int k) -> Count {
    if (k == c) return candidateLongRun;
    const int run = std::min(lines.steadyUp(k), c - k);
    return (run == c - k) ? candidateLongRun + run : run;
  };

  // Where the longRun rule stops the loop, 0 for nowhere. Three ways, the highest line first:
  int longStop = 0;
  if (candidateLongRun > LongRunStop) {
    // 1. At the candidate itself: the carried run was already at the limit.
    longStop = c;
  } else {
    if (candidateSteady) {
      // 2. In the run the candidate continues: it passes the limit after LongRunStop - candidateLongRun
      //    + 1 more lines, if every one of them is steady.
      const int k = c - static_cast<int>(LongRunStop - candidateLongRun + 1);
      if (k >= 1 && longRunAt(k) > LongRunStop) longStop = k;
    }
    // 3. In a run that starts afresh below the candidate: five steady lines in a row, the lowest of them
    //    at least LongRunStop + 1 lines below the candidate (nearer, such a run would reach up to the
    //    candidate line, whose longRun is case 2's).
    if (longStop == 0) longStop = lines.lastLongStop(c - (LongRunStop + 1));
  }
  // Where the shortRun rule stops it: the first line met that ends four short lines in a row, counted from
  // the candidate down, so at least ShortRunStop - 1 lines below the candidate; 0 for nowhere.
  const int shortStop = lines.lastShortStop(c - (ShortRunStop - 1));

  // The loop meets the higher of the two stops first.
  const int stop = std::max(longStop, shortStop);
  BackwardScan left = carried;
  if (stop == 0) {
    // No stop: the loop ran out after line 1, blockStart stays as it was.
    left.longRun = longRunAt(1);
    left.previousLength = lines.length(1);
    return left;
  }
  left.blockStart = stop + 2;
  left.longRun = longRunAt(stop);
  if (stop == longStop) {
    // The longRun rule stops the loop before previousLength takes the stopping line's length, so it keeps
    // the length of the line examined before: the line above, or the carried value when the stop is the
    // candidate itself. When both rules would stop at one line, this one comes first.
    left.previousLength = (stop == c) ? carried.previousLength : lines.length(stop + 1);
  } else {
    // The shortRun rule is tested after previousLength has taken the stopping line's length.
    left.previousLength = lines.length(stop);
  }
  return left;
}

}  // namespace

BlockChoice selectBodyBlock(const LineTable& lineBytes, const LineCounts& markCounts,
                            const Array<ByteSeq>& marks) {
  // One count per line: a count without a line, or a line without a count, is a fault of the caller.
  if (markCounts.count() != lineBytes.count()) {
    checkArrayIndex(std::max(markCounts.count(), lineBytes.count()),
                    std::min(markCounts.count(), lineBytes.count()));
  }
  const LineFacts lines(lineBytes, marks);
  const int lineCount = markCounts.count();

  // The pass-lifetime values.
  Count longRun = 0;
  int previousLength = 0;
  int blockStart = 0;
  int blockEnd = 0;
  bool separatorIsCrLf = false;  // blockSeparator: empty until a block has had a line, then CR LF

  Count bestWeight = 0;
  int bestFirst = 0, bestLast = 0;
  bool bestHasLeadingSeparator = false;

  OffsetCursor firstOffset(lineBytes), lastOffset(lineBytes);
  std::size_t markedBegin = 0, markedEnd = 0;  // the stretch blockMarks was counted for
  Count blockMarks = 0;
  const std::span<const std::uint8_t> counts = markCounts.bytes();  // Escape stands for 255 or more
  const std::vector<Run>& tinyRuns = lines.tinyRuns();
  auto tinyRun = tinyRuns.begin();  // the first run that reaches at least four lines past the candidate
  const std::vector<Run>& shortRuns = lines.shortRuns();
  auto shortRun = shortRuns.begin();   // the same among the runs of four short lines or more
  auto searchedRun = shortRuns.end();  // a run found to hold no candidate the pass could go on at
  const auto isCandidate = [&](int k) {
    return counts[static_cast<std::size_t>(k - 1)] < CandidateMarkLimit;
  };
  // The last candidate in c+1..lastLine that is not steady after the length four lines below the candidate
  // before it, that one being c or later; line 0 for none.
  struct FreshCandidate {
    int line = 0;
    int before = 0;  // the candidate before it
  };
  const auto lastFreshCandidate = [&](int c, int lastLine) {
    int k = lastLine;
    while (k > c && !isCandidate(k)) --k;
    while (k > c) {
      int before = k - 1;
      while (!isCandidate(before)) --before;  // stops at c at the latest
      if (!LineFacts::isSteady(lines.length(k), lines.length(before + ShortRunStop)))
        return FreshCandidate{k, before};
      k = before;
    }
    return FreshCandidate{};
  };
  for (int candidateLine = 1; candidateLine <= lineCount; ++candidateLine) {
    if (!isCandidate(candidateLine)) continue;
    const int c = candidateLine;

    // A candidate amid lines too short to be steady, with three of them above it and four below, needs
    // nothing carried in: its backward scan stops three lines up (four short lines), no line it meets can
    // continue a long run, and its forward scan stops four lines down. Its block is its own line, far
    // shorter than the longest-line minimum, so it never wins, and what it leaves is the same for every
    // such candidate but for its line number. A page of nothing but line breaks is one such stretch:
    // only its last candidate is taken.
    while (tinyRun != tinyRuns.end() && tinyRun->second < c + ShortRunStop) ++tinyRun;
    if (tinyRun != tinyRuns.end() && tinyRun->first <= c - (ShortRunStop - 1)) {
      int lastCandidate = tinyRun->second - ShortRunStop;
      while (counts[static_cast<std::size_t>(lastCandidate - 1)] >= CandidateMarkLimit) --lastCandidate;
      blockStart = lastCandidate - (ShortRunStop - 1) + 2;
      blockEnd = lastCandidate;
      longRun = 0;
      previousLength = lines.length(lastCandidate + ShortRunStop);
      separatorIsCrLf = true;
      candidateLine = tinyRun->second - ShortRunStop;
      continue;
    }

    // No block has ended yet and no forward scan from here on will stop: every block from here on ends
    // before line 1, and none has a line. A page without four short lines in a row is such a page.
    if (blockEnd == 0 && lines.nextForwardStop(c + ShortRunStop) > lineCount) break;

    // Backward scan.
    const BackwardScan scan = scanBackward(lines, c, BackwardScan{blockStart, longRun, previousLength});
    blockStart = scan.blockStart;
    longRun = scan.longRun;
    previousLength = scan.previousLength;
    if (blockStart == 0) blockStart = 1;

    // A candidate amid short lines, with three of them above it and four below: the backward scan stops
    // no higher than three lines up and the forward scan four lines down, so its block is at most its own
    // line, shorter than the longest-line minimum. Only what it leaves for the next candidates is taken.
    while (shortRun != shortRuns.end() && shortRun->second < c + ShortRunStop) ++shortRun;
    if (shortRun != shortRuns.end() && shortRun->first <= c - (ShortRunStop - 1)) {
      blockEnd = c;
      previousLength = lines.length(c + ShortRunStop);
      if (blockStart + 1 <= c) separatorIsCrLf = true;
      // Each later candidate amid the same run is handed previousLength (the length four lines below the
      // candidate before it) and longRun; blockStart it never reads, as its backward scan stops within
      // three lines. One that is not steady after the previousLength it is handed continues no long run,
      // so what it leaves depends on its lines alone. The pass goes on at the last such candidate of the
      // run, handed the previousLength and blockEnd the candidate before it would leave: the candidates
      // skipped would make no block, and the one the pass goes on at sets blockSeparator itself. A run
      // that holds no such candidate is looked through once.
      if (shortRun != searchedRun) {
        const FreshCandidate resume = lastFreshCandidate(c, shortRun->second - ShortRunStop);
        if (resume.line == 0) {
          searchedRun = shortRun;
        } else {
          blockEnd = resume.before;
          previousLength = lines.length(resume.before + ShortRunStop);
          candidateLine = resume.line - 1;
        }
      }
      continue;
    }

    // Forward scan.
    if (c < lineCount) {
      const int stopLine = lines.nextForwardStop(c + ShortRunStop);
      if (stopLine <= lineCount) {
        blockEnd = stopLine - ShortRunStop;
        previousLength = lines.length(stopLine);
      } else {
        previousLength = lines.length(lineCount);
      }
    }

    // The block: lines blockStart+1 .. blockEnd, behind blockSeparator.
    const int first = blockStart + 1;
    const int last = blockEnd;
    if (last < first) continue;  // no lines, no marks
    const bool leadingSeparator = separatorIsCrLf;
    separatorIsCrLf = true;

    const std::size_t begin = firstOffset.offset(first);
    const std::size_t end = lastOffset.offset(last) + static_cast<std::size_t>(lines.length(last));
    // Every test below is a pure filter, so the cheapest goes first: a block no longer than the longest-line
    // minimum has no line longer than it. Amid short lines most candidates' blocks are their own line.
    if ((leadingSeparator ? 2 : 0) + static_cast<Count>(end - begin) <= LongestLineMinimum) continue;
    if (begin != markedBegin || end != markedEnd) {  // successive candidates often weigh the same block
      blockMarks = lines.marks(begin, end);
      markedBegin = begin;
      markedEnd = end;
    }
    if (blockMarks < MarkMinimum) continue;
    const Count separators = (leadingSeparator ? 1 : 0) + lines.wholeSeparators(first, last);
    const Count blockWeight =
        (leadingSeparator ? 2 : 0) + static_cast<Count>(end - begin) + (LineBreakWeight - 2) * separators;
    if (blockWeight <= bestWeight) continue;
    if (lines.hasExcludedWord(first, last)) continue;
    if (!lines.hasLongPiece(first, last)) continue;

    bestWeight = blockWeight;
    bestFirst = first;
    bestLast = last;
    bestHasLeadingSeparator = leadingSeparator;
  }

  BlockChoice choice;
  choice.bestWeight = bestWeight;
  if (bestWeight > 0) {
    // The lines joined with CR LF stand in the text as they are.
    const std::string_view lines = lineBytes.span(bestFirst, bestLast);
    std::string block;
    block.reserve(lines.size() + 2);
    if (bestHasLeadingSeparator) block += "\r\n";
    block += lines;
    choice.bestBlock = GbkText(std::move(block));
  }
  return choice;
}

}  // namespace reader
