// Stage C: markup out, line breaks in. The rules run in a fixed order; block and line-break tags become
// CR LF before the catch-all tag rule removes the rest.
// Checked against reference::applyMarkupRule, the rules through replaceAllMatches, and
// reference::normaliseLineBreaks, one replaceText per step (tests/support/reference_strip_markup.cpp), in
// fast_paths_test.cpp and fuzz_patterns.cpp.
#include <algorithm>
#include <cassert>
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
  // The closing literal as the pattern reads it; ">" and "-->" have no case to ignore.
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

std::optional<Span> findMatch(const RuleSearch& search, std::string_view text, std::size_t from) {
  const MarkupRule& rule = search.rule;
  switch (rule.shape) {
    case MarkupShape::Literal: {
      const std::size_t begin = search.prefix.find(text, from);
      if (begin == npos) return std::nullopt;
      return Span{begin, begin + rule.prefix.size()};
    }
    case MarkupShape::TagFromPrefix:
    case MarkupShape::Comment: {
      const std::size_t begin = search.prefix.find(text, from);
      if (begin == npos) return std::nullopt;
      const std::size_t close = search.findClosing(text, begin + rule.prefix.size());
      if (close == npos) return std::nullopt;
      return Span{begin, close + rule.closingLiteral.size()};
    }
    case MarkupShape::Element: {
      const std::size_t begin = search.prefix.find(text, from);
      if (begin == npos) return std::nullopt;
      const std::size_t tagEnd = text.find('>', begin + rule.prefix.size());
      if (tagEnd == npos) return std::nullopt;
      const std::size_t close = search.closing.find(text, tagEnd + 1);
      if (close == npos) return std::nullopt;
      return Span{begin, close + rule.closingLiteral.size()};
    }
    case MarkupShape::ShortReference:
    case MarkupShape::NamedReference:
      for (std::size_t amp = from; (amp = text.find('&', amp)) != npos; ++amp) {
        const auto match = rule.shape == MarkupShape::ShortReference ? shortReferenceAt(text, amp)
                                                                     : namedReferenceAt(text, amp);
        if (match) return match;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The text the rules work on: the bytes of buffer from front on. Every replacement is no longer than its
// rule's prefix, so a match is never shorter than what replaces it, and each rule writes its result over
// the text itself. It closes the gaps its matches leave by moving the kept bytes toward the end that
// moves fewer of them: on a page whose markup stops early and whose tail is long (half a page of unclosed
// "<!--", say), the tail would otherwise move once for every rule.
struct RuleText {
  std::string buffer;
  std::size_t front = 0;
  std::string_view view() const { return std::string_view(buffer).substr(front); }
};

void applyRule(const RuleSearch& search, RuleText& text) {
  const std::string_view subject = text.view();
  std::optional<Span> found = findMatch(search, subject, 0);
  if (!found) return;  // most rules find nothing on most pages: nothing to write then
  const MarkupRule& rule = search.rule;
  assert(rule.replacement.size() <= rule.prefix.size());
  // The first matches are kept, up to a bound, to see which way to move.
  constexpr std::size_t Kept = 4096;
  std::vector<Span> matches;
  for (; found && matches.size() < Kept; found = findMatch(search, subject, matches.back().end)) {
    matches.push_back(*found);
  }
  const bool allFound = !found;
  char* const base = text.buffer.data() + text.front;
  const std::size_t size = subject.size();

  if (allFound && matches.back().begin < size - matches.front().end) {
    // Fewer bytes stand before the last match than after the first: the bytes before move right, from the
    // last match back, and the tail stays where it is.
    char* out = base + matches.back().end;
    for (std::size_t i = matches.size(); i-- > 0;) {
      out -= rule.replacement.size();
      std::memcpy(out, rule.replacement.data(), rule.replacement.size());
      const std::size_t segmentBegin = i == 0 ? 0 : matches[i - 1].end;
      const std::size_t segment = matches[i].begin - segmentBegin;
      out -= segment;
      std::memmove(out, base + segmentBegin, segment);
    }
    text.front += static_cast<std::size_t>(out - base);
    return;
  }

  // The bytes after the first match move left; the writing never overtakes the reading, and each search
  // looks only at bytes not yet read.
  char* out = base + matches.front().begin;
  std::size_t copied = matches.front().begin;
  const auto take = [&](const Span& match) {
    const std::size_t kept = match.begin - copied;
    if (kept != 0 && out != base + copied) std::memmove(out, base + copied, kept);
    out += kept;
    out = std::copy(rule.replacement.begin(), rule.replacement.end(), out);
    copied = match.end;
  };
  for (const Span& match : matches) take(match);
  if (!allFound) {
    for (found = findMatch(search, subject, copied); found; found = findMatch(search, subject, copied))
      take(*found);
  }
  const std::size_t rest = size - copied;
  if (out != base + copied) std::memmove(out, base + copied, rest);
  text.buffer.resize(text.front + static_cast<std::size_t>(out - base) + rest);
}

}  // namespace

GbkText applyMarkupRule(const MarkupRule& rule, GbkText text) {
  RuleText working{std::move(text).release(), 0};
  applyRule(RuleSearch(rule), working);
  working.buffer.erase(0, working.front);
  return GbkText(std::move(working.buffer));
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
// then CR LF, the CRs left and the LFs each made one break. Counted as the halved bytes go by, without
// building them: a run may be the whole page.
std::size_t lineBreaksInRun(std::string_view run) {
  // Nearly every run on a page is one of "\n", "\r\n" and "\r".
  if (run.size() == 1 || (run.size() == 2 && run[0] == '\r' && run[1] == '\n')) return 1;
  std::size_t breaks = 0;
  bool pendingCr = false;  // the last halved byte was a CR that may yet pair with an LF
  const auto take = [&](char byte) {
    if (pendingCr) {
      ++breaks;  // the CR, alone or with this LF
      pendingCr = false;
      if (byte == '\n') return;
    }
    if (byte == '\r') {
      pendingCr = true;
    } else {
      ++breaks;
    }
  };
  for (std::size_t i = 0; i < run.size();) {
    if (run.compare(i, 4, "\r\n\r\n") == 0) {
      take('\r');
      take('\n');
      i += 4;
    } else {
      take(run[i++]);
    }
  }
  return breaks + (pendingCr ? 1 : 0);
}

// The bytes the line-break steps act on: CR, LF, tab and space. Every other byte goes over as it is.
bool isBreakStepByte(char c) {
  return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

struct StepByte {
  std::size_t at;       // the first byte the steps act on at or after the search's start, or the text's size
  std::size_t highRun;  // how many bytes above 127 stand right before it, counted from the start
};

// Stretches of prose and markup leftovers between two bytes the steps act on are skipped sixteen bytes at
// a time. On the way the run of bytes above 127 before the stop is counted, which tells whether the stop
// is the second byte of a two-byte character: from must be a character boundary.
StepByte nextBreakStepByte(std::string_view t, std::size_t from) {
  std::size_t p = from;
  std::size_t run = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                space = _mm_set1_epi8(' ');
  for (; p + 16 <= t.size(); p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, space)));
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const auto low = ~static_cast<unsigned>(_mm_movemask_epi8(bytes)) & 0xFFFFu;  // bytes below 128
    if (stops != 0) {
      const auto j = static_cast<unsigned>(__builtin_ctz(stops));
      const unsigned lowBefore = low & ((1u << j) - 1);
      run = lowBefore == 0 ? run + j : j - 1 - static_cast<unsigned>(31 - __builtin_clz(lowBefore));
      return {p + j, run};
    }
    run = low == 0 ? run + 16 : 15 - static_cast<unsigned>(31 - __builtin_clz(low));
  }
#endif
  for (; p < t.size() && !isBreakStepByte(t[p]); ++p)
    run = static_cast<unsigned char>(t[p]) >= 0x80 ? run + 1 : 0;
  return {p, run};
}

// How many CR and LF bytes the text holds.
std::size_t lineBreakBytes(std::string_view t) {
  std::size_t count = 0;
  std::size_t p = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (p + 16 <= t.size()) {
    // Each byte lane counts down by one per hit (0xFF is -1) for at most 255 blocks, then the lanes are
    // summed.
    __m128i lanes = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && p + 16 <= t.size(); ++blocks, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + p));
      lanes = _mm_add_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    }
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), lanes), _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < t.size(); ++p) count += (t[p] == '\r' || t[p] == '\n') ? 1 : 0;
  return count;
}

// normaliseLineBreaks over any bytes.
GbkText normaliseText(std::string_view t) {
  // Only a line break grows, and a run of CR and LF bytes never makes more breaks than it has bytes, so
  // every CR or LF byte adds at most one byte: the bound is near the page's size, not twice it.
  std::string result(t.size() + lineBreakBytes(t), '\0');
  char* const begin = result.data();
  char* out = begin;
  // p is always a character boundary.
  for (std::size_t p = 0; p < t.size();) {
    const StepByte stop = nextBreakStepByte(t, p);
    std::memcpy(out, t.data() + p, stop.at - p);  // bytes no step acts on
    out += stop.at - p;
    p = stop.at;
    if (p == t.size()) break;
    if (stop.highRun % 2 == 1) {
      // After an odd run of bytes above 127 it is the second byte of a two-byte character, which every
      // step steps over whole: it stays, whatever it is. (A space there follows the character's first
      // byte, which is kept, so the space is kept too.)
      *out++ = t[p++];
      continue;
    }
    // A run of bytes the steps act on: each is ASCII, so each is a character of its own.
    while (p < t.size() && isBreakStepByte(t[p])) {
      const char byte = t[p];
      if (byte == ' ') {
        // Runs of spaces collapse over the bytes as they are written: a space is kept only right after a
        // kept byte that is not a space.
        if (out != begin && out[-1] != ' ') *out++ = ' ';
        ++p;
      } else if (byte == '\t') {
        ++p;
      } else {
        std::size_t end = p + 1;
        while (end < t.size() && (t[end] == '\r' || t[end] == '\n')) ++end;
        for (std::size_t breaks = lineBreaksInRun(t.substr(p, end - p)); breaks > 0; --breaks) {
          *out++ = '\r';
          *out++ = '\n';
        }
        p = end;
      }
    }
  }
  result.resize(static_cast<std::size_t>(out - begin));
  return GbkText(std::move(result));
}

}  // namespace

GbkText normaliseLineBreaks(const GbkText& text) {
  return normaliseText(text.view());
}

StrippedPage stripMarkup(GbkText pageText) {
  RuleText text{std::move(pageText).release(), 0};
  for (const MarkupRule& rule : MarkupRules) applyRule(RuleSearch(rule), text);
  // The lines: views into the cleaned text, split at every CR LF.
  return StrippedPage(normaliseText(text.view()));
}

}  // namespace reader
