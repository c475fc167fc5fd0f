// How the body is cut before it goes into the body box: the pieces must be the body exactly, convert to
// the same widget text as the whole body, leave every line break whole, and cut a line only when it is
// longer than a paragraph of the box may be, preferably after a sentence.
#include "app/body_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "byte_helpers.h"
#include "services/charset.h"

namespace reader {
namespace {

using testing::hex;
using testing::repeated;

std::string gbk(const char16_t* text) {
  return std::string(utf16ToGbk(text).view());
}

// The decoding's own answer: a first byte and the byte after it are read as one character exactly when
// they give one code unit.
TEST(BodyPieces, CharacterLengthsAreTheDecodingsOwn) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      const bool readAsOne = gbkToUtf16(bytes).size() == 1;
      ASSERT_EQ(gbkCharacterBytes(bytes, 0), readAsOne ? 2u : 1u) << hex(bytes);
    }
    // A first byte at the very end stands alone.
    ASSERT_EQ(gbkCharacterBytes(std::string(1, static_cast<char>(first)), 0), 1u) << first;
  }
}

// Small limits, so that the fixtures show every rule in a few dozen bytes.
constexpr std::size_t kPieceBytes = 64;
constexpr std::size_t kParagraphBytes = 40;
constexpr BodyLimits kLimits{kPieceBytes, kParagraphBytes, 1000};

struct Case {
  const char* name;
  std::string body;
};

// The paragraphs the box would make of the body: one more than its line breaks (CR LF, CR, LF).
std::size_t linesOf(std::string_view body) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    if (body[i] == '\r' || body[i] == '\n') ++lines;
  }
  return lines;
}

bool isBreak(char byte) {
  return byte == '\r' || byte == '\n';
}

// Checks every promise of bodyPieces on one body; returns the pieces for the cases that look closer.
std::vector<BodyPiece> checkedPieces(std::string_view body, const BodyLimits& limits = kLimits) {
  const std::vector<BodyPiece> pieces = bodyPieces(body, limits);
  const bool packed = linesOf(body) > limits.paragraphs;
  std::string joined;
  std::u16string converted;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const BodyPiece& piece = pieces[i];
    SCOPED_TRACE("piece " + std::to_string(i) + ": " + hex(piece.bytes));
    if (piece.bytes.empty()) {
      ADD_FAILURE() << "an empty piece";
      return pieces;
    }
    EXPECT_EQ(piece.bytes.data(), body.data() + joined.size()) << "pieces are views into the body, in order";
    // A piece that starts a paragraph of its own continues a line: the piece before it ends inside one.
    const char last = joined.empty() ? '\n' : joined.back();
    EXPECT_EQ(piece.startsParagraph, !isBreak(last));
    // Never between the CR and the LF of one break.
    EXPECT_FALSE(last == '\r' && piece.bytes.front() == '\n');
    // The text before the break that may end the piece.
    std::size_t text = piece.bytes.size();
    if (isBreak(piece.bytes[text - 1])) --text;
    if (text > 0 && piece.bytes.substr(text - 1, 2) == "\r\n") --text;
    const bool stretch = piece.startsParagraph || (i + 1 < pieces.size() && pieces[i + 1].startsParagraph);
    if (stretch) {
      // A stretch of a cut line holds no break but the one that may end the line.
      EXPECT_LE(text, limits.paragraphBytes);
      EXPECT_EQ(piece.bytes.substr(0, text).find_first_of("\r\n"), std::string_view::npos);
      EXPECT_FALSE(piece.packsLines);
    } else {
      // Gathered lines: packed in a body of many lines, each piece a paragraph of the box.
      EXPECT_EQ(piece.packsLines, packed);
      const std::size_t firstBreak = piece.bytes.find_first_of("\r\n");
      if (firstBreak != std::string_view::npos && firstBreak < text) {
        EXPECT_LE(text, packed ? limits.paragraphBytes : limits.pieceBytes) << "more than one line";
      }
    }
    joined += piece.bytes;
    converted += gbkToUtf16(piece.bytes);
  }
  EXPECT_EQ(hex(joined), hex(body));
  EXPECT_EQ(hex(converted), hex(gbkToUtf16(body)));
  return pieces;
}

// Lines the box may lay out whole are never cut; whole lines are handed over together.
TEST(BodyPieces, ShortLinesAreGatheredAndNeverCut) {
  const std::string line = repeated(gbk(u"文"), 20);  // 40 bytes: the longest line left whole
  const Case cases[] = {
      {"empty", ""},
      {"indent only", "    "},
      {"one line", "    " + repeated(gbk(u"文"), 18)},
      {"lines of the longest whole length", line + "\r\n" + line + "\r\n" + line},
      {"a break at the end", line + "\r\n"},
      {"CR alone and LF alone", line + "\r" + line + "\n" + line + "\r\r\n\n"},
      {"nothing but breaks", repeated("\r\n", 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const BodyPiece& piece : checkedPieces(c.body)) {
      EXPECT_FALSE(piece.startsParagraph);
      // A piece ends at a break, or at the end of the body.
      EXPECT_TRUE(piece.bytes.data() + piece.bytes.size() == c.body.data() + c.body.size() ||
                  isBreak(piece.bytes.back()));
    }
  }
  // Gathered up to the piece size, cut only between lines.
  const std::string many = repeated(line + "\r\n", 10);
  const std::vector<BodyPiece> pieces = checkedPieces(many);
  EXPECT_EQ(pieces.size(), 10u);  // 42 bytes a line: one line fits in 64 bytes, two do not
}

// Long lines are cut where the decoding is between characters, whatever the bytes: two-byte text with
// nothing to cut after, ASCII, the one-byte 0x80, first bytes without a valid second one, and a first
// byte that dangles at the end of the body.
TEST(BodyPieces, LongLinesAreCutBetweenCharactersOfTheDecoding) {
  const Case cases[] = {
      {"two-byte text only", repeated(gbk(u"文字"), 50)},
      {"odd start", "x" + repeated(gbk(u"文字"), 50)},
      {"ASCII without spaces", repeated("abcdefghij", 30)},
      {"euro signs shift the pairs", repeated("\x80\x81\x40\xB0", 40)},
      {"first bytes before bytes that are no second byte", repeated("\x81\x7F\xFF\x81\x30", 30)},
      {"dangling first byte at the end", repeated(gbk(u"字"), 30) + "a\xB0"},
      {"one byte over", std::string(41, 'a')},
      {"line, break, long line, break", "ab\r\n" + repeated(gbk(u"文"), 60) + "\r\ncd"},
      {"long line ending in CR alone", repeated(gbk(u"文"), 60) + "\r" + repeated(gbk(u"字"), 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BodyPiece> pieces = checkedPieces(c.body);
    bool cut = false;
    for (const BodyPiece& piece : pieces) cut = cut || piece.startsParagraph;
    EXPECT_TRUE(cut) << "every case holds a line longer than a paragraph";
  }
}

// Within the second half of the stretch: after the last sentence end (and a closing quote after it),
// else after the last clause end, else as late as the characters allow.
TEST(BodyPieces, LinesAreCutAfterSentencesThenClauses) {
  struct CutCase {
    const char* name;
    std::string line;
    std::string firstStretch;
  };
  const std::string filler = repeated(gbk(u"文"), 12);  // 24 bytes
  const CutCase cases[] = {
      {"after a sentence end", filler + gbk(u"字。字，") + filler, filler + gbk(u"字。")},
      {"a closing quote stays with it", filler + gbk(u"字。”字，") + filler, filler + gbk(u"字。”")},
      {"after a clause end", filler + gbk(u"字，字字字") + filler, filler + gbk(u"字，")},
      {"a sentence end in the first half is too early", gbk(u"字。") + filler + gbk(u"，字字字") + filler,
       gbk(u"字。") + filler + gbk(u"，")},
      {"after a space", filler + "ab cdefghijklmnopq", filler + "ab "},
      {"as late as the characters allow", filler + repeated(gbk(u"字"), 20),
       filler + repeated(gbk(u"字"), 8)},
      {"never inside a character", "a" + filler + repeated(gbk(u"字"), 20),
       "a" + filler + repeated(gbk(u"字"), 7)},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BodyPiece> pieces = checkedPieces(c.line);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(hex(pieces[0].bytes), hex(c.firstStretch));
    EXPECT_TRUE(pieces[1].startsParagraph);
  }
}

// A body of more lines than the box should hold paragraphs is packed: whole lines gathered into
// paragraphs of at most the paragraph size, and only a line too long for one is cut.
TEST(BodyPieces, BodiesOfManyLinesArePacked) {
  const std::string line = repeated(gbk(u"文"), 9);  // 18 bytes
  const Case cases[] = {
      {"just over the paragraph count", repeated(line + "\r\n", 4)},
      {"empty lines", repeated("\r\n", 50)},
      {"CR alone and LF alone", repeated(line + "\r" + line + "\n", 10)},
      {"no break at the end", repeated(line + "\r\n", 10) + line},
      {"a long line among them",
       repeated(line + "\r\n", 5) + repeated(gbk(u"字"), 50) + "\r\n" + repeated(line + "\r\n", 5)},
  };
  const BodyLimits fewParagraphs{kPieceBytes, kParagraphBytes, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(linesOf(c.body), fewParagraphs.paragraphs);
    bool packed = false;
    for (const BodyPiece& piece : checkedPieces(c.body, fewParagraphs)) packed = packed || piece.packsLines;
    EXPECT_TRUE(packed);
  }
  // At the paragraph count itself nothing is packed.
  const std::string fourLines = repeated(line + "\r\n", 3) + line;
  for (const BodyPiece& piece : checkedPieces(fourLines, fewParagraphs)) EXPECT_FALSE(piece.packsLines);
  // Two 18-byte lines and their breaks make 38 bytes of text before the last break: one paragraph.
  const std::string sixLines = repeated(line + "\r\n", 6);
  const std::vector<BodyPiece> pieces = checkedPieces(sixLines, fewParagraphs);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].bytes, line + "\r\n" + line + "\r\n");
}

}  // namespace
}  // namespace reader
