// The step-by-step versions of what the reader computes a faster way, one file per stage. Each does what
// its stage's rules describe one step at a time, with the general byte-text operations and the two regex
// services; nothing in them is clever. The tests, the fuzz targets and the benchmarks hold the production
// versions against them: same inputs, same bytes out.
#pragma once

#include <string>
#include <string_view>

#include "extract/stages.h"

namespace reader::reference {

// --- Byte text (reference_byte_text.cpp) ---
// replaceText with neither start nor maximum, one byte or one two-byte character at a time.
std::string replaceText(std::string_view text, std::string_view search, std::string_view replacement,
                        bool caseSensitive);

// --- Stage A: page decoding (reference_decode_page.cpp) ---
// The charset declaration through the two regular expressions, over the whole page turned to Unicode.
bool declaresUtf8(const GbkText& pageText);
// Well-formed UTF-8, decoded one code point at a time, with at least Utf8SniffMinimum beyond ASCII.
bool readsAsUtf8(std::string_view pageBytes);
// The declared charset through the two regular expressions' first groups.
std::string declaredCharset(const GbkText& pageText);
DecodedPage decodePage(ByteSeq pageBytes, InputEncoding inputEncoding = InputEncoding::Auto,
                       std::string_view charset = {});

// --- Stage B: title (reference_extract_title.cpp) ---
// firstMatch of TitlePattern over the whole page, tags removed with replaceAllMatches.
GbkText extractTitle(const GbkText& pageText);

// --- Stage C: markup stripping (reference_strip_markup.cpp) ---
// The rule through replaceAllMatches; bounded passes the rule's closing literal, as the rules are written
// to be run, unbounded searches the whole text.
enum class RuleSearch { Bounded, Unbounded };
GbkText applyMarkupRule(const MarkupRule& rule, const GbkText& text, RuleSearch search = RuleSearch::Bounded);
// The text steps after the markup rules one replaceText at a time.
GbkText normaliseLineBreaks(const GbkText& text);

// --- Stage D: punctuation census (reference_punctuation.cpp) ---
// Every mark searched with findBytes to the end of the line for every hit.
int findNextMark(const ByteSeq& line, int start, const Array<ByteSeq>& marks);
int countMarks(const ByteSeq& data, const Array<ByteSeq>& marks);
Array<int> countLineMarks(const Array<ByteSeq>& lineBytes, const Array<ByteSeq>& marks);

// --- Stage E: body block selection (reference_select_body_block.cpp) ---
// Both scans re-run and the block re-assembled for every candidate line: quadratic in the page.
BlockChoice selectBodyBlock(const Array<ByteSeq>& lineBytes, const Array<int>& markCounts,
                            const Array<ByteSeq>& marks);

// --- Stage F: date and trim (reference_date_and_trim.cpp) ---
// firstMatch of DatePattern.
GbkText findDate(const GbkText& text);
// One findTextReverse over the whole body per trailer marker, blank lines found with replaceText.
GbkText trimBody(const GbkText& body);

}  // namespace reader::reference
