// The six stages of the extraction, in pipeline order, each a pure function of its inputs.
// extractArticle (article.h) runs them; they are declared here so that each can be tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/article.h"
#include "text/byte_text.h"
#include "text/page_memory.h"

namespace reader {

// --- The line table ---
// A page may be nothing but line breaks, one line per byte or two, so the per-line values of the stages
// after stripping are held one byte per line where they fit, and the lines themselves as views into the
// cleaned text instead of one string each.

// Counts numbered from 1, one per line: each held in one byte when below 255, and beside the bytes, in
// line order, when larger (a line that long or that full of marks is rare, and long).
class LineCounts {
 public:
  int count() const { return static_cast<int>(small_.size()); }
  // Item `index`, 1-based; outside 1..count the process ends as for any array.
  int item(int index) const {
    if (index < 1 || index > count()) checkArrayIndex(index, count());
    return at(static_cast<std::size_t>(index - 1));
  }
  void append(int value) {  // value >= 0
    if (value < Escape) {
      small_.push_back(static_cast<std::uint8_t>(value));
    } else {
      appendLarge(value);
    }
  }
  // More counts, each below Escape.
  void appendSmall(std::span<const std::uint8_t> values) {
    small_.insert(small_.end(), values.begin(), values.end());
  }
  // `lines` more counts of 0.
  void appendZeros(std::size_t lines) { small_.resize(small_.size() + lines, 0); }
  // Room for `lines` counts, made once; a page may hold as many lines as bytes.
  void reserve(std::size_t lines) {
    small_.reserve(lines);
    adviseLargePages(small_.data(), small_.capacity());
  }
  // Item zeroBased + 1, for passes that go over every line in order and know their index is in range.
  int operator[](std::size_t zeroBased) const { return at(zeroBased); }
  // The counts one byte each, Escape where the count is held beside them: for passes that look at many
  // lines at once (sixteen empty lines are sixteen zero bytes).
  std::span<const std::uint8_t> bytes() const { return small_; }
  static constexpr std::uint8_t Escape = 255;

  friend bool operator==(const LineCounts&, const LineCounts&) = default;
  // The same counts as an array of integers (tests hold the reference versions' counts that way).
  friend bool operator==(const LineCounts& counts, const Array<int>& array);

 private:
  int at(std::size_t zeroBased) const {
    const std::uint8_t small = small_[zeroBased];
    return small != Escape ? small : large(zeroBased);
  }
  int large(std::size_t zeroBased) const;
  void appendLarge(int value);

  std::vector<std::uint8_t> small_;
  std::vector<std::pair<std::size_t, int>> large_;  // (0-based line, count) for counts of 255 and more
};

// The lines of one text split at every CR LF, numbered from 1: each line is a view into the text, which
// the table does not own (except a table made by joining, which owns its joined text). The line lengths
// are held one byte each (LineCounts) with the position of every 64th line, so a line's position costs
// at most 63 additions.
class LineTable {
 public:
  LineTable() = default;
  // The pieces of text split at every CR LF (as splitBytes splits): no empty last piece, and no piece at
  // all for the empty text. The text must outlive the table, or be given again by rebind.
  explicit LineTable(std::string_view text);
  // The lines joined with CR LF into a text the table owns: lines that hold no CR LF pair read back as
  // they are given.
  static LineTable joining(const Array<ByteSeq>& lines);

  LineTable(const LineTable& other) { *this = other; }
  LineTable(LineTable&& other) noexcept { *this = std::move(other); }
  LineTable& operator=(const LineTable& other);
  LineTable& operator=(LineTable&& other) noexcept;

  int count() const { return lengths_.count(); }
  // Line `index`, 1-based, as a view into the text; outside 1..count the process ends as for any array.
  std::string_view item(int index) const;
  int length(int index) const { return lengths_.item(index); }  // byteLength of line `index`
  const LineCounts& lengths() const { return lengths_; }        // every line's byteLength
  // 0-based offset in the text of the first byte of line `index` (1 <= index <= count).
  std::size_t offset(int index) const;
  // Lines first..last (first <= last) with the CR LF pairs between them: one stretch of the text.
  std::string_view span(int first, int last) const;
  std::string_view text() const { return text_; }
  // The line that holds 0-based text offset `at` (at < text().size()); a CR LF pair belongs to the line
  // before it.
  int lineAt(std::size_t at) const;
  // The same lines over another copy of the same text (after the text has moved).
  void rebind(std::string_view text) { text_ = owns_ ? std::string_view(owned_) : text; }

  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const LineTable* table, int index, std::size_t offset)
        : table_(table), index_(index), offset_(offset) {}
    std::string_view operator*() const {
      return table_->text_.substr(offset_, static_cast<std::size_t>(table_->lengths_[lineZeroBased()]));
    }
    iterator& operator++() {
      offset_ += static_cast<std::size_t>(table_->lengths_[lineZeroBased()]) + 2;
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    std::size_t lineZeroBased() const { return static_cast<std::size_t>(index_ - 1); }
    const LineTable* table_ = nullptr;
    int index_ = 1;
    std::size_t offset_ = 0;
  };
  iterator begin() const { return iterator(this, 1, 0); }
  iterator end() const { return iterator(this, count() + 1, 0); }

  // For a pass that writes the text and its CR LF pairs itself (below).
  class Builder;

 private:
  static constexpr int Stride = 64;  // a line position is kept for lines 1, 65, 129, ...
  // `lines` empty lines, the first at offset `at`, each after the CR LF that ends the one before.
  void addEmptyLines(std::size_t at, std::size_t lines);
  void add(std::size_t at, std::size_t length) {
    if ((lengths_.count() & (Stride - 1)) == 0) strideOffsets_.push_back(at);
    lengths_.append(static_cast<int>(length));
  }

  bool owns_ = false;
  std::string owned_;  // the joined text, for a table made by joining
  std::string_view text_;
  LineCounts lengths_;
  std::vector<std::size_t> strideOffsets_;
};

// For a pass that writes the text and the CR LF pairs in it itself: the same table the constructor
// would find in the finished text, made as the pairs are written, without a second pass over the text.
// Every CR LF pair of the finished text must be told, in order, and no other.
class LineTable::Builder {
 public:
  // At most mostLines lines will be told: their values are reserved once.
  explicit Builder(std::size_t mostLines);
  // `pairs` CR LF pairs written one after another from 0-based offset `at`: the first ends the line
  // begun after the last pair told, each other one an empty line.
  void pairsAt(std::size_t at, std::size_t pairs) {
    table_.add(start_, at - start_);
    if (pairs > 1) table_.addEmptyLines(at + 2, pairs - 1);
    start_ = at + 2 * pairs;
  }
  // The table over the finished text (which it views, as the constructor's does).
  LineTable finish(std::string_view text) &&;

 private:
  LineTable table_;
  std::size_t start_ = 0;  // where the line after the last pair told begins
};

// --- Stage A: page decoding ---
struct DecodedPage {
  ByteSeq pageBytes;  // one leading LF dropped; re-encoded into code page 936 when the page is UTF-8
  GbkText pageText;   // pageBytes as text
};
// Characters beyond ASCII that undeclared, well-formed UTF-8 must hold before the page is read as UTF-8.
inline constexpr int Utf8SniffMinimum = 4;
// With InputEncoding::Auto the page's own markup decides first: a "content=" declaration naming utf-8, or
// failing that the first <meta> tag that declares a charset (the HTML5 <meta charset=...> form too) naming
// utf-8. A page that declares no UTF-8 is still read as UTF-8 when all its bytes are well-formed UTF-8
// holding at least Utf8SniffMinimum characters beyond ASCII. Past those two, the charset the page declares
// (declaredCharset), or when it declares none the charset it came with from outside (charset: an HTTP
// header's), decides through decodeFromCharset: a page of the GBK family, of an unknown charset or of none
// is taken as code page 936 as it stands. InputEncoding::Named reads every page from charset.
DecodedPage decodePage(ByteSeq pageBytes, InputEncoding inputEncoding = InputEncoding::Auto,
                       std::string_view charset = {});
// decodePage's pageBytes alone. The extraction goes on with the text only, which these bytes become
// without a copy (GbkText keeps them up to the first 0x00).
ByteSeq decodePageBytes(ByteSeq pageBytes, InputEncoding inputEncoding = InputEncoding::Auto,
                        std::string_view charset = {});
// The page's markup names utf-8 in its charset declaration, by the two rules above; pageText is the page
// up to its first 0x00 byte.
bool declaresUtf8(std::string_view pageText);
// The charset the page's markup declares: group 1 of the "content=" rule when it matches, else the value
// of the first <meta> tag's charset attribute; empty when neither declares one (or the name is
// implausibly long).
std::string declaredCharset(std::string_view pageText);
// Where a charset name came from: the page's own markup, or outside it (a header, the user).
enum class CharsetSource { Markup, Outside };
// The page's bytes read from the named charset into code page 936 (services' charsetFamily): UTF-8 as the
// UTF-8 pages are, the GBK family and unknown names unchanged, others through their converter.
ByteSeq decodeFromCharset(ByteSeq pageBytes, std::string_view charset, CharsetSource source);
// Every byte is well-formed UTF-8 and at least Utf8SniffMinimum characters lie beyond ASCII.
bool readsAsUtf8(std::string_view pageBytes);
// The two rules above as regular expressions, as firstMatch reads them: the classic declaration,
// <meta http-equiv=... content="text/html; charset=...">, on one line; and the first <meta> tag that
// declares a charset in any form, HTML5's <meta charset="utf-8"> included, group 1 the declared name.
inline constexpr std::string_view CharsetPattern = R"(content=["'].*?charset=([^'"]*))";
inline constexpr std::string_view MetaCharsetPattern =
    R"(<meta\b[^>]*?\bcharset\s*=\s*["']?\s*([^\s"'<>/;]*))";

// --- Stage B: title ---
// The first <title>...</title> on one line, tags removed, cut before its first "-", "_", ",", "(" or " ".
GbkText extractTitle(const GbkText& pageText);
// The title element as firstMatch would find it; extractTitle finds the same element on the bytes.
inline constexpr std::string_view TitlePattern = "<title>.*?</title>";

// --- Stage C: markup stripping and line normalisation ---
// The shapes the markup rules' matches take. Each rule is a byte pattern read without regard to ASCII case,
// `.` matching every byte; the shape says how its leftmost match is found without a regex engine.
enum class MarkupShape {
  TagFromPrefix,   // the prefix, then anything up to the first ">":           "<div.*?>", "<.*?>"
  Literal,         // the prefix alone:                                          "</p>"
  Comment,         // "<!--", then anything up to the first "-->" after it:     "<!--.*?-->"
  Element,         // the prefix, up to the first ">", then up to the first
                   // closing tag after that:                                   "<script.*?>.*?<\/script>"
  ShortReference,  // "&", one to five bytes, ";" (as many as fit), or "&#" so: "&.{1,5};|&#.{1,5};"
  NamedReference,  // "&", three to ten word characters, ";":                  "&\w{3,10};"
};

struct MarkupRule {
  std::string_view pattern;  // the rule as a regular expression
  std::string_view replacement;
  std::string_view closingLiteral;  // every match of the pattern ends with it
  MarkupShape shape;
  std::string_view prefix;  // every match begins with it
};
extern const std::array<MarkupRule, 11> MarkupRules;
// The ninth markup rule, "<.*?>": every tag the earlier rules left. The title stage removes tags with it too.
inline const MarkupRule& AnyTagRule = MarkupRules[8];

// Every match of the rule replaced, left to right without overlap; the same text the regular expression
// would give through replaceAllMatches, found in one pass without backtracking.
GbkText applyMarkupRule(const MarkupRule& rule, GbkText text);

struct StrippedPage {
  GbkText pageText;     // the cleaned text: markup gone, every line break CR LF, space runs collapsed
  LineTable lineBytes;  // the cleaned text split at every CR LF, as views into pageText

  StrippedPage() = default;
  explicit StrippedPage(GbkText cleaned) : pageText(std::move(cleaned)), lineBytes(pageText.view()) {}
  // The cleaned text with its lines already found (lines made over this text, before it moved here).
  StrippedPage(GbkText cleaned, LineTable lines) : pageText(std::move(cleaned)), lineBytes(std::move(lines)) {
    lineBytes.rebind(pageText.view());
  }
  // A copy or a move keeps its lines pointing into its own text.
  StrippedPage(const StrippedPage& other) : pageText(other.pageText), lineBytes(other.lineBytes) {
    lineBytes.rebind(pageText.view());
  }
  StrippedPage(StrippedPage&& other) noexcept
      : pageText(std::move(other.pageText)), lineBytes(std::move(other.lineBytes)) {
    lineBytes.rebind(pageText.view());
  }
  StrippedPage& operator=(StrippedPage other) noexcept {
    pageText = std::move(other.pageText);
    lineBytes = std::move(other.lineBytes);
    lineBytes.rebind(pageText.view());
    return *this;
  }
};
// The rules are run over the page a stretch at a time (any stretch gives the same text; the tests use small
// ones), each stretch through all the rules while it is in the cache.
inline constexpr std::size_t MinimumStretchBytes = 16;
inline constexpr std::size_t PageStretchBytes = 64 * 1024;
// Takes the page text by value: the extraction hands its copy over, so the page is not held twice.
StrippedPage stripMarkup(GbkText pageText, std::size_t stretchBytes = PageStretchBytes);
// The text steps after the markup rules, in one pass: CR LF CR LF halved once, every line break made
// CR LF, tabs removed, runs of spaces collapsed. Each step steps over two-byte characters whole, so a CR,
// LF or tab right after a byte above 127 stays.
GbkText normaliseLineBreaks(const GbkText& text);
// Every run of runByte shrinks to its first byte; a run at the very start of the text disappears.
GbkText collapseRuns(const GbkText& text, int runByte);

// --- Stage D: punctuation census ---
// A hit at this byte position or beyond counts as no hit.
inline constexpr int MarkSearchLimit = 9000;
// The nineteen marks, ten full-width then their one-byte forms ("、" stands in both halves).
Array<ByteSeq> buildPunctuationMarks();
// Position of the earliest mark beginning at or after start and before MarkSearchLimit, or -1.
int findNextMark(const ByteSeq& line, int start, const Array<ByteSeq>& marks);
// Every occurrence of every mark, with no position limit ("、" counts twice).
int countMarks(const ByteSeq& data, const Array<ByteSeq>& marks);
// One count per line (markCounts): searches start at the line's second byte and go on two bytes after each
// hit.
LineCounts countLineMarks(const LineTable& lineBytes, const Array<ByteSeq>& marks);

// --- Stage E: body block selection ---
struct BlockChoice {
  GbkText bestBlock;            // empty when no block passed every test
  std::int64_t bestWeight = 0;  // its weight: bytes, with 80 for every CR LF
};
// lineBytes as stripMarkup makes them: no line holds a 0x00 byte or a CR LF pair. markCounts holds one
// count per line (countLineMarks of the same lines).
BlockChoice selectBodyBlock(const LineTable& lineBytes, const LineCounts& markCounts,
                            const Array<ByteSeq>& marks);

// --- Stage F: date and body trimming ---
// DatePattern: 20yy, a separator (- / 年 , .), a month of one or two digits, a separator (- / 月 , .), a day
// of one or two digits. The day character itself is not part of the date.
inline constexpr std::string_view DatePattern =
    "20\\d{2}[\\-\\/\xC4\xEA,\\.]\\d{1,2}[\\-\\/\xD4\xC2,\\.]\\d{1,2}";  // 年 = C4 EA, 月 = D4 C2
// The first match of DatePattern in text (as firstMatch would give it), or the empty text.
GbkText findDate(const GbkText& text);

struct DatedBlock {
  GbkText time;       // the date taken, or empty
  GbkText bestBlock;  // the block, cut after the date's line when the date came from near its top
};
// A date within the block's first 500 bytes is taken and the block cut after its line; with no date in
// the block, the first date of the whole cleaned page is taken and the block stays whole.
// Takes the block by value: the extraction hands its block over instead of copying it.
DatedBlock extractDate(GbkText bestBlock, const GbkText& pageText);
// Cuts the trailer (source, editor, page navigation) at the last sentence mark before it, drops blank
// lines at both ends and indents the first line by four spaces.
GbkText trimBody(const GbkText& body);

}  // namespace reader
