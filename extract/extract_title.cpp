// Stage B: the title element, its tags removed, cut before the site name that usually follows.
// Checked against reference::extractTitle (tests/support/reference_extract_title.cpp), firstMatch and
// replaceAllMatches over the whole page, in fast_paths_test.cpp and fuzz_patterns.cpp.
#include <array>

#include "extract/byte_search.h"
#include "extract/stages.h"
#include "services/charset.h"

namespace reader {
namespace {

constexpr std::string_view TitleOpen = "<title>";
constexpr std::string_view TitleClose = "</title>";
const std::array<GbkText, 5> TitleSeparators = {GbkText("-"), GbkText("_"), GbkText(","), GbkText("("),
                                                GbkText(" ")};
constexpr int NoSeparator = 100000;

// The first match of "<title>.*?</title>": the first "<title>" with a "</title>" after it on the same line,
// up to the nearest such "</title>". Found on the bytes, since "<" never hides inside a two-byte character,
// the tags are plain ASCII and `.` stops only at LF; only the element itself then crosses into Unicode and
// back, exactly as a match over the whole page would.
GbkText firstTitleElement(const GbkText& pageText) {
  using namespace bytesearch;
  const std::string_view page = pageText.view();
  for (std::size_t open = findFolded(page, 0, TitleOpen); open != npos;) {
    // The first "</title>" after this "<title>": when there is none, no later "<title>" has one either.
    const std::size_t close = findFolded(page, open + TitleOpen.size(), TitleClose);
    if (close == npos) return GbkText();
    const std::size_t closeLine = page.rfind('\n', close);  // the LF before the closing tag's line
    if (closeLine == npos || closeLine < open) {
      // On the same line, and the nearest: the pattern matches this element whole. What a match gives
      // back is its text after the crossing into Unicode and back.
      return utf8ToGbk(gbkToUtf8(page.substr(open, close + TitleClose.size() - open)));
    }
    // No "<title>" on the lines before the closing tag's has a "</title>" after it on its own line (the
    // first one after any of them is this one): the next to try is on the closing tag's line, or later.
    open = findFolded(page, closeLine + 1, TitleOpen);
  }
  return GbkText();
}

}  // namespace

GbkText extractTitle(const GbkText& pageText) {
  GbkText title = firstTitleElement(pageText);
  title = applyMarkupRule(AnyTagRule, std::move(title));
  int titleCut = NoSeparator;
  for (const GbkText& separator : TitleSeparators) {
    int position = findText(title, separator, std::nullopt, false);
    if (position != -1 && position < titleCut) titleCut = position;
  }
  return leftText(title, titleCut - 1);
}

}  // namespace reader
