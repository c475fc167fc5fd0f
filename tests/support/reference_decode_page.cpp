// The page decoding with the charset declarations found by the two regular expressions over the whole page,
// and the UTF-8 test one code point at a time: the reference for extract/decode_page.cpp, which reads the
// declarations off the bytes in one pass and skips ASCII eight bytes at a time.
#include "extract/byte_search.h"
#include "reference_stages.h"
#include "services/charset.h"
#include "services/patterns.h"

namespace reader::reference {
namespace {

const GbkText Utf8Name("utf-8");

// The length of the well-formed UTF-8 character at bytes[i] (a byte above 127), or 0, after the table of
// well-formed byte sequences in the Unicode standard.
std::size_t wellFormedLength(std::string_view bytes, std::size_t i) {
  struct Row {
    unsigned char leadLow, leadHigh, secondLow, secondHigh;
    std::size_t length;
  };
  static constexpr Row Rows[] = {
      {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (const Row& row : Rows) {
    if (byte(i) < row.leadLow || byte(i) > row.leadHigh) continue;
    if (i + row.length > bytes.size()) return 0;
    if (byte(i + 1) < row.secondLow || byte(i + 1) > row.secondHigh) return 0;
    for (std::size_t k = 2; k < row.length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return row.length;
  }
  return 0;
}

}  // namespace

bool declaresUtf8(const GbkText& pageText) {
  const MatchSubject subject(pageText);
  const GbkText charsetDeclaration = firstMatch(subject, GbkText(CharsetPattern), false);
  if (findText(charsetDeclaration, Utf8Name, std::nullopt, true) != -1) return true;
  const GbkText declaredName = firstMatchGroup(subject, GbkText(MetaCharsetPattern), 1, false);
  return textLength(declaredName) == textLength(Utf8Name) &&
         findText(declaredName, Utf8Name, std::nullopt, true) == 1;
}

bool readsAsUtf8(std::string_view pageBytes) {
  int beyondAscii = 0;
  for (std::size_t i = 0; i < pageBytes.size();) {
    if (static_cast<unsigned char>(pageBytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = wellFormedLength(pageBytes, i);
    if (length == 0) return false;
    i += length;
    ++beyondAscii;
  }
  return beyondAscii >= Utf8SniffMinimum;
}

std::string declaredCharset(const GbkText& pageText) {
  const MatchSubject subject(pageText);
  const bool classic = !firstMatch(subject, GbkText(CharsetPattern), false).empty();
  const GbkText name =
      firstMatchGroup(subject, GbkText(classic ? CharsetPattern : MetaCharsetPattern), 1, false);
  constexpr int kLongestCharsetName = 64;
  return textLength(name) > kLongestCharsetName ? std::string() : std::string(name.view());
}

DecodedPage decodePage(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset) {
  if (equalBytes(leftBytes(pageBytes, 1), ByteSeq("\n"))) {
    pageBytes = rightBytes(pageBytes, byteLength(pageBytes) - 1);
  }
  GbkText pageText = toText(pageBytes);
  if (inputEncoding == InputEncoding::Named) {
    pageBytes = decodeFromCharset(pageBytes, charset, CharsetSource::Outside);
    return DecodedPage{pageBytes, toText(pageBytes)};
  }
  // Neither declaration can name utf-8 in a page that never says it; most pages in code page 936 don't.
  const bool mayDeclare = bytesearch::findFolded(pageText.view(), 0, "utf-8") != bytesearch::npos;
  const bool fromUtf8 = inputEncoding == InputEncoding::Utf8 ||
                        (inputEncoding == InputEncoding::Auto &&
                         ((mayDeclare && declaresUtf8(pageText)) || readsAsUtf8(pageBytes.view())));
  if (fromUtf8) {
    pageBytes = convertCharset(pageBytes, Utf8Name, GbkText("gb2312"));
    pageText = toText(pageBytes);
  } else if (inputEncoding == InputEncoding::Auto) {
    const std::string declared = declaredCharset(pageText);
    pageBytes = declared.empty() ? decodeFromCharset(pageBytes, charset, CharsetSource::Outside)
                                 : decodeFromCharset(pageBytes, declared, CharsetSource::Markup);
    pageText = toText(pageBytes);
  }
  return DecodedPage{std::move(pageBytes), std::move(pageText)};
}

}  // namespace reader::reference
