// A news page in traditional Chinese, which Big5, GB18030 and code page 936 all hold, written out in those
// charsets for the tests of how declared and served charsets are read.
#pragma once

#include <string>
#include <string_view>

#include "services/charset.h"
#include "text/byte_text.h"

namespace reader::testing {

// The page in UTF-8, with head (a charset declaration, or nothing) in its <head>. Its body also holds
// U+2603, which code page 936 lacks and GB18030 writes in four bytes.
inline std::string traditionalArticleUtf8(std::string_view head) {
  const std::string sentence = reinterpret_cast<const char*>(
      u8"記者從有關部門獲悉，今年以來經濟發展穩定，各項指標持續向好，市場信心明顯增強。");
  std::string page = "<html><head>";
  page.append(head).append("<title>");
  page.append(reinterpret_cast<const char*>(u8"經濟發展報導_新聞網"));
  page.append("</title></head>\n<body>\n<div>nav</div>\n<div>2023");
  page.append(reinterpret_cast<const char*>(u8"年05月12日"));
  page.append("</div>\n");
  for (int i = 0; i < 6; ++i) page.append("<p>").append(sentence).append(sentence).append("</p>\n");
  page.append("<p>").append(reinterpret_cast<const char*>(u8"天氣寒冷☃，請注意保暖。")).append("</p>\n");
  page.append("<div>a</div><div>b</div><div>c</div><div>d</div>\n</body></html>\n");
  return page;
}

// The same page re-encoded from UTF-8 into charset. The conversion passes through code page 936, which
// writes U+2603 as "?"; GB18030 gets the snowman's own four bytes back, so that its page holds a
// four-byte character.
inline std::string encodedAs(const std::string& utf8, std::string_view charset) {
  std::string bytes = convertCharset(ByteSeq(utf8), GbkText("utf-8"), GbkText(charset)).bytes();
  if (charset == "gb18030") {
    const std::size_t snowman = bytes.find("?\xA3\xAC");  // "?，"
    if (snowman != std::string::npos) bytes.replace(snowman, 1, "\x81\x37\xA3\x30");
  }
  return bytes;
}

}  // namespace reader::testing
