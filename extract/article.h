// The extraction: from the bytes of one fetched page to its date, title and body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/byte_text.h"

namespace reader {

// How the page's bytes are read. Auto: UTF-8 when the page declares it, or when its bytes are well-formed
// UTF-8 with enough characters beyond ASCII to tell; otherwise the charset the page declares, or failing
// that the charset it came with (an HTTP header's): Big5, GB18030, Shift_JIS and the like are converted,
// and a page of the GBK family, of an unknown charset or of none is code page 936 as it stands. Gbk and
// Utf8 take every page as that encoding, whatever it declares; Named takes every page as the charset
// named beside it.
enum class InputEncoding { Auto, Gbk, Utf8, Named };

struct ArticleResult {
  GbkText time;   // the date exactly as the date pattern matched it; empty when none was taken
  GbkText title;  // the title element without tags, cut before its first separator
  GbkText body;   // the chosen block, trimmed, re-joined with CR LF, indented by four spaces
  friend bool operator==(const ArticleResult&, const ArticleResult&) = default;
};

// Runs the six stages in their fixed order on pageBytes (which may be empty) and returns a result the
// caller owns outright. Never fails: a page with nothing to find gives empty fields and a body of four
// spaces. Rebuilds PunctuationMarks first. Safe to call from many threads at once: each thread has its
// own punctuation list, and the rest of what an extraction reads is built once and never changed.
// Exhausted memory in any stage goes to fatalOutOfMemory, never out as an exception. Lengths and
// positions inside are int: callers keep pages below 2^31 bytes.
//
// charset: with Auto, the charset the page came with from outside its markup (an HTTP header's, or empty);
// with Named, the charset every page is read in; otherwise unused.
ArticleResult extractArticle(ByteSeq pageBytes, InputEncoding inputEncoding = InputEncoding::Auto,
                             std::string_view charset = {});

// How pages are read when the user names an encoding: "auto"; a name of the GBK family (gbk, gb2312,
// cp936, ...) is Gbk and one of UTF-8 is Utf8; any other charset a converter knows (big5, gb18030,
// shift_jis, ...) is Named, with that name as the charset. Nothing for a name no converter knows.
struct PageReading {
  InputEncoding encoding = InputEncoding::Auto;
  std::string charset;  // Named: the charset every page is read in
};
std::optional<PageReading> pageReadingNamed(std::string_view name);

// The calling thread's punctuation list: empty at start-up, rebuilt by every extraction, released at
// shut-down. The programs call these two around their lifetime; a thread's list also goes when the
// thread ends.
void clearPunctuationMarks();
void releasePunctuationMarks();

}  // namespace reader
