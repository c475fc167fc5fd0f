#include "extract/article.h"

#include "extract/stages.h"
#include "services/charset.h"
#include "text/ascii.h"
#include "text/fatal_error.h"

namespace reader {
namespace {

// The punctuation list that the census and the block selection read. Every extraction rebuilds it before
// its first stage. There is one list per thread, so that extractions running at once on many threads each
// read the list they built themselves and never one that another thread is replacing under them.
thread_local Array<ByteSeq> PunctuationMarks;

// The six stages in their fixed order.
ArticleResult extractStages(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset);

}  // namespace

void clearPunctuationMarks() {
  PunctuationMarks = Array<ByteSeq>();
}
void releasePunctuationMarks() {
  PunctuationMarks = Array<ByteSeq>();
}

std::optional<PageReading> pageReadingNamed(std::string_view name) {
  if (ascii::equalIgnoringCase(name, "auto")) return PageReading{InputEncoding::Auto, {}};
  switch (charsetFamily(name)) {
    case CharsetFamily::CodePage936:
      return PageReading{InputEncoding::Gbk, {}};
    case CharsetFamily::Utf8:
      return PageReading{InputEncoding::Utf8, {}};
    case CharsetFamily::Wide:
    case CharsetFamily::Other:
      return PageReading{InputEncoding::Named, std::string(name)};
    case CharsetFamily::Unknown:
      break;
  }
  return std::nullopt;
}

ArticleResult extractArticle(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset) {
  // Exhausted memory in any stage ends in the fatal report, in every program and host alike.
  const std::size_t pageSize = pageBytes.bytes().size();
  return reportingExhaustedMemory(
      pageSize, [&] { return extractStages(std::move(pageBytes), inputEncoding, charset); });
}

namespace {

ArticleResult extractStages(ByteSeq pageBytes, InputEncoding inputEncoding, std::string_view charset) {
  ArticleResult result;
  PunctuationMarks = buildPunctuationMarks();

  // Each value is handed on or let go as soon as its last stage is done with it, so that no more than two
  // or three page-sized values are alive at once.
  GbkText pageText(decodePageBytes(std::move(pageBytes), inputEncoding, charset).release());  // stage A
  result.title = extractTitle(pageText);                                                      // stage B
  const StrippedPage stripped = stripMarkup(std::move(pageText));                             // stage C
  BlockChoice choice;
  {
    const LineCounts markCounts = countLineMarks(stripped.lineBytes, PunctuationMarks);  // stage D
    choice = selectBodyBlock(stripped.lineBytes, markCounts, PunctuationMarks);          // stage E
  }
  DatedBlock dated = extractDate(std::move(choice.bestBlock), stripped.pageText);  // stage F
  result.time = std::move(dated.time);
  result.body = trimBody(dated.bestBlock);
  return result;
}

}  // namespace
}  // namespace reader
