#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "byte_helpers.h"
#include "extract/stages.h"
#include "reference_stages.h"

namespace reader {
namespace {

using testing::G;
using testing::gbk;
using testing::hex;
using testing::readFile;

// "中文" in UTF-8 and in code page 936.
constexpr std::string_view kUtf8Zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";
constexpr std::string_view kGbkZhongwen = "\xD6\xD0\xCE\xC4";

TEST(DecodePage, StripsOneLeadingLineFeedOnly) {
  struct Case {
    std::string_view page, expected;
  };
  const Case cases[] = {
      {"", ""}, {"\n", ""}, {"\nx", "x"}, {"\n\nx", "\nx"}, {"\r\nx", "\r\nx"}, {" \nx", " \nx"},
  };
  for (const Case& c : cases) {
    DecodedPage decoded = decodePage(ByteSeq(c.page));
    EXPECT_EQ(decoded.pageBytes.bytes(), c.expected) << hex(c.page);
    EXPECT_EQ(decoded.pageText.bytes(), c.expected) << hex(c.page);
  }
  // pageText stops at a 0x00 byte; pageBytes keeps it.
  DecodedPage withNul = decodePage(ByteSeq(std::string_view("ab\0cd", 5)));
  EXPECT_EQ(withNul.pageBytes.bytes().size(), 5u);
  EXPECT_EQ(withNul.pageText.bytes(), "ab");
}

TEST(DecodePage, ConvertsPagesThatDeclareUtf8) {
  struct Case {
    std::string head;
    bool converted;
  };
  const Case cases[] = {
      {"<meta content='text/html; charset=UTF-8'>", true},
      {"<meta content=\"text/html; charset=utf-8\">", true},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Utf-8\" />", true},
      {"<meta content=\"text/html; charset=gb2312\">", false},
      {"<meta content=\"text/html; charset=gbk\">", false},
      {"<html><head></head>", false},
      // Without the hyphen the UTF-8 rules do not count it, but as the charset the page declares it is UTF-8.
      {"<meta content=\"text/html; charset=utf8\">", true},
      {"<meta content=\"text/html; charset=x-unknown\">", false},
      // The HTML5 form, which most pages today use alone.
      {"<meta charset=\"utf-8\">", true},
      {"<META CHARSET=UTF-8>", true},
      {"<meta\n  charset='utf-8' />", true},  // the tag may span lines
      {"<meta name=x charset = \" UTF-8\">", true},
      {"<meta charset=\"utf8\">", true},
      {"<meta charset=\"utf-16\">", true},  // markup cannot be UTF-16 and be read: taken as UTF-8
      {"<meta charset=\"gbk\">", false},
      // The first declaring tag decides, whichever its form.
      {"<meta http-equiv=\"Content-Type\" content=\"text/html;\n charset=gb2312\"><meta charset=\"utf-8\">",
       false},
      {"<meta charset=\"gb2312\"><meta charset=\"utf-8\">", false},
      {"<meta name=\"viewport\" content=\"width=device-width\"><meta charset=\"utf-8\">", true},
      // A classic declaration split over two lines is not seen by the classic test, but the tag is.
      {"<meta http-equiv=\"Content-Type\" content=\"text/html;\n charset=utf-8\">", true},
  };
  for (const Case& c : cases) {
    const std::string page = c.head + "<p>" + std::string(kUtf8Zhongwen) + "</p>";
    DecodedPage decoded = decodePage(ByteSeq(page));
    const std::string expected = c.converted ? c.head + "<p>" + std::string(kGbkZhongwen) + "</p>" : page;
    EXPECT_EQ(decoded.pageBytes.bytes(), expected) << c.head;
    EXPECT_EQ(decoded.pageText.bytes(), expected) << c.head;
  }
}

TEST(DecodePage, ClassicMatchRunsFromFirstContentToNearestCharset) {
  // The match begins at the first content=" that has a charset= after it on its line, and the "utf-8"
  // may stand anywhere in that stretch, even in another element.
  const std::string page =
      "<meta name=a content=\"x\"><meta name=utf-8 charset=\"gbk\">" + std::string(kUtf8Zhongwen);
  EXPECT_EQ(decodePage(ByteSeq(page)).pageText.bytes(),
            "<meta name=a content=\"x\"><meta name=utf-8 charset=\"gbk\">" + std::string(kGbkZhongwen));
}

std::string utf8(std::u8string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

TEST(DecodePage, UndeclaredPagesAreReadByTheirBytes) {
  // A page that declares no UTF-8 is read as UTF-8 only when every byte is well-formed UTF-8 and at least
  // Utf8SniffMinimum characters lie beyond ASCII; expected is the page as the reader then holds it.
  const std::string around = utf8(u8"新闻报道");  // four characters in UTF-8, on both sides of a fault
  struct Case {
    std::string_view what;
    std::string page, expected;
  };
  const Case cases[] = {
      {"undeclared UTF-8", utf8(u8"<p>多地项目连环爆雷</p>"), gbk(u8"<p>多地项目连环爆雷</p>")},
      {"gb2312 declared over UTF-8 bytes",
       "<meta content=\"text/html; charset=gb2312\">" + utf8(u8"<p>多地项目</p>"),
       "<meta content=\"text/html; charset=gb2312\">" + gbk(u8"<p>多地项目</p>")},
      {"gbk declared in the HTML5 form over UTF-8 bytes", "<meta charset=gbk>" + utf8(u8"多地项目"),
       "<meta charset=gbk>" + gbk(u8"多地项目")},
      {"GBK bytes undeclared", gbk(u8"<p>多地项目连环爆雷</p>"), gbk(u8"<p>多地项目连环爆雷</p>")},
      {"GBK bytes declared", "<meta content=\"text/html; charset=gbk\">" + gbk(u8"多地项目连环爆雷"),
       "<meta content=\"text/html; charset=gbk\">" + gbk(u8"多地项目连环爆雷")},
      {"GBK pair that fits UTF-8's shape but for its lead byte", "\xC1\xAA\xCD\xA8 \xC1\xAA\xCD\xA8",
       "\xC1\xAA\xCD\xA8 \xC1\xAA\xCD\xA8"},
      {"three characters beyond ASCII", utf8(u8"a中b文c字d"), utf8(u8"a中b文c字d")},
      {"four characters beyond ASCII", utf8(u8"a中b文c字d体"), gbk(u8"a中b文c字d体")},
      {"four characters of two, three and four bytes", utf8(u8"\u00e9\u00e9中\U0001F600"),
       gbk(u8"\u00e9\u00e9中?")},  // no code page 936 form for the last
      {"overlong C0 80", around + "\xC0\x80" + around, around + "\xC0\x80" + around},
      {"overlong E0 80 AF", around + "\xE0\x80\xAF" + around, around + "\xE0\x80\xAF" + around},
      {"overlong F0 80 80 AF", around + "\xF0\x80\x80\xAF" + around, around + "\xF0\x80\x80\xAF" + around},
      {"surrogate ED A0 80", around + "\xED\xA0\x80" + around, around + "\xED\xA0\x80" + around},
      {"above U+10FFFF, F4 90 80 80", around + "\xF4\x90\x80\x80" + around,
       around + "\xF4\x90\x80\x80" + around},
      {"lead byte F5", around + "\xF5\x80\x80\x80" + around, around + "\xF5\x80\x80\x80" + around},
      {"sequence cut at the end", around + "\xE4\xB8", around + "\xE4\xB8"},
      {"sequence cut by ASCII", around + "\xE4\xB8" + "a" + around, around + "\xE4\xB8" + "a" + around},
      {"stray continuation byte", around + "\x80" + around, around + "\x80" + around},
      {"byte-order mark and three characters", "\xEF\xBB\xBF" + utf8(u8"<p>多地项</p>"),
       gbk(u8"<p>多地项</p>")},
      {"byte-order mark and two characters", "\xEF\xBB\xBF" + utf8(u8"<p>多地</p>"),
       "\xEF\xBB\xBF" + utf8(u8"<p>多地</p>")},
      // The whole page counts, what follows a NUL too; the conversion then ends the text there.
      {"NUL in the middle of UTF-8 text", utf8(u8"中文") + std::string(1, '\0') + utf8(u8"多地"),
       gbk(u8"中文")},
      {"leading LF dropped before the bytes are read", "\n" + utf8(u8"多地项目"), gbk(u8"多地项目")},
      {"ASCII only", "<p>plain</p>", "<p>plain</p>"},
  };
  for (const Case& c : cases) {
    DecodedPage decoded = decodePage(ByteSeq(c.page));
    EXPECT_EQ(decoded.pageBytes.bytes(), c.expected) << c.what << ": " << hex(decoded.pageBytes.bytes());
    EXPECT_EQ(decoded.pageText.bytes(), toText(ByteSeq(c.expected)).bytes()) << c.what;
  }
}

TEST(DecodePage, ChosenInputEncodingOverridesThePage) {
  const std::string declaredUtf8 = "<meta charset=\"utf-8\">" + utf8(u8"多地项目");
  const std::string threeCharacters = utf8(u8"多地项");
  const std::string gbkPage = gbk(u8"多地项目");
  struct Case {
    std::string_view what;
    std::string page;
    InputEncoding encoding;
    std::string expected;
  };
  const Case cases[] = {
      {"declared UTF-8 taken as GBK", declaredUtf8, InputEncoding::Gbk, declaredUtf8},
      {"undeclared UTF-8 taken as GBK", utf8(u8"多地项目"), InputEncoding::Gbk, utf8(u8"多地项目")},
      {"too few characters to tell, taken as UTF-8", threeCharacters, InputEncoding::Utf8, gbk(u8"多地项")},
      {"too few characters to tell, auto", threeCharacters, InputEncoding::Auto, threeCharacters},
      {"ASCII taken as UTF-8", "<p>a</p>", InputEncoding::Utf8, "<p>a</p>"},
      {"GBK taken as GBK", gbkPage, InputEncoding::Gbk, gbkPage},
      {"leading LF dropped whatever the choice", "\n" + gbkPage, InputEncoding::Gbk, gbkPage},
  };
  for (const Case& c : cases) {
    DecodedPage decoded = decodePage(ByteSeq(c.page), c.encoding);
    EXPECT_EQ(decoded.pageBytes.bytes(), c.expected) << c.what;
    EXPECT_EQ(decoded.pageText.bytes(), toText(ByteSeq(c.expected)).bytes()) << c.what;
  }
  // GBK bytes forced through UTF-8 are not text in it: the conversion marks them, it does not pass them on.
  EXPECT_NE(decodePage(ByteSeq(gbkPage), InputEncoding::Utf8).pageBytes.bytes(), gbkPage);
}

// The text of a page's first one-line <title> element, or nothing.
std::string titleElementText(const std::string& page) {
  std::string lower = page;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t open = lower.find("<title>");
  if (open == std::string::npos) return "";
  const std::size_t start = open + 7;
  const std::size_t close = lower.find("</title>", start);
  const std::size_t lineEnd = lower.find('\n', start);
  if (close == std::string::npos || lineEnd < close) return "";
  return page.substr(start, close - start);
}

TEST(DecodePage, EveryCorpusPageIsReadInTheEncodingOfItsBytes) {
  // The corpus manifest records what each page's bytes really are, found apart from the reader.
  const std::filesystem::path pages(READER_CORPUS_DIR);
  std::ifstream manifest(pages.parent_path() / "MANIFEST.tsv");
  ASSERT_TRUE(manifest) << "no MANIFEST.tsv beside " << pages;
  std::string row;
  std::getline(manifest, row);  // the header
  int rows = 0, undeclaredUtf8 = 0;
  while (std::getline(manifest, row)) {
    std::vector<std::string> columns;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    ASSERT_GE(columns.size(), 8u) << row;
    const std::string& file = columns[0];
    const std::string& declared = columns[5];
    const bool utf8Bytes = columns[7] == "utf-8";
    ++rows;
    const std::string page = readFile((pages / file).string());
    const DecodedPage decoded = decodePage(ByteSeq(page));
    const DecodedPage asBytesAre =
        decodePage(ByteSeq(page), utf8Bytes ? InputEncoding::Utf8 : InputEncoding::Gbk);
    EXPECT_EQ(decoded.pageBytes, asBytesAre.pageBytes) << file;
    if (!utf8Bytes || declared.find("utf-8") != std::string::npos) continue;
    // Pages in UTF-8 that do not say so: their title now reads as the title element does in UTF-8.
    ++undeclaredUtf8;
    const std::string expectedStart = titleElementText(page);
    const std::string title = gbkToUtf8(extractTitle(decoded.pageText).view());
    EXPECT_EQ(title.empty(), expectedStart.empty()) << file;
    EXPECT_EQ(expectedStart.rfind(title, 0), 0u) << file << ": " << title;
  }
  EXPECT_EQ(rows, 141);
  EXPECT_EQ(undeclaredUtf8, 11);
}

TEST(DecodePage, CharactersBeginWhereTheConverterBeginsThem) {
  // The declaration search on bytes rests on two facts about code page 936: a first byte 81-FE takes the
  // byte after it exactly when that is 40-7E or 80-FE, and no character of it folds to an ASCII letter
  // (U+017F and U+212A fold to "s" and "k" when case is ignored).
  for (int first = 0x81; first <= 0xFE; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string bytes = {static_cast<char>(first), static_cast<char>(second), ' '};
      const std::u16string units = gbkToUtf16(bytes);
      const bool pair = (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE);
      ASSERT_EQ(units.size() == 2, pair) << hex(bytes);
      for (char16_t unit : units) ASSERT_TRUE(unit != 0x017F && unit != 0x212A) << hex(bytes);
    }
  }
  for (int single = 0; single < 256; ++single) {
    for (char16_t unit : gbkToUtf16(std::string(1, static_cast<char>(single))))
      ASSERT_TRUE(unit != 0x017F && unit != 0x212A) << single;
  }
}

TEST(DecodePage, DeclarationFoundOnTheBytesAgreesWithTheExpressions) {
  // Pages pieced together from the parts the two declaration rules turn on, first bytes of code page 936
  // before letters and quotes among them.
  const std::string_view pieces[] = {
      "<meta",
      "<META",
      "<metadata",
      " ",
      "\n",
      "\t",
      "\r",
      "\f",
      "\v",
      "content=",
      "CONTENT=",
      "\"",
      "'",
      "charset",
      "Charset=",
      "charset=",
      "=",
      "utf-8",
      "UTF-8",
      "utf8",
      "gbk",
      ">",
      "<",
      "/",
      ";",
      "x",
      "_",
      "-8",
      "\x81",
      "\xB0",
      "\x80",
      "\xFF",
      "\xB0\xA1",
      "\x7F",
      "@",
      "\xFE",
      "\xA3\xF5",
      "\xAA\xA1",
      "\xE4\xB8\xAD",
      "content=\"text/html; charset=utf-8\"",
      "<meta charset=utf-8>",
      "<meta charset=\"gbk\">",
  };
  std::mt19937 random(20261212);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(1, 24);
  int utf8Pages = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string page;
    for (int n = count(random); n > 0; --n) page += pieces[pick(random)];
    const bool expected = reference::declaresUtf8(GbkText(page));
    ASSERT_EQ(declaresUtf8(page), expected) << hex(page) << "\n" << page;
    utf8Pages += expected;
  }
  EXPECT_GT(utf8Pages, 400);  // both answers well represented
  EXPECT_LT(utf8Pages, 3600);
}

TEST(DecodePage, Utf8TestAgreesWithOneCodePointAtATime) {
  const std::string_view pieces[] = {
      "a",
      "<p>",
      "\xE4\xB8\xAD",
      "\xC3\xA9",
      "\xF0\x9F\x98\x80",
      "\xEF\xBB\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x80\xAF",
      "\xE0\xA0\x80",
      "\xED\x9F\xBF",
      "\xED\xA0\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF5\x80\x80\x80",
      "\x80",
      "\xBF",
      "\xE4",
      "\xE4\xB8",
      "\xF0\x9F\x98",
      "\xD6\xD0",
      std::string_view("\0", 1),
  };
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 12);
  std::uniform_int_distribution<int> wellFormedOnly(0, 1);
  int utf8Pages = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string page;
    const bool clean = wellFormedOnly(random);  // else every piece may come up
    for (int n = count(random); n > 0; --n) page += pieces[clean ? pick(random) % 6 : pick(random)];
    const bool expected = reference::readsAsUtf8(page);
    ASSERT_EQ(readsAsUtf8(page), expected) << hex(page);
    utf8Pages += expected;
  }
  EXPECT_GT(utf8Pages, 2000);
}

TEST(DecodePage, EveryCorpusPageDecodesAsTheRulesRead) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    const std::string page = readFile(entry.path());
    const DecodedPage fast = decodePage(ByteSeq(page));
    const DecodedPage reference = reference::decodePage(ByteSeq(page));
    EXPECT_EQ(fast.pageBytes, reference.pageBytes) << entry.path();
    EXPECT_EQ(fast.pageText.bytes(), reference.pageText.bytes()) << entry.path();
  }
  EXPECT_EQ(pages, 141);
}

TEST(ExtractTitle, CutsBeforeTheFirstSeparator) {
  struct Case {
    std::u8string_view page, title;
  };
  const Case cases[] = {
      {u8"<title>Storm warning - Evening News</title>", u8"Storm"},
      {u8"<head><TITLE>新闻标题_滨江新闻网</TITLE>", u8"新闻标题"},
      {u8"<title>没有任何分隔符的标题</title>", u8"没有任何分隔符的标题"},
      {u8"<title>全角，分隔符－不算</title>", u8"全角，分隔符－不算"},
      {u8"<title>ABC(1)</title>", u8"ABC"},
      {u8"<title> leading space</title>", u8""},
      {u8"<title>-dash</title>", u8""},
      {u8"<title></title>", u8""},
      {u8"<p>no title here</p>", u8""},
      {u8"<title id='t'>News</title>", u8""},
      {u8"<title>News <b>today</b></title>", u8"News"},
      {u8"<title>Two\nlines</title>", u8""},
      {u8"<title>first</title><title>second</title>", u8"first"},
      {u8"<title>a,b_c</title>", u8"a"},
      {u8"<title>Q&amp;A</title>", u8"Q&amp;A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractTitle(G(c.page)), G(c.title)) << hex(G(c.page).bytes());
  }
}

TEST(ExtractTitle, SeparatorsAreSearchedByCharacter) {
  // 81 5F is one two-byte character whose second byte has the value of "_".
  EXPECT_EQ(extractTitle(GbkText("<title>A\x81_B</title>")).bytes(), "A\x81_B");
  EXPECT_EQ(extractTitle(GbkText("<title>A\x81_B_C</title>")).bytes(), "A\x81_B");
}

TEST(ExtractTitle, LongTitleWithoutSeparatorKeeps99999Bytes) {
  const std::string longTitle(100005, 'x');
  EXPECT_EQ(extractTitle(GbkText("<title>" + longTitle + "</title>")).bytes().size(), 99999u);
  EXPECT_EQ(extractTitle(GbkText("<title>" + std::string(500, 'y') + "</title>")).bytes(),
            std::string(500, 'y'));
  (void)gbk;
}

}  // namespace
}  // namespace reader
