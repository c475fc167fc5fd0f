// Every fast stage against its step-by-step reference (support/reference_stages.h), on every corpus page
// and on thousands of generated pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <string_view>

#include "byte_helpers.h"
#include "extract/byte_search.h"
#include "extract/stages.h"
#include "reference_stages.h"
#include "services/patterns.h"

namespace reader {
namespace {

// Up to maxPieces of the pieces, drawn at random, one after another.
template <std::size_t N>
std::string piecesTogether(const char* const (&pieces)[N], int maxPieces, std::mt19937& random) {
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, maxPieces)(random);
  for (int i = 0; i < count; ++i)
    text += pieces[std::uniform_int_distribution<int>(0, static_cast<int>(N) - 1)(random)];
  return text;
}

using testing::hex;
using testing::readFile;

const Array<ByteSeq> Marks = buildPunctuationMarks();

// The lines one string each, as the reference versions take them.
Array<ByteSeq> lineList(const LineTable& table) {
  Array<ByteSeq> lines;
  for (std::string_view line : table) arrayAppend(lines, ByteSeq(line));
  return lines;
}

void expectSameSelection(const LineTable& table, const std::string& what) {
  const Array<ByteSeq> lines = lineList(table);
  const LineCounts markCounts = countLineMarks(table, Marks);
  const Array<int> referenceCounts = reference::countLineMarks(lines, Marks);
  ASSERT_TRUE(markCounts == referenceCounts) << what;
  const BlockChoice fast = selectBodyBlock(table, markCounts, Marks);
  const BlockChoice literal = reference::selectBodyBlock(lines, referenceCounts, Marks);
  ASSERT_EQ(fast.bestWeight, literal.bestWeight) << what;
  ASSERT_EQ(fast.bestBlock, literal.bestBlock) << what;
}

// A line of `length` bytes holding `marks` commas (as many as fit, three bytes apart from the third byte on).
ByteSeq lineOf(int length, int marks) {
  std::string line(static_cast<std::size_t>(length), 'a');
  for (int i = 0; i < marks && 2 + 3 * i < length; ++i) line[static_cast<std::size_t>(2 + 3 * i)] = ',';
  return ByteSeq(line);
}

// The lines the line-break step records as it writes its breaks are the lines found in what it wrote.
void expectLinesOfItsText(const StrippedPage& stripped, const std::string& what) {
  const LineTable found(stripped.pageText.view());
  const LineTable& made = stripped.lineBytes;
  ASSERT_EQ(made.text().data(), stripped.pageText.view().data()) << what;
  ASSERT_EQ(made.count(), found.count()) << what;
  ASSERT_TRUE(made.lengths() == found.lengths()) << what;
  for (int k = 1; k <= found.count(); ++k)
    ASSERT_EQ(made.offset(k), found.offset(k)) << what << " line " << k;
}

TEST(FastPaths, AgreeOnEveryCorpusPage) {
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(READER_CORPUS_DIR)) {
    if (entry.path().extension() != ".html") continue;
    const std::string name = entry.path().filename();
    const ByteSeq pageBytes(readFile(entry.path()));
    DecodedPage decoded = decodePage(pageBytes);
    const DecodedPage decodedByPatterns = reference::decodePage(pageBytes);
    ASSERT_EQ(decoded.pageBytes, decodedByPatterns.pageBytes) << name;
    ASSERT_EQ(decoded.pageText, decodedByPatterns.pageText) << name;
    EXPECT_EQ(extractTitle(decoded.pageText), reference::extractTitle(decoded.pageText)) << name;
    GbkText text = decoded.pageText;
    for (const MarkupRule& rule : MarkupRules) {
      GbkText fast = applyMarkupRule(rule, text);
      ASSERT_EQ(fast, reference::applyMarkupRule(rule, text)) << name << " " << rule.pattern;
      text = std::move(fast);
    }
    ASSERT_EQ(normaliseLineBreaks(text), reference::normaliseLineBreaks(text)) << name;
    const StrippedPage stripped = stripMarkup(decoded.pageText);
    ASSERT_EQ(stripped.pageText, normaliseLineBreaks(text)) << name;
    expectLinesOfItsText(stripped, name);
    for (std::size_t stretch : {std::size_t{16}, std::size_t{1000}})
      ASSERT_EQ(stripMarkup(decoded.pageText, stretch).pageText, stripped.pageText) << name << " " << stretch;
    ASSERT_EQ(findDate(stripped.pageText), reference::findDate(stripped.pageText)) << name;
    ASSERT_EQ(findDate(decoded.pageText), reference::findDate(decoded.pageText)) << name;
    expectSameSelection(stripped.lineBytes, name);
    const BlockChoice choice =
        selectBodyBlock(stripped.lineBytes, countLineMarks(stripped.lineBytes, Marks), Marks);
    for (const GbkText& block :
         {choice.bestBlock, extractDate(choice.bestBlock, stripped.pageText).bestBlock, stripped.pageText}) {
      ASSERT_EQ(trimBody(block), reference::trimBody(block)) << name;
    }
    ++pages;
  }
  EXPECT_GE(pages, 141);
}

TEST(FastPaths, MarkupRulesAgreeWithTheRegexOnGeneratedText) {
  // "\034" is "<" with its 0x20 bit cleared: were "<" folded as a letter is, it would pass for one.
  static const char* const pieces[] = {
      "<",         ">",       "<div",     "<DIV ",     "<br/",    "</p>",
      "</P>",      "<!--",    "-->",      "<!DOCTYPE", "<script", "</script>",
      "</SCRIPT>", "<style",  "</style>", "<ul>",      "</ul>",   "&",
      ";",         "#",       "amp",      "nbsp",      "x",       "1",
      "_",         "\r\n",    "\n",       "\xB0\xA1",  "\xC4",    "-",
      "!",         "<title>", "</title>", "&#12345;",  "&nbsp;",  "&abcdefghij;",
      "\034br>"};
  std::mt19937 random(42);
  int compared = 0;
  for (int round = 0; round < 6000; ++round) {
    const std::string text = piecesTogether(pieces, 30, random);
    const GbkText subject(text);
    GbkText ruleByRule = subject;  // the stage keeps its text between rules; here each rule starts afresh
    for (const MarkupRule& rule : MarkupRules) {
      ruleByRule = applyMarkupRule(rule, std::move(ruleByRule));
      const GbkText expected = reference::applyMarkupRule(rule, subject, reference::RuleSearch::Unbounded);
      if (expected.empty() && !subject.empty()) continue;  // the engine gave up on this one
      ASSERT_EQ(applyMarkupRule(rule, subject), expected) << hex(text) << " " << rule.pattern;
      ++compared;
    }
    // Handed to the rules in stretches of any size, the page comes out the same: a match whose end is in
    // a later stretch waits for it, and a rule gives up only on the complete text.
    const GbkText expected = normaliseLineBreaks(ruleByRule);
    const std::size_t someStretch = MinimumStretchBytes + static_cast<std::size_t>(round % 25);
    for (std::size_t stretch : {MinimumStretchBytes, someStretch, PageStretchBytes}) {
      ASSERT_EQ(stripMarkup(subject, stretch).pageText, expected) << hex(text) << " stretch " << stretch;
    }
    ASSERT_EQ(extractTitle(subject), reference::extractTitle(subject)) << hex(text);
  }
  EXPECT_GT(compared, 6000 * 10);
}

// Lines built from pieces that exercise every rule: marks of both widths, marks that straddle characters,
// runs of short and steady long lines, "CopyRight" in any case, and malformed text where a line ends on
// the first byte of a two-byte character or holds a lone CR.
class PageGenerator {
 public:
  explicit PageGenerator(unsigned seed) : random_(seed) {}

  Array<ByteSeq> lines() {
    Array<ByteSeq> result;
    const int count = pick(0, 60);
    const int style = pick(0, 3);
    for (int i = 0; i < count; ++i) arrayAppend(result, ByteSeq(line(style)));
    return result;
  }

  // Stretches of lines too short to be steady (some with marks enough not to be candidates, some ending
  // inside a character) between stretches of the other kinds: amid the short ones a candidate's scans stop
  // near it whatever the candidates before it left, and the stretch's end hands its values on.
  Array<ByteSeq> stretchedLines() {
    Array<ByteSeq> result;
    for (int stretch = pick(1, 6); stretch > 0; --stretch) {
      const int style = pick(0, 1) == 0 ? TinyStyle : pick(0, 3);
      for (int i = pick(0, 30); i > 0; --i) {
        // One short line in three with two marks, so that it is no candidate: "a,b," counts 2.
        const bool marked = style == TinyStyle && pick(0, 2) == 0;
        arrayAppend(result, ByteSeq(marked ? "a,b," + line(TinyStyle).substr(0, 4) : line(style)));
      }
    }
    return result;
  }

 private:
  static constexpr int TinyStyle = 4;

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string line(int style) {
    static const char* const pieces[] = {
        "a",
        "bc",
        " ",
        "\xD6\xD0",
        "\xCE\xC4",
        "\xA3\xAC",
        "\xA1\xA3",
        ",",
        ".",
        "!?",
        "\xA1\xA2",
        "\xA3\xA2,",
        "\xB0\xA1\xA2\xD9",
        "CopyRight",
        "copyright",
        "\r",
        "\n",
        "\xA3",
        "(",
        ")",
        ":",
        ";",
        "xxxxxxxxxx",
    };
    int length;
    switch (style) {
      case 0:
        length = pick(0, 3) == 0 ? pick(0, 19) : pick(20, 120);
        break;  // mixed
      case 1:
        length = pick(0, 25);
        break;  // around the short limit
      case 2:
        length = pick(40, 70);
        break;  // steady long lines
      case TinyStyle:
        length = pick(0, 8);
        break;  // too short to be steady
      default:
        length = pick(0, 200);
        break;
    }
    std::string text;
    while (static_cast<int>(text.size()) < length) {
      const std::string_view piece = pieces[pick(0, static_cast<int>(std::size(pieces)) - 1)];
      const bool word = piece == "CopyRight" || piece == "copyright";
      if (word && pick(0, 30) != 0) continue;  // the word stays rare
      text += piece;
    }
    if (pick(0, 8) == 0) text += "\xC4";  // ends on a first byte
    if (style == TinyStyle && text.size() > 8) text.erase(0, text.size() - 8);
    // Keep what the markup stage guarantees: no CR LF pair inside a line.
    for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    return text;
  }

  std::mt19937 random_;
};

TEST(FastPaths, AgreeOnGeneratedPages) {
  for (unsigned seed = 1; seed <= 4000; ++seed) {
    PageGenerator generator(seed);
    expectSameSelection(LineTable::joining(generator.lines()), "seed " + std::to_string(seed));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(FastPaths, AgreeOnGeneratedPagesWithStretchesOfShortLines) {
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    PageGenerator generator(seed);
    expectSameSelection(LineTable::joining(generator.stretchedLines()), "seed " + std::to_string(seed));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Lines that are mostly or wholly two-byte characters, some with a stray byte above 127 at either end, so
// that a line ends inside a character after runs of high bytes of every length, shorter and longer than
// sixteen, across 64-byte stretches of the text, and reaching back to the line's start or to an ASCII
// byte inside it. Stretches of lines too short to be steady, of lines no longer than the longest-line
// minimum and of longer ones; where few lines are late, sixteen lines at a time often hold none.
TEST(FastPaths, AgreeOnPagesOfTwoByteCharacters) {
  std::mt19937 random(5);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int page = 0; page < 2000; ++page) {
    const int strayOneIn = pick(0, 1) == 0 ? 3 : pick(10, 100);
    Array<ByteSeq> lines;
    for (int stretch = pick(1, 4); stretch > 0; --stretch) {
      static constexpr int Characters[][2] = {{0, 2}, {4, 24}, {20, 40}};
      const auto& characters = Characters[pick(0, 2)];
      for (int k = pick(0, 40); k > 0; --k) {
        std::string line;
        if (pick(0, strayOneIn) == 0) line += "\xC4";  // a stray first byte shifts every character after it
        if (pick(0, 3) == 0) line += std::string(static_cast<std::size_t>(pick(1, 2)), 'a');
        for (int n = pick(characters[0], characters[1]); n > 0; --n) {
          line += pick(0, 8) == 0 ? "\xA3\xAC" : pick(0, 30) == 0 ? ", " : "\xD6\xD0";
        }
        if (pick(0, strayOneIn) == 0) line += "\xC4";  // ends on a first byte
        arrayAppend(lines, ByteSeq(line));
      }
    }
    expectSameSelection(LineTable::joining(lines), "page " + std::to_string(page));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Forty lines of 22 and 42 bytes in turn (so that no five are steady), one mark each, between runs of four
// short lines: no line is longer than the longest-line minimum, so the block wins only through the one line
// that ends inside a character and runs on into the next. That line is put at every place, among the
// others taken sixteen at a time.
TEST(FastPaths, AgreeWhereALateLineMakesTheOnlyLongPiece) {
  const auto characters = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xD6\xD0";
    return text;
  };
  for (int late = 1; late < 40; ++late) {
    Array<ByteSeq> lines;
    for (int k = 0; k < 4; ++k) arrayAppend(lines, ByteSeq("x"));
    for (int k = 1; k <= 40; ++k)
      arrayAppend(lines, ByteSeq("," + characters(k % 2 == 1 ? 20 : 10) + (k == late ? "\xC4" : "x")));
    for (int k = 0; k < 4; ++k) arrayAppend(lines, ByteSeq("x"));
    ASSERT_GT(reference::selectBodyBlock(lines, reference::countLineMarks(lines, Marks), Marks).bestWeight, 0)
        << "late line " << late;
    expectSameSelection(LineTable::joining(lines), "late line " + std::to_string(late));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Stretches of short lines (of one length, steady, or of any length below the short limit, some with two
// marks and so no candidates) around stretches of prose: the candidates amid short lines leave their
// values to the ones at a stretch's end, whose blocks reach into the prose.
TEST(FastPaths, AgreeOnShortStretchesAroundProse) {
  std::mt19937 random(9);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int page = 0; page < 1500; ++page) {
    Array<ByteSeq> lines;
    for (int stretch = pick(1, 5); stretch > 0; --stretch) {
      const int kind = pick(0, 3);
      const int sameLength = pick(9, 19);
      for (int k = pick(0, 24); k > 0; --k) {
        switch (kind) {
          case 0:
            arrayAppend(lines, lineOf(sameLength, pick(0, 4) == 0 ? 2 : 0));
            break;
          case 1:
            arrayAppend(lines, lineOf(pick(0, 19), pick(0, 4) == 0 ? 2 : pick(0, 1)));
            break;
          case 2:
            arrayAppend(lines, lineOf(19 - k % 8, 0));
            break;  // steady, then a jump
          default:
            arrayAppend(lines, lineOf(pick(20, 120), pick(0, 6)));
            break;
        }
      }
    }
    expectSameSelection(LineTable::joining(lines), "page " + std::to_string(page));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Long stretches of short lines, mostly steady (9 to 19 bytes, some with two marks and so no candidates)
// with now and then a line too short to be steady, between stretches of steady long lines: the pass goes
// on at the last candidate of a stretch that is not steady after what the candidate before it leaves, and
// the longRun carried out of the stretch decides where the scans in the long lines after it stop.
TEST(FastPaths, AgreeOnLongShortStretchesBetweenSteadyLines) {
  std::mt19937 random(21);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int page = 0; page < 600; ++page) {
    Array<ByteSeq> lines;
    for (int stretch = pick(1, 4); stretch > 0; --stretch) {
      const int tinyEvery = pick(2, 40);
      for (int k = pick(8, 120); k > 0; --k) {
        const int length = pick(1, tinyEvery) == 1 ? pick(0, 8) : pick(9, 19);
        arrayAppend(lines, lineOf(length, pick(0, 6) == 0 ? 2 : pick(0, 1)));
      }
      const int steadyFrom = pick(20, 60);
      for (int k = pick(0, 12); k > 0; --k) arrayAppend(lines, lineOf(steadyFrom + pick(-3, 3), pick(0, 3)));
    }
    expectSameSelection(LineTable::joining(lines), "page " + std::to_string(page));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A stretch of short lines of every length from none to fourteen, after prose and before it: the last
// candidates of the stretch, whose forward scans run on into the prose, against the ones amid it.
TEST(FastPaths, AgreeAtTheEndsOfShortStretches) {
  const int shortLengths[] = {3, 12, 5, 17, 2, 11, 6, 14, 19, 9, 0, 15, 8, 13};
  for (int proseFirst = 0; proseFirst <= 1; ++proseFirst) {
    for (int shortLines = 0; shortLines <= 14; ++shortLines) {
      Array<ByteSeq> lines;
      const auto prose = [&] {
        for (int k = 0; k < 6; ++k) arrayAppend(lines, lineOf(k % 2 == 1 ? 80 : 30, k % 2 == 1 ? 4 : 0));
      };
      if (proseFirst == 1) prose();
      for (int k = 0; k < shortLines; ++k) arrayAppend(lines, lineOf(shortLengths[k], 0));
      prose();
      for (int k = 0; k < 4; ++k) arrayAppend(lines, ByteSeq("x"));
      expectSameSelection(LineTable::joining(lines), "prose first " + std::to_string(proseFirst) +
                                                         ", short lines " + std::to_string(shortLines));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(FastPaths, FindDateAgreesWithThePatternOnGeneratedText) {
  // Noise around date-like runs whose parts are each sometimes wrong: the year, the separators (with
  // the characters 年 and 月, a lone first byte, 日), the number of digits.
  static const char* const noise[] = {"2",    "0",    "1",        "x",        " ", "\r\n",
                                      "\xC4", "\xEA", "\xA3\xB2", "\xB0\xA1", "20"};
  static const char* const years[] = {"20", "2020", "201", "19", "200", "2x"};
  static const char* const separators[] = {"-",        "/", ",",        ".",    "\xC4\xEA",
                                           "\xD4\xC2", ":", "\xC8\xD5", "\xC4", ""};
  static const char* const numbers[] = {"1", "12", "123", "0", "09", ""};
  std::mt19937 random(2015);
  const auto pick = [&](const auto& table) {
    return table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(random)];
  };
  int found = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    for (int part = std::uniform_int_distribution<int>(1, 3)(random); part > 0; --part) {
      for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) text += pick(noise);
      text += std::string(pick(years)) + pick(numbers) + pick(separators) + pick(numbers) + pick(separators) +
              pick(numbers);
    }
    const GbkText subject(text);
    const GbkText expected = reference::findDate(subject);
    ASSERT_EQ(findDate(subject), expected) << hex(text);
    found += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(found, 1000);
}

TEST(FastPaths, TrimmingAgreesWithTheMarkerByMarkerSearchOnGeneratedBodies) {
  // Trailer markers and CR LF pairs at a character's start and inside one (after a lone first byte), cut
  // marks, blank lines, and long stretches of two-byte characters for the start test to run back over.
  static const char* const pieces[] = {
      "\xC0\xB4\xD4\xB4\xA3\xBA",  // 来源：
      "\xB1\xE0\xBC\xAD:",         // 编辑:
      "\xB5\xDA"
      "1\xD2\xB3",  // 第1页
      "\xC0",
      "\xB5",
      "\r\n",
      "\r\n\r\n",
      " ",
      "  \r\n",
      "x",
      "\xA1\xA3",
      "(",
      ".",
      "\xA3\xA8",
      "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1",
      "\xC4\r",
      "\r"};
  std::mt19937 random(2718);
  for (int round = 0; round < 20000; ++round) {
    const std::string body = piecesTogether(pieces, 40, random);
    ASSERT_EQ(trimBody(GbkText(body)), reference::trimBody(GbkText(body))) << hex(body);
  }
}

TEST(FastPaths, LineBreaksAgreeWithTheStepByStepReplacementsOnGeneratedText) {
  // Long plain stretches and runs of bytes above 127 of both parities, so that the skipping over bytes no
  // step acts on ends at every offset, on a character boundary and inside a character.
  static const char* const pieces[] = {
      "\r",
      "\n",
      "\r\n",
      "\t",
      " ",
      "  ",
      "a",
      "\xC4",
      "\xB0\xA1",
      "\xC4\r",
      "\xC4\n",
      "\xC4 ",
      "\xC4\t",
      "abcdefghijklmnopq",
      "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0",
      "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"};
  std::mt19937 random(1310);
  for (int round = 0; round < 30000; ++round) {
    const std::string text = piecesTogether(pieces, round % 4 == 0 ? 60 : 20, random);
    ASSERT_EQ(normaliseLineBreaks(GbkText(text)), reference::normaliseLineBreaks(GbkText(text))) << hex(text);
    expectLinesOfItsText(stripMarkup(GbkText(text)), hex(text));  // no "<" or "&": only the step runs
  }
}

TEST(FastPaths, FoldedSearchFindsWhatAByteByByteSearchFinds) {
  // '\r' is '-' but for the case bit; texts up to 80 bytes cross the sixteen-byte steps at every offset.
  const std::string alphabet = "<!-dDiIvV/pP>&u8tT\xC4\r";
  const char* const literals[] = {"<div", "<!--",      "-->", "</p>",      "utf-8", "<",
                                  "&",    "copyright", "dd",  "<!DOCTYPE", "-\xC4"};
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 80)(random);
    for (int i = 0; i < length; ++i)
      text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    for (std::string_view literal : literals) {
      const std::size_t from = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      std::size_t expected = bytesearch::npos;
      for (std::size_t at = from; at + literal.size() <= text.size() && expected == bytesearch::npos; ++at) {
        if (bytesearch::startsWithFolded(text, at, literal)) expected = at;
      }
      ASSERT_EQ(bytesearch::findFolded(text, from, literal), expected)
          << hex(text) << " " << literal << " from " << from;
    }
  }
}

TEST(FastPaths, CountMarksAgreesOnGeneratedBytes) {
  std::mt19937 random(7);
  const std::string alphabet = "a,.:!?;()\xA3\xAC\xAE\xBA\xA1\xBF\xA2\xBB\xA8\xA9\r\n";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = std::uniform_int_distribution<int>(0, round < 1990 ? 40 : 12000)(random);
    for (int i = 0; i < length; ++i)
      bytes += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    const ByteSeq data(bytes);
    ASSERT_EQ(countMarks(data, Marks), reference::countMarks(data, Marks)) << hex(bytes);
    for (int start : {-1, 1, 2, 5, 8999, 9001}) {
      ASSERT_EQ(findNextMark(data, start, Marks), reference::findNextMark(data, start, Marks)) << hex(bytes);
    }
  }
}

}  // namespace
}  // namespace reader
