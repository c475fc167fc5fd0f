// Stage A: the page's bytes become the reader's text, converted from UTF-8 when the page is UTF-8.
//
// The charset declaration is read straight off the bytes. Its two rules are regular expressions over the
// page's characters (bytes read as code page 936):
//   content=["'].*?charset=([^'"]*)                            the whole match must hold "utf-8"
//   <meta\b[^>]*?\bcharset\s*=\s*["']?\s*([^\s"'<>/;]*)       group 1 must be "utf-8"
// (case ignored, `.` stopping at LF, \s one of tab, LF, FF, CR, space). Every byte either expression
// looks for is ASCII, so the search runs on bytes; the one thing characters change is that a first byte
// of code page 936 may take a letter as its second byte, so a letter found on the bytes counts only when
// it starts a character.
//
// Checked against reference::decodePage, declaresUtf8 and readsAsUtf8, the expressions through the regex
// service and UTF-8 one code point at a time (tests/support/reference_decode_page.cpp), in
// decode_title_test.cpp, fast_paths_test.cpp and fuzz_patterns.cpp.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/byte_search.h"
#include "extract/stages.h"
#include "services/charset.h"
#include "text/ascii.h"

namespace reader {
namespace {

using bytesearch::npos;

const GbkText Utf8Name("utf-8");
const GbkText Gb2312Name("gb2312");

const bytesearch::FoldedLiteral Utf8Literal("utf-8");
const bytesearch::FoldedLiteral ContentLiteral("content=");
const bytesearch::FoldedLiteral CharsetAssignLiteral("charset=");
const bytesearch::FoldedLiteral MetaLiteral("<meta");
const bytesearch::FoldedLiteral CharsetLiteral("charset");

bool isWordByte(unsigned char c) {
  return ascii::isWordByte(static_cast<char>(c));
}
bool isSpace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Where the characters of code page 936 begin: a byte 81-FE takes the byte after it when that can be a
// second byte (40-7E, 80-FE); every other byte stands alone. A byte that is never a second byte (below
// 40, 7F, FF) always begins a character, so a position is placed by walking on from the last such byte
// before it. Positions asked about never go back, so a page costs one walk at most.
class CharacterStarts {
 public:
  explicit CharacterStarts(std::string_view text) : text_(text) {}

  // Whether a character begins at byte position at; the character before it is at previous.
  bool startsCharacter(std::size_t at, std::size_t& previous) {
    if (at == 0) return true;
    previous = characterHolding(at - 1);
    return previous + length(previous) == at;
  }

 private:
  std::size_t length(std::size_t at) const {
    const auto first = byte(at);
    if (first < 0x81 || first == 0xFF || at + 1 >= text_.size()) return 1;
    const auto second = byte(at + 1);
    return (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE) ? 2 : 1;
  }
  static bool neverSecond(unsigned char c) { return c < 0x40 || c == 0x7F || c == 0xFF; }
  unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(text_[at]); }

  std::size_t characterHolding(std::size_t at) {
    std::size_t from = walked_;
    for (std::size_t i = at; i > from; --i) {
      if (neverSecond(byte(i - 1))) {
        from = i;
        break;
      }
    }
    while (from + length(from) <= at) from += length(from);
    walked_ = from;
    return from;
  }

  std::string_view text_;
  std::size_t walked_ = 0;  // a position known to begin a character
};

// Whether "utf-8" stands in the matched stretch once it has been read as characters and written back,
// as the match of the expression is: a byte that is no character of code page 936 comes back as "?".
bool holdsUtf8Name(std::string_view match) {
  // Letters, digits and "-" come back only from themselves, so what the bytes lack the characters lack.
  if (Utf8Literal.find(match, 0) == npos) return false;
  for (unsigned char c : match) {
    if (c >= 0x80) {
      const GbkText roundTrip = utf8ToGbk(gbkToUtf8(match));
      return findText(roundTrip, Utf8Name, std::nullopt, true) != -1;
    }
  }
  return true;
}

// One charset declaration as a rule finds it: the whole matched stretch, and the charset it names.
struct Declaration {
  std::string_view match;  // the whole match; empty when the rule finds none
  std::string_view name;   // the charset named
};

// content=["'].*?charset=([^'"]*): the first "content=" and quote with a "charset=" after it on the same
// line, through the nearest such "charset=" and the value up to the next quote (group 1, the name).
Declaration classicDeclaration(std::string_view text) {
  CharacterStarts characters(text);
  std::size_t previous = 0;
  for (std::size_t from = 0;;) {
    const std::size_t content = ContentLiteral.find(text, from);
    if (content == npos || content + 8 >= text.size()) return {};
    const char quote = text[content + 8];
    if ((quote != '"' && quote != '\'') || !characters.startsCharacter(content, previous)) {
      from = content + 1;
      continue;
    }
    const std::size_t lineEnd = std::min(text.find('\n', content + 9), text.size());
    const std::string_view line = text.substr(0, lineEnd);
    std::size_t charset = CharsetAssignLiteral.find(line, content + 9);
    while (charset != npos && !characters.startsCharacter(charset, previous)) {
      charset = CharsetAssignLiteral.find(line, charset + 1);
    }
    if (charset == npos) {
      // Every later "content=" on this line has even less of it to find a "charset=" in.
      from = lineEnd;
      continue;
    }
    const std::size_t valueEnd = std::min(text.find_first_of("'\"", charset + 8), text.size());
    return {text.substr(content, valueEnd - content), text.substr(charset + 8, valueEnd - charset - 8)};
  }
}

// <meta\b[^>]*?\bcharset\s*=\s*["']?\s*([^\s"'<>/;]*): the first <meta> tag with a charset attribute,
// whichever form the tag takes; group 1 is the name. maxName bounds how much of the name is read: the
// UTF-8 test needs one byte more than "utf-8" to tell, the declared charset a name's worth.
Declaration metaDeclaration(std::string_view text, std::size_t maxName) {
  CharacterStarts characters(text);
  std::size_t previous = 0;
  for (std::size_t from = 0;;) {
    const std::size_t meta = MetaLiteral.find(text, from);
    if (meta == npos) return {};
    const std::size_t afterName = meta + 5;
    if (afterName < text.size() && isWordByte(static_cast<unsigned char>(text[afterName]))) {
      from = meta + 1;  // "<metadata" and the like
      continue;
    }
    const std::size_t tagEnd = std::min(text.find('>', afterName), text.size());
    const std::string_view tag = text.substr(0, tagEnd);
    for (std::size_t charset = CharsetLiteral.find(tag, afterName); charset != npos;
         charset = CharsetLiteral.find(tag, charset + 1)) {
      if (!characters.startsCharacter(charset, previous)) continue;
      if (charset - previous == 1 && isWordByte(static_cast<unsigned char>(text[previous]))) continue;
      std::size_t at = charset + 7;
      while (at < text.size() && isSpace(static_cast<unsigned char>(text[at]))) ++at;
      if (at == text.size() || text[at] != '=') continue;
      ++at;
      while (at < text.size() && isSpace(static_cast<unsigned char>(text[at]))) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) ++at;
      while (at < text.size() && isSpace(static_cast<unsigned char>(text[at]))) ++at;
      std::size_t valueEnd = at;
      constexpr std::string_view stops = "\t\n\f\r \"'<>/;";
      while (valueEnd < text.size() && valueEnd - at <= maxName && stops.find(text[valueEnd]) == npos) {
        ++valueEnd;
      }
      return {text.substr(meta, valueEnd - meta), text.substr(at, valueEnd - at)};
    }
    if (tagEnd == text.size()) return {};
    from = tagEnd;  // a later "<meta" before this ">" has the same candidates, fewer of them
  }
}

bool classicDeclarationNamesUtf8(std::string_view text) {
  const Declaration declaration = classicDeclaration(text);
  return !declaration.match.empty() && holdsUtf8Name(declaration.match);
}

bool metaCharsetNamesUtf8(std::string_view text) {
  const std::string_view name = metaDeclaration(text, Utf8Name.bytes().size()).name;
  return name.size() == Utf8Name.bytes().size() && Utf8Literal.find(name, 0) == 0;
}

// The longest charset name taken from a page: the longest of ICU's names is under 40 bytes.
constexpr std::size_t kLongestCharsetName = 64;

ByteSeq fromUtf8(const ByteSeq& pageBytes) {
  return convertCharset(pageBytes, Utf8Name, Gb2312Name);
}

}  // namespace

std::string declaredCharset(std::string_view pageText) {
  // Either rule needs "charset" in the page.
  if (CharsetLiteral.find(pageText, 0) == npos) return {};
  const Declaration classic = classicDeclaration(pageText);
  const Declaration declaration =
      classic.match.empty() ? metaDeclaration(pageText, kLongestCharsetName) : classic;
  if (declaration.name.size() > kLongestCharsetName) return {};
  return std::string(declaration.name);
}

ByteSeq decodeFromCharset(ByteSeq pageBytes, std::string_view charset, CharsetSource source) {
  switch (charsetFamily(charset)) {
    case CharsetFamily::Utf8:
      return fromUtf8(pageBytes);
    case CharsetFamily::Wide:
      // A page's markup that could be read to find the declaration is not UTF-16; browsers take it as
      // UTF-8. A server's word is taken as it stands.
      return source == CharsetSource::Markup ? fromUtf8(pageBytes) : convertToCodePage936(pageBytes, charset);
    case CharsetFamily::Other:
      return convertToCodePage936(pageBytes, charset);
    case CharsetFamily::CodePage936:
    case CharsetFamily::Unknown:
      break;
  }
  return pageBytes;
}

bool declaresUtf8(std::string_view pageText) {
  // Either rule needs "utf-8" in the page; most pages in code page 936 never say it.
  if (Utf8Literal.find(pageText, 0) == npos) return false;
  // Most pages today declare UTF-8 only in the HTML5 form, which the classic rule cannot see. The first
  // declaring tag decides, whichever its form, as in a browser.
  return classicDeclarationNamesUtf8(pageText) || metaCharsetNamesUtf8(pageText);
}

// Pages saved from a browser or served with the charset only in the HTTP header are UTF-8 without saying
// so; text in code page 936 of any length is practically never well-formed UTF-8, so the bytes can tell.
bool readsAsUtf8(std::string_view pageBytes) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pageBytes.data());
  const std::size_t size = pageBytes.size();
  int beyondAscii = 0;
  std::size_t i = 0;
  while (i < size) {
    // ASCII runs, the bulk of any page (all of a page of markup or line breaks), 64 bytes at a time, then
    // eight.
#if defined(__SSE2__)
    while (size - i >= 64) {
      const auto block = [&](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at));
      };
      const __m128i any = _mm_or_si128(_mm_or_si128(block(0), block(16)), _mm_or_si128(block(32), block(48)));
      if (_mm_movemask_epi8(any) != 0) break;
      i += 64;
    }
#endif
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    while (i < size && bytes[i] < 0x80) ++i;
    if (i == size) break;
    // One character beyond ASCII, well-formed: no overlong form, no surrogate D800-DFFF, nothing above
    // U+10FFFF, nothing cut short.
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;  // a continuation byte out of place, C0, C1 or F5 and above
    }
    if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += length;
    ++beyondAscii;
  }
  return beyondAscii >= Utf8SniffMinimum;
}

ByteSeq decodePageBytes(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset) {
  if (!pageBytes.empty() && pageBytes.view().front() == '\n') {
    std::string bytes = std::move(pageBytes).release();
    bytes.erase(0, 1);
    pageBytes = ByteSeq(std::move(bytes));
  }
  if (inputEncoding == InputEncoding::Utf8) return fromUtf8(pageBytes);
  if (inputEncoding == InputEncoding::Named)
    return decodeFromCharset(std::move(pageBytes), charset, CharsetSource::Outside);
  if (inputEncoding == InputEncoding::Gbk) return pageBytes;
  // The declaration is read in the page's text: its bytes up to the first 0x00.
  const std::string_view pageText = pageBytes.view().substr(0, pageBytes.view().find('\0'));
  if (declaresUtf8(pageText) || readsAsUtf8(pageBytes.view())) return fromUtf8(pageBytes);
  // Most pages stay in code page 936 as they are: they declare it, or nothing, or a name no converter
  // knows, and come with no charset from outside.
  const std::string declared = declaredCharset(pageText);
  if (!declared.empty()) return decodeFromCharset(std::move(pageBytes), declared, CharsetSource::Markup);
  return decodeFromCharset(std::move(pageBytes), charset, CharsetSource::Outside);
}

DecodedPage decodePage(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset) {
  ByteSeq decoded = decodePageBytes(std::move(pageBytes), inputEncoding, charset);
  GbkText pageText = toText(decoded);
  return DecodedPage{std::move(decoded), std::move(pageText)};
}

}  // namespace reader
