#include <gtest/gtest.h>

#include "byte_helpers.h"
#include "charset_pages.h"
#include "extract/article.h"

namespace reader {
namespace {

using testing::gbk;

TEST(ExtractArticle, EmptyPageGivesOnlyTheIndent) {
  ArticleResult result = extractArticle(ByteSeq());
  EXPECT_EQ(result.title.bytes(), "");
  EXPECT_EQ(result.time.bytes(), "");
  EXPECT_EQ(result.body.bytes(), "    ");
}

TEST(ExtractArticle, DateFromThePageWhenNoBlockQualifies) {
  ArticleResult result = extractArticle(ByteSeq("<title>T</title><p>posted 2020-5-6</p>"));
  EXPECT_EQ(result.title.bytes(), "T");
  EXPECT_EQ(result.time.bytes(), "2020-5-6");
  EXPECT_EQ(result.body.bytes(), "    ");
}

TEST(ExtractArticle, RepeatedExtractionsAreIndependent) {
  const std::string paragraph =
      gbk(u8"这是一段足够长的正文，里面有逗号，也有句号。它应该被选为正文的一部分，没有问题。");
  const std::string page = "<title>" + gbk(u8"标题_网站") +
                           "</title>\n<div>nav</div>\n<div>2021-3-4</div>\n<p>" + paragraph + "</p>\n<p>" +
                           paragraph + "</p>\n<div>a</div><div>b</div><div>c</div><div>d</div>";
  ArticleResult first = extractArticle(ByteSeq(page));
  const ArticleResult firstCopy = first;
  ArticleResult empty = extractArticle(ByteSeq());
  ArticleResult second = extractArticle(ByteSeq(page));
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, firstCopy);  // the earlier result is untouched by later extractions
  EXPECT_EQ(empty.body.bytes(), "    ");
  EXPECT_EQ(first.title.bytes(), gbk(u8"标题"));
  EXPECT_EQ(first.time.bytes(), "2021-3-4");
  EXPECT_EQ(first.body.bytes(), "    " + paragraph + "\r\n\r\n" + paragraph);
}

// A page in Big5 or GB18030 reads as the same page in UTF-8, whether its markup, its HTTP header or both
// name the charset; read as code page 936 it would be mojibake without marks.
TEST(ExtractArticle, PagesInOtherCharsetsReadAsTheirUtf8Original) {
  using testing::encodedAs;
  using testing::traditionalArticleUtf8;
  const ArticleResult original = extractArticle(ByteSeq(traditionalArticleUtf8("")));
  ASSERT_EQ(original.title.bytes(), gbk(u8"經濟發展報導"));
  ASSERT_EQ(original.time.bytes(), gbk(u8"2023年05月12"));
  ASSERT_NE(original.body.bytes().find(gbk(u8"天氣寒冷?，")), std::string::npos) << original.body.bytes();

  const std::string metaBig5 = "<meta charset=\"big5\">";
  const std::string classicBig5 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Big5\">";
  struct Case {
    const char* name;
    std::string page;
    std::string header;  // the charset an HTTP header gave
  };
  const Case cases[] = {
      {"meta", encodedAs(traditionalArticleUtf8(metaBig5), "big5"), ""},
      {"classic meta", encodedAs(traditionalArticleUtf8(classicBig5), "big5"), ""},
      {"header", encodedAs(traditionalArticleUtf8(""), "big5"), "big5"},
      {"both", encodedAs(traditionalArticleUtf8(metaBig5), "big5"), "BIG5"},
      {"the markup over the header", encodedAs(traditionalArticleUtf8(metaBig5), "big5"), "shift_jis"},
      {"hkscs header", encodedAs(traditionalArticleUtf8(""), "big5"), "Big5-HKSCS"},
      {"gb18030 meta", encodedAs(traditionalArticleUtf8("<meta charset=gb18030>"), "gb18030"), ""},
      {"gb18030 header", encodedAs(traditionalArticleUtf8(""), "gb18030"), "GB18030"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(extractArticle(ByteSeq(c.page), InputEncoding::Gbk), original);  // as GBK: mojibake
    EXPECT_EQ(extractArticle(ByteSeq(c.page), InputEncoding::Auto, c.header), original);
  }
  const std::string big5 = encodedAs(traditionalArticleUtf8(""), "big5");
  EXPECT_NE(extractArticle(ByteSeq(big5)), original);  // nothing names the charset: read as GBK
  EXPECT_EQ(extractArticle(ByteSeq(big5), InputEncoding::Named, "big5"), original);
  EXPECT_NE(extractArticle(ByteSeq(big5), InputEncoding::Gbk, "big5"), original);

  // The GBK family and names no converter knows leave a page in code page 936 as it stands; a header
  // naming UTF-8 converts bytes the UTF-8 test would not take (too few characters beyond ASCII).
  const std::string gbkPage = encodedAs(traditionalArticleUtf8(""), "gbk");
  for (const char* header : {"gb2312", "GBK", "x-gbk", "cp936", "no-such-charset", ""})
    EXPECT_EQ(extractArticle(ByteSeq(gbkPage), InputEncoding::Auto, header), original) << header;
  const std::string fewWide = "<title>" + std::string(reinterpret_cast<const char*>(u8"標題")) + "</title>";
  EXPECT_EQ(extractArticle(ByteSeq(fewWide), InputEncoding::Auto, "utf-8").title.bytes(), gbk(u8"標題"));
}

}  // namespace
}  // namespace reader
