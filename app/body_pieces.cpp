#include "app/body_pieces.h"

#include <algorithm>
#include <cstring>

namespace reader {
namespace {

// Two-byte marks as code page 936 writes them, first byte then second.
constexpr unsigned mark(unsigned char first, unsigned char second) {
  return (unsigned{first} << 8) | second;
}

// After these a sentence has ended: the best place for a paragraph break that the body did not have.
bool endsSentence(unsigned character) {
  switch (character) {
    case mark(0xA1, 0xA3):  // 。
    case mark(0xA3, 0xA1):  // ！
    case mark(0xA3, 0xBF):  // ？
    case mark(0xA3, 0xBB):  // ；
    case mark(0xA1, 0xAD):  // …
      return true;
    default:
      return false;
  }
}

// Closing quotes and brackets stay with the sentence end before them.
bool closesQuote(unsigned character) {
  switch (character) {
    case mark(0xA1, 0xB1):  // ”
    case mark(0xA1, 0xAF):  // ’
    case mark(0xA3, 0xA9):  // ）
    case mark(0xA1, 0xB9):  // 」
    case mark(0xA1, 0xBB):  // 』
    case mark(0xA1, 0xB7):  // 》
    case mark(0xA1, 0xBF):  // 】
      return true;
    default:
      return false;
  }
}

// After these a clause has ended: the next best place.
bool endsClause(unsigned character) {
  switch (character) {
    case mark(0xA3, 0xAC):  // ，
    case mark(0xA1, 0xA2):  // 、
    case mark(0xA3, 0xBA):  // ：
    case ' ':
    case ',':
      return true;
    default:
      return false;
  }
}

// Where to cut the line that runs on from `from` (a character boundary) past `limit`: the last character
// boundary in (from, limit] after a sentence end, else after a clause end, each only in the second half
// of the stretch so that no paragraph comes out short; else the last boundary at all.
std::size_t cutBefore(std::string_view body, std::size_t from, std::size_t limit) {
  const std::size_t half = from + (limit - from) / 2;
  std::size_t afterSentence = 0, afterClause = 0, last = from;
  for (std::size_t at = from; at < limit;) {
    const std::size_t bytes = gbkCharacterBytes(body, at);
    if (at + bytes > limit) break;
    const unsigned character =
        bytes == 2 ? mark(static_cast<unsigned char>(body[at]), static_cast<unsigned char>(body[at + 1]))
                   : static_cast<unsigned char>(body[at]);
    const bool closesAfterSentence = afterSentence == at && closesQuote(character);
    at += bytes;
    last = at;
    if (endsSentence(character) || closesAfterSentence) {
      afterSentence = at;
    } else if (endsClause(character)) {
      afterClause = at;
    }
  }
  if (afterSentence > half) return afterSentence;
  if (afterClause > half) return afterClause;
  // A stretch holds at least one character whole: the limit is more than two bytes past `from`.
  return last;
}

// The next CR or LF at or after `from` (body.size() when there is none), remembering the next of each so
// that every byte of the body is searched once.
class BreakFinder {
 public:
  explicit BreakFinder(std::string_view body) : body_(body), nextCr_(find('\r', 0)), nextLf_(find('\n', 0)) {}

  std::size_t next(std::size_t from) {
    if (nextCr_ < from) nextCr_ = find('\r', from);
    if (nextLf_ < from) nextLf_ = find('\n', from);
    return std::min(nextCr_, nextLf_);
  }

 private:
  std::size_t find(char byte, std::size_t from) const {
    if (from >= body_.size()) return body_.size();
    const void* found = std::memchr(body_.data() + from, byte, body_.size() - from);
    return found == nullptr ? body_.size()
                            : static_cast<std::size_t>(static_cast<const char*>(found) - body_.data());
  }

  std::string_view body_;
  std::size_t nextCr_, nextLf_;  // found at or after an earlier `from`
};

}  // namespace

std::size_t gbkCharacterBytes(std::string_view body, std::size_t at) {
  const auto first = static_cast<unsigned char>(body[at]);
  if (first < 0x81 || first == 0xFF || at + 1 >= body.size()) return 1;
  const auto second = static_cast<unsigned char>(body[at + 1]);
  return (second >= 0x40 && second != 0x7F && second != 0xFF) ? 2 : 1;
}

std::vector<BodyPiece> bodyPieces(std::string_view body, const BodyLimits& limits) {
  const std::size_t paragraphBytes = std::max<std::size_t>(limits.paragraphBytes, 2);
  // CR and LF are never the second byte of a character, so a byte search finds every break, and the
  // byte after a break is always the start of a character.
  const auto lineAfter = [body](std::size_t lineEnd) {
    if (lineEnd == body.size()) return lineEnd;
    return lineEnd +
           ((body[lineEnd] == '\r' && lineEnd + 1 < body.size() && body[lineEnd + 1] == '\n') ? 2 : 1);
  };

  std::size_t lines = 1;
  BreakFinder counter(body);
  for (std::size_t at = counter.next(0); at < body.size(); at = counter.next(lineAfter(at))) ++lines;
  const bool packed = lines > limits.paragraphs;
  const std::size_t gatherBytes = packed ? paragraphBytes : limits.pieceBytes;

  std::vector<BodyPiece> pieces;
  BreakFinder breaks(body);
  std::size_t gathered = 0;  // the whole lines from here up to the present line wait to be handed over
  for (std::size_t line = 0; line < body.size();) {
    const std::size_t lineEnd = breaks.next(line);
    const std::size_t next = lineAfter(lineEnd);
    if (lineEnd - line > paragraphBytes) {
      if (line > gathered) pieces.push_back({body.substr(gathered, line - gathered), false, packed});
      std::size_t stretch = line;
      bool first = true;
      while (lineEnd - stretch > paragraphBytes) {
        const std::size_t cut = cutBefore(body, stretch, stretch + paragraphBytes);
        pieces.push_back({body.substr(stretch, cut - stretch), !first, false});
        first = false;
        stretch = cut;
      }
      pieces.push_back({body.substr(stretch, next - stretch), true, false});
      gathered = next;
    } else if (lineEnd - gathered > gatherBytes && line > gathered) {
      pieces.push_back({body.substr(gathered, line - gathered), false, packed});
      gathered = line;
    }
    line = next;
  }
  if (gathered < body.size()) pieces.push_back({body.substr(gathered), false, packed});
  return pieces;
}

}  // namespace reader
