// Stage C: markup out, line breaks in. The rules run in a fixed order; block and line-break tags become
// CR LF before the catch-all tag rule removes the rest.
// Checked against reference::applyMarkupRule, the rules through replaceAllMatches, and
// reference::normaliseLineBreaks, one replaceText per step (tests/support/reference_strip_markup.cpp), in
// fast_paths_test.cpp and fuzz_patterns.cpp.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/byte_search.h"
#include "extract/stages.h"
#include "text/ascii.h"
#include "text/page_memory.h"

namespace reader {

const std::array<MarkupRule, 11> MarkupRules = {{
    {"<!DOCTYPE.*?>", "", ">", MarkupShape::TagFromPrefix, "<!DOCTYPE"},
    {"<div.*?>", "\r\n", ">", MarkupShape::TagFromPrefix, "<div"},
    {"</p>", "\r\n", "</p>", MarkupShape::Literal, "</p>"},
    {"<br.*?>", "\r\n", ">", MarkupShape::TagFromPrefix, "<br"},
    {"<!--.*?-->", "", "-->", MarkupShape::Comment, "<!--"},
    {R"(<script.*?>.*?<\/script>)", "", "</script>", MarkupShape::Element, "<script"},
    {R"(<style.*?>.*?<\/style>)", "", "</style>", MarkupShape::Element, "<style"},
    {R"(<ul.*?>.*?<\/ul>)", "", "</ul>", MarkupShape::Element, "<ul"},
    {"<.*?>", "", ">", MarkupShape::TagFromPrefix, "<"},
    {"&.{1,5};|&#.{1,5};", "", ";", MarkupShape::ShortReference, "&"},
    {R"(&\w{3,10};)", "", ";", MarkupShape::NamedReference, "&"},
}};

namespace {

using bytesearch::FoldedLiteral;
using bytesearch::npos;

bool isWordByte(char c) {
  return ascii::isWordByte(c);
}

struct Span {
  std::size_t begin, end;
};

// "&.{1,5};" takes as many bytes as it can: the last ";" among the five bytes after "&x".
std::optional<Span> shortReferenceAt(std::string_view text, std::size_t amp) {
  for (std::size_t skip : {std::size_t{1}, std::size_t{2}}) {  // "&" then "&#"
    if (skip == 2 && (amp + 1 >= text.size() || text[amp + 1] != '#')) break;
    for (std::size_t length = 5; length >= 1; --length) {
      const std::size_t semicolon = amp + skip + length;
      if (semicolon < text.size() && text[semicolon] == ';') return Span{amp, semicolon + 1};
    }
  }
  return std::nullopt;
}

// "&\w{3,10};": a run of three to ten word characters followed directly by ";" (a longer run can never be
// followed by ";" within ten).
std::optional<Span> namedReferenceAt(std::string_view text, std::size_t amp) {
  std::size_t run = 0;
  while (run <= 10 && amp + 1 + run < text.size() && isWordByte(text[amp + 1 + run])) ++run;
  const std::size_t semicolon = amp + 1 + run;
  if (run >= 3 && run <= 10 && semicolon < text.size() && text[semicolon] == ';')
    return Span{amp, semicolon + 1};
  return std::nullopt;
}

// The leftmost match of the rule beginning at or after from. When a match cannot end after one start,
// it cannot end after any later start either, so those shapes give up at the first failure.
struct RuleSearch {
  const MarkupRule& rule;
  FoldedLiteral prefix;
  FoldedLiteral closing;
  explicit RuleSearch(const MarkupRule& r) : rule(r), prefix(r.prefix), closing(r.closingLiteral) {}
  // The closing literal as the pattern reads it, case ignored ("</SCRIPT>"; ">" and "-->" have none).
  std::size_t findClosing(std::string_view text, std::size_t from) const {
    if (rule.closingLiteral.size() != 1) return closing.find(text, from);
    // Most tags close within a few bytes: looked for there before a library call.
    const char close = rule.closingLiteral.front();
    const std::size_t near = std::min(text.size(), from + 16);
    for (std::size_t at = from; at < near; ++at) {
      if (text[at] == close) return at;
    }
    return text.find(close, near);
  }
};

// One rule run over the text while the rule before it is still at work: the rule is handed the bytes that
// rule has finished with, a stretch at a time, so that a long page goes through all eleven rules a
// cache-sized stretch at a time instead of eleven times from end to end.
//
// All rules work in one buffer. Every replacement is no longer than its rule's prefix, so a match is never
// shorter than what replaces it: each rule writes its result at or before where it reads, and reads only
// what the rule before it has written. A rule never decides on bytes it has not been given: a match whose
// end has not come yet waits, and a rule gives up (as it would on the whole text) only once the text is
// complete.
class RuleStream {
 public:
  explicit RuleStream(const MarkupRule& rule) : search_(rule), prefixWord_(rule.prefix) {
    assert(rule.replacement.size() <= rule.prefix.size());
  }

  // Bytes [0, available) of base are the finished result of the rule before (or the page, for the first
  // rule); complete when nothing more will come. The rule goes as far as those bytes let it decide.
  void advance(char* base, std::size_t available, bool complete) {
    const std::string_view text(base, available);
    while (!done_) {
      if (gaveUp_) {
        keep(base, available);
        done_ = complete;
        return;
      }
      switch (const Step step = next(text, complete); step.kind) {
        case Step::Match:
          keep(base, step.at);
          replace(base, step.end);
          if (search_.rule.shape == MarkupShape::TagFromPrefix) nextTagsAtOnce(base, text);
          break;
        case Step::Wait:
          keep(base, step.at);
          return;
        case Step::None:
          // A prefix may begin among the last bytes and end in bytes still to come.
          keep(base, complete ? available : std::max(read_, available - std::min(available, holdBack())));
          done_ = complete;
          return;
        case Step::GiveUp:
          gaveUp_ = true;
          break;
      }
    }
  }

  std::size_t written() const { return out_; }  // the result is finished up to here
  bool done() const { return done_; }
  // How far the rule has looked; it wants the bytes beyond.
  std::size_t looked() const { return std::max(read_, looked_); }

 private:
  struct Step {
    enum Kind { Match, Wait, None, GiveUp } kind;
    std::size_t at = 0;   // Match: where it begins; Wait: where the undecided match begins
    std::size_t end = 0;  // Match: where it ends
  };

  std::size_t holdBack() const {
    const bool references = search_.rule.shape == MarkupShape::ShortReference ||
                            search_.rule.shape == MarkupShape::NamedReference;
    return references ? 0 : search_.rule.prefix.size() - 1;
  }

  // The match that begins at read_ and ends at `end` is replaced.
  void replace(char* base, std::size_t end) {
    for (const char c : search_.rule.replacement) base[out_++] = c;  // nothing or CR LF
    read_ = end;
  }

  // Tags often come back to back ("<br><br>"; a page may be nothing else): while the next match of a tag
  // rule begins right where the last one ended and its ">" comes within sixteen bytes, it is taken here,
  // as next() would find it, without a search.
  void nextTagsAtOnce(char* base, std::string_view text) {
    const std::string_view prefix = search_.rule.prefix;
    const char close = search_.rule.closingLiteral.front();
#if defined(__SSE2__)
    // While the sixteen bytes after the prefix are among those given: the prefix tested as one word and
    // the ">" found among the sixteen at once (a page of nothing but "<br>" is a tag every four bytes).
    if (prefixWord_.usable) {
      const __m128i closes = _mm_set1_epi8(close);
      while (text.size() - read_ >= prefix.size() + 16) {
        if (!prefixWord_.startsAt(text.data() + read_)) return;
        const std::size_t from = read_ + prefix.size();
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from)), closes)));
        if (found == 0) return;  // further off: next() decides
        replace(base, from + static_cast<std::size_t>(__builtin_ctz(found)) + 1);
      }
    }
#endif
    while (bytesearch::startsWithFolded(text, read_, prefix)) {
      const std::size_t from = read_ + prefix.size();
      const std::size_t near = std::min(text.size(), from + 16);
      std::size_t at = from;
      while (at < near && text[at] != close) ++at;
      if (at == near) return;  // further off, or not among the bytes given: next() decides
      replace(base, at + 1);
    }
  }

  // Copies bytes [read_, upTo) to the result.
  void keep(char* base, std::size_t upTo) {
    if (upTo <= read_) return;
    if (out_ != read_) std::memmove(base + out_, base + read_, upTo - read_);
    out_ += upTo - read_;
    read_ = upTo;
  }

  // The leftmost match beginning at or after read_, as far as the bytes given tell. When a match cannot
  // end after one start, it cannot end after any later start either, so those shapes give up at the first
  // failure.
  Step next(std::string_view text, bool complete) {
    const MarkupRule& rule = search_.rule;
    const std::size_t closingSize = rule.closingLiteral.size();
    switch (rule.shape) {
      case MarkupShape::Literal: {
        const std::size_t begin = search_.prefix.find(text, read_);
        if (begin == npos) return {Step::None};
        return {Step::Match, begin, begin + rule.prefix.size()};
      }
      case MarkupShape::TagFromPrefix:
      case MarkupShape::Comment:
      case MarkupShape::Element: {
        const std::size_t begin = search_.prefix.find(text, read_);
        if (begin == npos) return {Step::None};
        if (pending_ != begin) {  // a new start: its end is looked for from its prefix on
          pending_ = begin;
          tagEnd_ = npos;
          looked_ = begin + rule.prefix.size();
        }
        if (rule.shape == MarkupShape::Element && tagEnd_ == npos) {
          // An element's closing tag counts only after its opening tag's ">".
          tagEnd_ = text.find('>', looked_);
          if (tagEnd_ == npos) return waitOrGiveUp(begin, text.size(), complete);
          looked_ = tagEnd_ + 1;
        }
        const std::size_t close = search_.findClosing(text, looked_);
        if (close == npos)
          return waitOrGiveUp(begin, text.size() - std::min(text.size(), closingSize - 1), complete);
        pending_ = npos;
        return {Step::Match, begin, close + closingSize};
      }
      case MarkupShape::ShortReference:
      case MarkupShape::NamedReference: {
        // "&.{1,5};|&#.{1,5};" looks at most seven bytes past the "&", "&\w{3,10};" eleven.
        const std::size_t reach = rule.shape == MarkupShape::ShortReference ? 8 : 12;
        for (std::size_t amp = read_; (amp = text.find('&', amp)) != npos; ++amp) {
          if (!complete && text.size() - amp < reach) return {Step::Wait, amp};
          const auto match = rule.shape == MarkupShape::ShortReference ? shortReferenceAt(text, amp)
                                                                       : namedReferenceAt(text, amp);
          if (match) return {Step::Match, match->begin, match->end};
        }
        return {Step::None};
      }
    }
    return {Step::None};
  }

  // The end of the match at begin is not among the bytes given: on a complete text there is none, and the
  // rule gives up; otherwise it waits, having looked as far as lookedTo.
  Step waitOrGiveUp(std::size_t begin, std::size_t lookedTo, bool complete) {
    if (complete) return {Step::GiveUp};
    looked_ = std::max(looked_, lookedTo);
    return {Step::Wait, begin};
  }

  // A prefix of at most eight bytes as one word, letters folded: eight bytes of text begin with it when
  // (bytes | caseBits) & mask == word (ASCII letters differ from their capitals in bit 0x20 alone).
  struct PrefixWord {
    explicit PrefixWord(std::string_view prefix) : usable(prefix.size() <= 8) {
      if (!usable) return;
      unsigned char wordBytes[8] = {}, maskBytes[8] = {}, caseBytes[8] = {};
      for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char folded = ascii::toLower(prefix[i]);
        wordBytes[i] = static_cast<unsigned char>(folded);
        maskBytes[i] = 0xFF;
        caseBytes[i] = ascii::isLetter(folded) ? 0x20 : 0;
      }
      std::memcpy(&word, wordBytes, 8);
      std::memcpy(&mask, maskBytes, 8);
      std::memcpy(&caseBits, caseBytes, 8);
    }
    bool startsAt(const char* at) const {  // eight bytes readable at `at`
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, at, 8);
      return ((bytes | caseBits) & mask) == word;
    }
    bool usable;
    std::uint64_t word = 0, mask = 0, caseBits = 0;
  };

  RuleSearch search_;
  PrefixWord prefixWord_;
  std::size_t read_ = 0;                        // the rule has decided on every byte before this
  std::size_t out_ = 0;                         // and written its result up to here
  std::size_t looked_ = 0;                      // how far the end of the pending match has been looked for
  std::size_t pending_ = npos, tagEnd_ = npos;  // the match waiting for its end, and an element's ">"
  bool gaveUp_ = false, done_ = false;
};

}  // namespace

GbkText applyMarkupRule(const MarkupRule& rule, GbkText text) {
  std::string bytes = std::move(text).release();
  RuleStream stream(rule);
  stream.advance(bytes.data(), bytes.size(), true);
  bytes.resize(stream.written());
  return GbkText(std::move(bytes));
}

GbkText collapseRuns(const GbkText& text, int runByte) {
  const char run = static_cast<char>(runByte);
  std::string result;
  result.reserve(text.bytes().size());
  bool lastKeptWasOther = false;
  for (char byte : text.view()) {
    if (byte != run) {
      result.push_back(byte);
      lastKeptWasOther = true;
    } else if (lastKeptWasOther) {
      result.push_back(byte);
      lastKeptWasOther = false;
    }
  }
  return GbkText(std::move(result));
}

namespace {

// Line breaks in one run of CR and LF bytes once CR LF CR LF has been halved (one left-to-right pass),
// then CR LF, the CRs left and the LFs each made one break. A run may be the whole page, so the halved
// bytes are not built, nor even gone through one by one: a CR LF CR LF that is halved keeps its first CR
// and last LF, so its neighbours pair as before, and only the CR LF pairs need a look.
//   breaks = bytes - (CR LF pairs, each two bytes one break) - (halvings, each two bytes and a pair gone)
// The halvings, left to right: in a chain of k CR LF pairs back to back, k / 2 (rounded down).
std::size_t lineBreaksInRun(std::string_view run) {
  // Nearly every run on a page is one of "\n", "\r\n" and "\r".
  if (run.size() == 1 || (run.size() == 2 && run[0] == '\r' && run[1] == '\n')) return 1;
  std::size_t pairs = 0, halvings = 0;
  constexpr std::size_t None = std::string_view::npos;
  std::size_t open = None;  // a pair that the next one, right after it, would halve with
  const auto pairAt = [&](std::size_t i) {
    ++pairs;
    if (open != None && i == open + 2) {
      ++halvings;
      open = None;
    } else {
      open = i;
    }
  };
  std::size_t p = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; run.size() - p >= 17; p += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data() + p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data() + p + 1));
    for (auto found = static_cast<unsigned>(
             _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(next, lf))));
         found != 0; found &= found - 1)
      pairAt(p + static_cast<std::size_t>(__builtin_ctz(found)));
  }
#endif
  for (; p + 1 < run.size(); ++p) {
    if (run[p] == '\r' && run[p + 1] == '\n') pairAt(p);
  }
  return run.size() - pairs - halvings;
}

// The bytes the line-break steps act on: CR, LF, tab and space. Every other byte goes over as it is.
bool isBreakStepByte(char c) {
  return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

// The end of the run of CR and LF bytes that goes on at from (a page may be one such run), and whether
// the run from `from` on holds both kinds.
struct LineBreakRun {
  std::size_t end;
  bool mixed;
};
LineBreakRun lineBreakRunEnd(std::string_view t, std::size_t from) {
  std::size_t p = from;
  bool sawCr = false, sawLf = false;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; t.size() - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    if ((crs | lfs) != 0xFFFF) {
      const unsigned before = (1u << __builtin_ctz(~(crs | lfs))) - 1;  // the bytes of the run
      return {p + static_cast<std::size_t>(__builtin_ctz(~(crs | lfs))),
              (sawCr || (crs & before) != 0) && (sawLf || (lfs & before) != 0)};
    }
    sawCr = sawCr || crs != 0;
    sawLf = sawLf || lfs != 0;
  }
#endif
  for (; p < t.size() && (t[p] == '\r' || t[p] == '\n'); ++p) {
    sawCr = sawCr || t[p] == '\r';
    sawLf = sawLf || t[p] == '\n';
  }
  return {p, sawCr && sawLf};
}

// The CR and LF bytes of the text, and the CR LF pairs among them whose CR follows a byte below 128 (or
// begins the text), so that it begins a character: a pair whose CR may be the second byte of a two-byte
// character is not counted.
struct LineBreakBytes {
  std::size_t bytes = 0;
  std::size_t pairs = 0;
};
// With untilMarkup, no count once a "<" or "&" turns up (looked for in the same pass, a few kilobytes at a
// time): a page without either skips the markup rules, and its count serves the line-break step too.
std::optional<LineBreakBytes> lineBreakBytes(std::string_view t, bool untilMarkup) {
  LineBreakBytes count;
  const auto pairAt = [&](std::size_t p) {
    return t[p] == '\r' && p + 1 < t.size() && t[p + 1] == '\n' &&
           (p == 0 || static_cast<unsigned char>(t[p - 1]) < 0x80);
  };
  const auto byteAt = [&](std::size_t p) {
    count.bytes += (t[p] == '\r' || t[p] == '\n') ? 1 : 0;
    count.pairs += pairAt(p) ? 1 : 0;
    return !untilMarkup || (t[p] != '<' && t[p] != '&');
  };
  std::size_t p = 0;
  for (; p < std::min<std::size_t>(1, t.size()); ++p) {
    if (!byteAt(p)) return std::nullopt;
  }
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<'),
                amp = _mm_set1_epi8('&');
  const auto sum = [](__m128i lanes) {  // lanes counted down from 0 by one per hit (0xFF is -1)
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), lanes), _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  while (t.size() - p >= 17) {
    // At most 255 blocks before a byte lane could wrap; then the lanes are summed.
    __m128i breaks = _mm_setzero_si128(), pairs = _mm_setzero_si128(), markup = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && t.size() - p >= 17; ++blocks, p += 16) {
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p - 1));
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p + 1));
      const __m128i crs = _mm_cmpeq_epi8(here, cr);
      breaks = _mm_add_epi8(breaks, _mm_or_si128(crs, _mm_cmpeq_epi8(here, lf)));
      const __m128i lowBefore = _mm_cmpgt_epi8(before, _mm_set1_epi8(-1));  // bytes below 128 are >= 0
      pairs = _mm_add_epi8(pairs, _mm_and_si128(_mm_and_si128(crs, lowBefore), _mm_cmpeq_epi8(next, lf)));
      markup = _mm_or_si128(markup, _mm_or_si128(_mm_cmpeq_epi8(here, lt), _mm_cmpeq_epi8(here, amp)));
    }
    if (untilMarkup && _mm_movemask_epi8(markup) != 0) return std::nullopt;
    count.bytes += sum(breaks);
    count.pairs += sum(pairs);
  }
#endif
  for (; p < t.size(); ++p) {
    if (!byteAt(p)) return std::nullopt;
  }
  return count;
}

// normaliseLineBreaks over any bytes, with the lines of its result found as it writes their breaks.
StrippedPage normaliseText(std::string_view t, std::optional<LineBreakBytes> counted = std::nullopt) {
  const std::size_t n = t.size();
  // Only a run of CR and LF bytes grows: its breaks are at most its bytes less its CR LF pairs, so it
  // grows by at most its bytes less twice its pairs, never below nothing (pairs never share a byte). A
  // counted pair's CR begins a character, so both its bytes are in one run. The text is made at that size
  // and touched whole before it is cut to what was written, so a bound far above the result (the CR and
  // LF bytes alone, on a page of "\r\n\r\n\r") would cost the memory of the difference. The same counts
  // bound the lines.
  const LineBreakBytes breakBytes = counted ? *counted : *lineBreakBytes(t, false);
  std::string result;
  result.reserve(n + breakBytes.bytes - 2 * breakBytes.pairs);
  adviseLargePages(result.data(), result.capacity());
  result.resize(n + breakBytes.bytes - 2 * breakBytes.pairs);
  LineTable::Builder lines(breakBytes.bytes - breakBytes.pairs + 1);
  char* const begin = result.data();
  char* out = begin;
  // So far out has never run ahead of the bytes read by more than that bound for the runs among them, and
  // what is left of the bound is never below nothing: while sixteen bytes remain to be read, there is room
  // for sixteen more.

#if defined(__SSE2__)
  // Bytes no step acts on go over as they are. The stretches between two stops are mostly short: sixteen
  // bytes are moved at once where sixteen remain, instead of a library call.
  const auto moveOver = [&](std::size_t from, std::size_t length) {
    if (n - from >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + from)));
      out += length;
      return;
    }
    std::memcpy(out, t.data() + from, length);
    out += length;
  };
#endif
  // The steps at offset q, a byte they act on that begins a character (so, being ASCII, it is a character
  // of its own); gives the offset after the bytes they took.
  const auto step = [&](std::size_t q) -> std::size_t {
    const char byte = t[q];
    if (byte == ' ') {
      // Runs of spaces collapse over the bytes as they are written: a space is kept only right after a
      // kept byte that is not a space.
      if (out != begin && out[-1] != ' ') *out++ = ' ';
      return q + 1;
    }
    if (byte == '\t') return q + 1;
    // A run of CR and LF bytes. Nearly every run on a page is a lone LF, a lone CR or one CR LF.
    std::size_t end = q + 1;
    if (byte == '\r' && end < n && t[end] == '\n') ++end;
    std::size_t breaks = 1;
    if (end < n && (t[end] == '\r' || t[end] == '\n')) {
      const LineBreakRun run = lineBreakRunEnd(t, q);
      end = run.end;
      // Without both bytes there is no pair to halve or join: every byte is a break of its own.
      breaks = run.mixed ? lineBreaksInRun(t.substr(q, end - q)) : end - q;
    }
    lines.pairsAt(static_cast<std::size_t>(out - begin), breaks);
    for (; breaks >= 8; breaks -= 8) {
      std::memcpy(out, "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 16);
      out += 16;
    }
    for (; breaks > 0; --breaks) {
      *out++ = '\r';
      *out++ = '\n';
    }
    return end;
  };

  // Whether the bytes right before p end in an odd run of bytes above 127: a byte there is the second
  // byte of a two-byte character, which every step steps over whole, so it stays whatever it is. (A space
  // there follows the character's first byte, which is kept, so the space is kept too.) Every byte below
  // 128 ends a character, so only the run since the last one counts.
  bool oddRun = false;
  std::size_t p = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                space = _mm_set1_epi8(' ');
  // Sixteen bytes at a time: every stop among them is found at once, and taken in turn.
  while (n - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, space)))));
    const auto low = ~static_cast<unsigned>(_mm_movemask_epi8(bytes)) & 0xFFFFu;  // bytes below 128
    // Whether the run of bytes above 127 before block offset j, from `from` on, is odd, the run before
    // `from` being odd when oddRun says so.
    const auto oddBefore = [&](unsigned from, unsigned j) {
      const unsigned lowBetween = low & ((1u << j) - 1) & ~((1u << from) - 1);
      if (lowBetween == 0) return oddRun != (((j - from) & 1) != 0);
      return ((j - 1 - static_cast<unsigned>(31 - __builtin_clz(lowBetween))) & 1) != 0;
    };
    std::size_t done = p;  // the bytes before it are written
    while (stops != 0) {
      const auto j = static_cast<unsigned>(__builtin_ctz(stops));
      const std::size_t q = p + j;
      moveOver(done, q - done);
      const char byte = t[q];
      if (oddBefore(static_cast<unsigned>(done - p), j)) {
        *out++ = byte;
        done = q + 1;
      } else if (std::size_t end = q + 1 + (byte == '\r' && q + 1 < n && t[q + 1] == '\n' ? 1 : 0);
                 (byte == '\n' || byte == '\r') && end < n && t[end] != '\r' && t[end] != '\n') {
        // The commonest stop on a page of many lines, taken here rather than in step: one lone LF, lone
        // CR or CR LF, with neither after it, is one line break.
        lines.pairsAt(static_cast<std::size_t>(out - begin), 1);
        out[0] = '\r';
        out[1] = '\n';
        out += 2;
        done = end;
      } else {
        done = step(q);
      }
      oddRun = false;  // every byte a step takes is below 128
      stops = done - p >= 16 ? 0 : stops & ~((1u << (done - p)) - 1);
    }
    if (done - p < 16) {
      moveOver(done, p + 16 - done);
      oddRun = oddBefore(static_cast<unsigned>(done - p), 16);
      done = p + 16;
    }
    p = done;
  }
#endif
  while (p < n) {
    const char byte = t[p];
    if (oddRun || !isBreakStepByte(byte)) {
      *out++ = byte;
      oddRun = static_cast<unsigned char>(byte) >= 0x80 && !oddRun;
      ++p;
    } else {
      p = step(p);
      oddRun = false;
    }
  }
  result.resize(static_cast<std::size_t>(out - begin));
  LineTable table = std::move(lines).finish(result);
  return StrippedPage(GbkText(std::move(result)), std::move(table));
}

}  // namespace

GbkText normaliseLineBreaks(const GbkText& text) {
  return normaliseText(text.view()).pageText;
}

StrippedPage stripMarkup(GbkText pageText, std::size_t stretchBytes) {
  std::string bytes = std::move(pageText).release();
  // Each rule is handed what the rule before has finished, at most a stretch beyond where it has looked;
  // a rule whose match has not ended yet looks further each round, so every round moves on.
  const std::size_t stretch = std::max(stretchBytes, MinimumStretchBytes);
  // Every match begins with "<" or "&", and no replacement holds either: a text without them (plain text,
  // a page of nothing but line breaks) has nothing for any rule, and goes to the line-break step with the
  // count of its line breaks taken on the way.
  const std::optional<LineBreakBytes> plain = lineBreakBytes(bytes, true);
  if (plain) return normaliseText(bytes, plain);
  std::vector<RuleStream> rules(MarkupRules.begin(), MarkupRules.end());
  while (!rules.back().done()) {
    std::size_t upstream = bytes.size();
    bool upstreamDone = true;
    for (RuleStream& rule : rules) {
      const std::size_t available = std::min(upstream, rule.looked() + stretch);
      rule.advance(bytes.data(), available, upstreamDone && available == upstream);
      upstream = rule.written();
      upstreamDone = rule.done();
    }
  }
  bytes.resize(rules.back().written());
  // The lines: views into the cleaned text, split at every CR LF.
  return normaliseText(bytes);
}

}  // namespace reader
