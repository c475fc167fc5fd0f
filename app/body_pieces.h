// How a body goes into the body box: in pieces, so that neither the conversion to widget text nor the
// layout of one paragraph ever has to hold the whole of a body of many megabytes at once.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace reader {

// The box lays out a paragraph whole as soon as any of it comes into view, and keeps the layout: about
// half a microsecond and some tens of bytes per character. A body line longer than this many bytes is
// therefore shown as several paragraphs, each at most this long (16,384 Chinese characters, some 450
// lines of the box), so that showing it costs milliseconds instead of seconds per megabyte. This is the
// one place where the box does not show the body exactly as it is: such a line shows a line break where
// it was cut, at the end of a sentence when there is one in the last half of the stretch, else after a
// comma or space, else between two characters. Breaking it only where the box would wrap anyway would
// need the whole line laid out first, the very cost this avoids. No body line of the test pages comes
// near the limit (the longest is under 10 KiB); a page that never breaks its text does.
inline constexpr std::size_t BodyParagraphBytes = std::size_t{32} << 10;

// Whole lines are handed over together up to this many bytes, so that the text converted at once stays
// small beside the body.
inline constexpr std::size_t BodyPieceBytes = std::size_t{1} << 20;

// Every paragraph of the box costs about half a kilobyte and five microseconds however short it is, so a
// body of millions of short lines (a page of nothing but short lines can give one) would cost many times
// its size and many times its extraction. A body with more lines than this is packed instead: its lines
// are gathered into paragraphs of up to BodyParagraphBytes, each line after the first beginning with a
// line break within the paragraph (which the box shows exactly as a paragraph break: a new line, no
// space between), and only the last line of each with a paragraph break. Up to this many lines (far
// more than any article has) every line is a paragraph of its own.
inline constexpr std::size_t BodyParagraphs = 65536;

struct BodyLimits {
  std::size_t pieceBytes = BodyPieceBytes;
  std::size_t paragraphBytes = BodyParagraphBytes;
  std::size_t paragraphs = BodyParagraphs;
};

struct BodyPiece {
  std::string_view bytes;  // a stretch of the body, cut between two characters
  // The piece continues the line before it but starts a paragraph of its own in the box: the line was
  // longer than the box lays out at once.
  bool startsParagraph = false;
  // The piece is one paragraph of a packed body: every line break in it but one at its very end is a
  // line break within the paragraph; the one at its end (if any) ends the paragraph.
  bool packsLines = false;
};

// The body cut into consecutive pieces that together are exactly the body. A cut falls only where the
// code page 936 decoding is between two characters, so converting the pieces one by one gives the same
// text as converting the whole body; and never inside a line break (CR LF, or a CR or LF alone), which
// the box turns into a paragraph break. A line (the bytes between two breaks) longer than paragraphBytes
// is cut into stretches of at most paragraphBytes, each after the first marked startsParagraph. Other
// lines are gathered into pieces of at most pieceBytes; in a body of more than `paragraphs` lines, into
// pieces of at most paragraphBytes, each marked packsLines. A piece of gathered lines may be longer by
// the line break that ends it.
std::vector<BodyPiece> bodyPieces(std::string_view body, const BodyLimits& limits = {});

// How many bytes the code page 936 decoding takes as the character at body[at]: two for a first byte
// (0x81 to 0xFE) followed by a valid second byte (0x40 to 0x7E or 0x80 to 0xFE), otherwise one.
std::size_t gbkCharacterBytes(std::string_view body, std::size_t at);

}  // namespace reader
