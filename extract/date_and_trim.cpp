// Stage F: the date near the top of the block, and the body without its date line, trailer and blank
// edges.
// Checked against reference::findDate, firstMatch of DatePattern, and reference::trimBody, one
// findTextReverse per marker (tests/support/reference_date_and_trim.cpp), in fast_paths_test.cpp.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/byte_search.h"
#include "extract/stages.h"

namespace reader {
namespace {

constexpr int DateWindow = 500;      // a date in the block counts only when it begins before this byte
constexpr int TrailerWindow = 5000;  // a trailer marker counts only this close to the end

// Searched in this order; the first that occurs anywhere decides, not the nearest to the end.
const std::array<GbkText, 9> TrailerMarkers = {
    GbkText("\xC0\xB4\xD4\xB4\xA3\xBA"),  // 来源：
    GbkText("\xB1\xE0\xBC\xAD\xA3\xBA"),  // 编辑：
    GbkText("\xB1\xE0\xBC\xAD:"),         // 编辑:
    GbkText("\xC0\xB4\xD4\xB4:"),         // 来源:
    GbkText("\xCF\xC2\xD2\xBB\xD2\xB3"),  // 下一页
    GbkText("\xC9\xCF\xD2\xBB\xC6\xAA"),  // 上一篇
    GbkText("\xCF\xC2\xD2\xBB\xC6\xAA"),  // 下一篇
    GbkText("\xC9\xCF\xD2\xBB\xD2\xB3"),  // 上一页
    GbkText("\xB5\xDA"
            "1\xD2\xB3"),  // 第1页
};
// The sentence marks a trailer is cut at, in this order: 。 （ ( .
const std::array<GbkText, 4> CutMarks = {GbkText("\xA1\xA3"), GbkText("\xA3\xA8"), GbkText("("),
                                         GbkText(".")};
const GbkText BodyIndent("    ");
const GbkText CrLf("\r\n");

bool isDigit(std::string_view text, std::size_t i) {
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// How many bytes the separator at i takes: one of - / , . or the two bytes of the given character.
std::size_t separatorAt(std::string_view text, std::size_t i, std::string_view character) {
  if (i >= text.size()) return 0;
  const char c = text[i];
  if (c == '-' || c == '/' || c == ',' || c == '.') return 1;
  return text.substr(i, 2) == character ? 2 : 0;
}

// Whether a scan stepping over characters from the start of the text (every byte above 127 beginning a
// two-byte character) stops at a position, asked for positions in increasing order. A byte below 128
// always ends a character, so only the run of bytes above 127 right before the position decides: an even
// run ends at a character's start. A run that reaches back to the position asked about before takes up
// that one's answer.
class CharacterStarts {
 public:
  explicit CharacterStarts(std::string_view text) : text_(text) {}
  bool at(std::size_t position) {
    std::size_t begin = position;  // the run of bytes above 127 is [begin, position)
    for (std::uint64_t word; begin >= known_ + 8; begin -= 8) {
      std::memcpy(&word, text_.data() + begin - 8, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0x8080808080808080ULL) break;
    }
    while (begin > known_ && static_cast<unsigned char>(text_[begin - 1]) >= 0x80) --begin;
    const bool even = (position - begin) % 2 == 0;
    const bool starts = begin == known_ ? knownStarts_ == even : even;
    known_ = position;
    knownStarts_ = starts;
    return starts;
  }

 private:
  std::string_view text_;
  std::size_t known_ = 0;
  bool knownStarts_ = true;  // the text's first byte starts a character
};

// findTextReverse of the markers in their order, until one occurs: its last position at a character's
// start, or -1 when none occurs. Each marker is looked for on the bytes and each place it is found is
// then asked whether the character scan would stop there.
int lastTrailerPosition(const GbkText& body) {
  const std::string_view text = body.view();
  for (const GbkText& marker : TrailerMarkers) {
    const bytesearch::FoldedLiteral literal(marker.view());  // no marker holds an ASCII letter to fold
    CharacterStarts starts(text);
    int last = -1;
    for (std::size_t at = literal.find(text, 0); at != bytesearch::npos; at = literal.find(text, at + 1)) {
      if (starts.at(at)) last = static_cast<int>(at + 1);
    }
    if (last != -1) return last;
  }
  return -1;
}

// A line is blank when removing its spaces leaves nothing: when every byte is a space (a byte that is not
// stays, whether or not a space follows it inside a character).
bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// Found on the bytes: every byte of a date is ASCII or one of the two characters 年 and 月, and none of
// them can hide inside a two-byte character (a "2" or a digit is never a second byte, and each part
// follows an ASCII byte), so the first "20" that starts a date is where the pattern's first match starts.
// The month and the day take two digits when they can, as the pattern's greedy repeats do.
GbkText findDate(const GbkText& text) {
  constexpr std::string_view Year = "\xC4\xEA", Month = "\xD4\xC2";  // 年, 月
  const std::string_view t = text.view();
  // A page of figures holds a "2" every few bytes: the two-byte search lets far fewer through than memchr.
  const bytesearch::FoldedLiteral century("20");
  for (std::size_t start = century.find(t, 0); start != bytesearch::npos;
       start = century.find(t, start + 1)) {
    std::size_t i = start + 2;
    if (!isDigit(t, i) || !isDigit(t, i + 1)) continue;
    i += 2;
    const std::size_t first = separatorAt(t, i, Year);
    if (first == 0) continue;
    i += first;
    if (!isDigit(t, i)) continue;
    std::size_t second = 0;
    if (isDigit(t, i + 1) && (second = separatorAt(t, i + 2, Month)) != 0) {
      i += 2;
    } else if ((second = separatorAt(t, i + 1, Month)) != 0) {
      i += 1;
    } else {
      continue;
    }
    i += second;
    if (!isDigit(t, i)) continue;
    const std::size_t end = isDigit(t, i + 1) ? i + 2 : i + 1;
    return GbkText(t.substr(start, end - start));
  }
  return GbkText();
}

DatedBlock extractDate(GbkText block, const GbkText& pageText) {
  DatedBlock dated{GbkText(), std::move(block)};
  const GbkText& bestBlock = dated.bestBlock;
  GbkText dateText = findDate(bestBlock);
  const int datePosition = findText(bestBlock, dateText, std::nullopt, false);
  if (!dateText.empty() && datePosition < DateWindow) {
    dated.time = dateText;
    if (datePosition != -1) {
      // Everything up to the end of the date's line goes: the headline above it too.
      const int lineEnd = findText(bestBlock, CrLf, datePosition, false);
      if (lineEnd != -1) {
        // rightText(bestBlock, textLength(bestBlock) - lineEnd - 1), taken from the block itself rather
        // than copied out of it: a block may be nearly the whole page.
        const auto kept = static_cast<std::size_t>(std::max(textLength(bestBlock) - lineEnd - 1, 0));
        std::string bytes = std::move(dated.bestBlock).release();
        bytes.erase(0, bytes.size() - std::min(kept, bytes.size()));
        dated.bestBlock = GbkText(std::move(bytes));
      }
    }
  } else if (dateText.empty()) {
    dated.time = findDate(pageText);
  }
  return dated;
}

GbkText trimBody(const GbkText& body) {
  std::string_view trimmed = body.view();
  const int trailerPosition = lastTrailerPosition(body);
  if (trailerPosition != -1 && textLength(body) - trailerPosition < TrailerWindow) {
    for (const GbkText& mark : CutMarks) {
      const int cutPosition = findTextReverse(body, mark, trailerPosition, false);
      if (cutPosition != -1) {
        trimmed = trimmed.substr(0, static_cast<std::size_t>(cutPosition + textLength(mark) - 1));
        break;
      }
    }
  }

  // The lines as splitText makes them (CR LF found a character at a time), without building them: the
  // body keeps its lines from the first that is not blank to the last, which stand in the text as they are.
  std::size_t keptBegin = std::string_view::npos, keptEnd = 0;
  const auto line = [&](std::size_t begin, std::size_t end) {
    if (isBlankLine(trimmed.substr(begin, end - begin))) return;
    if (keptBegin == std::string_view::npos) keptBegin = begin;
    keptEnd = end;
  };
  CharacterStarts starts(trimmed);
  std::size_t lineStart = 0;
  for (std::size_t cr = trimmed.find('\r'); cr != std::string_view::npos && cr + 2 <= trimmed.size();
       cr = trimmed.find('\r', cr + 1)) {
    if (trimmed[cr + 1] != '\n' || !starts.at(cr)) continue;  // a CR inside a character is no break
    line(lineStart, cr);
    lineStart = cr + 2;
  }
  if (lineStart < trimmed.size()) line(lineStart, trimmed.size());

  std::string rebuilt(BodyIndent.view());
  if (keptBegin != std::string_view::npos) rebuilt.append(trimmed.substr(keptBegin, keptEnd - keptBegin));
  return GbkText(std::move(rebuilt));
}

}  // namespace reader
