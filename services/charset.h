// Code page 936 at the reader's boundaries, and the charset conversion of the page decoding.
//
// Every text that crosses between a GbkText and Unicode (the pattern services, the window, the terminal)
// goes through the one conversion pair below, so that all of them agree with Windows code page 936:
// 0x80 is €, A1A4 is U+00B7, A1AA is U+2014, user-defined codes go to the Private Use Area and back.
//
// Callers in production: the window (app/widget_text.h) through the UTF-16 pair; the command-line reader's
// output, the title stage's round trip and firstMatch through the UTF-8 pair; the page decoding through
// convertCharset. In tests: charset_test.cpp, and charset_tables_test.cpp and fuzz_charset.cpp, which hold
// the tables against ICU's own converter.
#pragma once

#include <string>
#include <string_view>

#include "text/byte_text.h"

namespace reader {

// GBK bytes to Unicode. An invalid lead byte gives one U+FFFD and the byte after it is read afresh; a
// dangling lead byte at the end gives U+FFFD.
std::u16string gbkToUtf16(std::string_view gbkBytes);
std::string gbkToUtf8(std::string_view gbkBytes);

// Unicode to GBK. Every code point code page 936 cannot hold becomes exactly one "?", default-ignorable
// ones (U+200B and the like) included; no best-fit mapping. The text ends before its first U+0000.
GbkText utf16ToGbk(std::u16string_view text);
GbkText utf8ToGbk(std::string_view utf8Bytes);

// Re-encodes bytes from one named charset into another through Unicode and code page 936, as the page
// decoding needs for its one call ("utf-8" to "gb2312"): invalid input gives U+FFFD, one leading U+FEFF
// is dropped, the text ends before its first U+0000, and what code page 936 cannot hold becomes "?".
// An unknown charset name, an empty input or a converter error give an empty ByteSeq.
ByteSeq convertCharset(const ByteSeq& bytes, const GbkText& fromCharset, const GbkText& toCharset);

// What a charset named by a page or a server is to the page decoding:
//   CodePage936  the GBK family (gbk, gb2312, cp936, x-gbk, euc-cn, ...): the page's bytes as they are
//   Utf8         UTF-8 by any of its names
//   Wide         UTF-16 or UTF-32 by any name; a page's markup cannot truly declare them, since the
//                declaration itself would not be ASCII, and browsers read such a page as UTF-8
//   Other        another charset ICU converts (Big5, GB18030, Shift_JIS, EUC-KR, ISO-8859-x, ...)
//   Unknown      empty, or a name ICU does not know
// Names are matched without regard to case, spaces around them ignored.
enum class CharsetFamily { CodePage936, Utf8, Wide, Other, Unknown };
CharsetFamily charsetFamily(std::string_view name);

// Bytes in a charset of the Other family (or a Wide one) re-encoded into code page 936, as convertCharset
// does for UTF-8: invalid input gives U+FFFD, one leading U+FEFF is dropped, the text ends before its first
// U+0000, and what code page 936 cannot hold becomes "?". The names browsers read as windows-1252
// (us-ascii, iso-8859-1, latin1) are read so here too. An unknown name gives an empty ByteSeq.
ByteSeq convertToCodePage936(const ByteSeq& bytes, std::string_view charsetName);

}  // namespace reader
