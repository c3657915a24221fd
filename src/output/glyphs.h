// How a screen cell's byte is drawn on a terminal: its code page 437 glyph
// in UTF-8, or else the glyph's nearest printable ASCII ('?' where there is
// none). Never a control byte, so a log's bytes cannot become an escape
// sequence.
#ifndef QUILLBOX_OUTPUT_GLYPHS_H_
#define QUILLBOX_OUTPUT_GLYPHS_H_

#include <cstdint>
#include <string_view>

namespace quillbox {

/// The bytes that draw `byte`, built in `room`.
std::string_view Glyph(uint8_t byte, bool utf8, char (&room)[4]);

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_GLYPHS_H_
