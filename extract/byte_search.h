// Byte searches the stages share: literals found without regard to ASCII case, as the patterns read them.
#pragma once

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"

namespace reader::bytesearch {

inline constexpr std::size_t npos = std::string_view::npos;

using ascii::toLower;

inline bool startsWithFolded(std::string_view text, std::size_t at, std::string_view literal) {
  if (at > text.size() || text.size() - at < literal.size()) return false;
  if (literal.empty()) return true;
  // Most candidates differ at once: the last byte is the cheapest early test ("<!--" against "<div").
  if (toLower(text[at + literal.size() - 1]) != toLower(literal.back())) return false;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (toLower(text[at + i]) != toLower(literal[i])) return false;
  }
  return true;
}

// A literal to be found without regard to ASCII case, prepared once for many searches. While its anchor,
// the first byte that has no case ("<" of "<div", "-" of "utf-8"), is rare, memchr goes from one to the
// next. Markup is dense with "<" (one byte in twenty on a typical page), and there testing one byte would
// stop at every tag: two bytes are tested for sixteen window positions at a time, the anchor and the last
// letter, case folded ("v" of "<div"), or the last byte. Either way the full comparison settles each
// candidate.
class FoldedLiteral {
 public:
  explicit FoldedLiteral(std::string_view literal) : literal_(literal) {
    const std::size_t m = literal.size();
    while (anchor_ < m && isLetter(toLower(literal[anchor_]))) ++anchor_;
    if (anchor_ == m) anchor_ = 0;  // letters only: the first letter, folded, anchors
    // The probe: the last letter other than the anchor, or failing one the last byte ("-->" is probed
    // at ">": in a run of "<!--<!--" every "-" is followed by another).
    probe_ = m - 1;
    for (std::size_t i = 0; i < m; ++i) {
      if (i != anchor_ && isLetter(toLower(literal[i]))) probe_ = i;
    }
  }

  // The first occurrence at or after from, or npos.
  std::size_t find(std::string_view text, std::size_t from) const {
    const std::size_t m = literal_.size();
    if (m == 0) return from <= text.size() ? from : npos;
    if (from > text.size() || text.size() - from < m) return npos;
    const std::size_t lastStart = text.size() - m;  // the last window that fits
    // Matches often come back to back ("<br><br>"): the first window is tried on its own.
    if (startsWithFolded(text, from, literal_)) return from;
    std::size_t at = from + 1;
    // Where the anchor is rare (a script of half a megabyte holds few "<"), the library's memchr goes
    // fastest from one to the next; once they crowd (a tag every twenty bytes), the two-byte test below
    // lets far fewer through.
    if (!isLetter(toLower(literal_[anchor_]))) {
      for (std::size_t misses = 0; at <= lastStart;) {
        const void* hit = std::memchr(text.data() + at + anchor_, literal_[anchor_], lastStart - at + 1);
        if (hit == nullptr) return npos;
        const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) - anchor_;
        if (startsWithFolded(text, start, literal_)) return start;
        at = start + 1;
        if (++misses >= 4 && misses * 64 > at - from) break;
      }
    }
#if defined(__SSE2__)
    const ByteTest anchorTest(literal_[anchor_]);
    const ByteTest probeTest(literal_[probe_]);
    for (; at <= lastStart && lastStart - at >= Lanes - 1; at += Lanes) {
      unsigned hits =
          anchorTest.matches(text.data() + at + anchor_) & probeTest.matches(text.data() + at + probe_);
      for (; hits != 0; hits &= hits - 1) {
        const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(hits));
        if (startsWithFolded(text, start, literal_)) return start;
      }
    }
#endif
    for (; at <= lastStart; ++at) {
      if (startsWithFolded(text, at, literal_)) return at;
    }
    return npos;
  }

  std::size_t size() const {
    return literal_.size();
  }

 private:
  static bool isLetter(char c) {
    return c >= 'a' && c <= 'z';
  }

#if defined(__SSE2__)
  static constexpr std::size_t Lanes = 16;

  // One byte of the literal against sixteen bytes of the text: a letter in either case, any other byte
  // exactly (folding "-" would also let every CR byte through, 0x0D | 0x20).
  struct ByteTest {
    explicit ByteTest(char c)
        : folds(isLetter(toLower(c))),
          want(_mm_set1_epi8(folds ? toLower(c) : c)),
          caseBit(_mm_set1_epi8(folds ? 0x20 : 0)) {}
    unsigned matches(const char* at) const {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), want)));
    }
    bool folds;
    __m128i want;
    __m128i caseBit;
  };
#endif

  std::string_view literal_;
  std::size_t anchor_ = 0;  // the first byte of the literal that has no case (the first letter if none has)
  std::size_t probe_ = 0;   // the last letter but the anchor, or the last byte (the anchor if only one)
};

// One search for a literal, ASCII case ignored.
inline std::size_t findFolded(std::string_view text, std::size_t from, std::string_view literal) {
  return FoldedLiteral(literal).find(text, from);
}

}  // namespace reader::bytesearch
