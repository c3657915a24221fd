// How a screen cell's byte is drawn on a terminal: its code page 437 glyph
// in UTF-8, or else the glyph's nearest printable ASCII ('?' where there is
// none). Never a control byte, so a log's bytes cannot become an escape
// sequence.
#ifndef QUILLBOX_OUTPUT_GLYPHS_H_
#define QUILLBOX_OUTPUT_GLYPHS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox {

/// The bytes that draw `byte`, built in `room`.
std::string_view Glyph(uint8_t byte, bool utf8, char (&room)[4]);

/// Text typed in UTF-8 (a title given on the command line) as the code
/// page 437 bytes whose glyphs it shows, so that it is drawn, escaped and
/// sent as a log's bytes are: a character of no glyph, a control
/// character or a byte that is no UTF-8 becomes '?'.
std::string Cp437Of(std::string_view utf8);

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_GLYPHS_H_
