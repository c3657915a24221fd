#include "output/glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace quillbox {
namespace {

TEST(GlyphsTest, NearestAsciiOutsideUtf8) {
  // A board's names and its art, as a terminal without UTF-8 shows them.
  struct Case {
    std::string bytes, shown;
  } cases[] = {
      {"J\x94rgen \x9a"
       "berg",
       "Jorgen Uberg"},
      {"Fran\x87ois \x90mile \xa4", "Francois Emile n"},
      {"\xda\xc4\xc2\xbf\xb3\xc5\xb3\xc0\xcd\xca\xd9\xba", "+-++|+|+-++|"},
      {"\xb0\xb1\xb2\xdb\xdc\xdf", "######"},
      {"\x1b\x1a\x18\x19\x11\x10", "<>^v<>"},
      {std::string("\x01\x03\x7f\xab\x00", 5), "???? "},
      {"plain text, 100%", "plain text, 100%"},
  };
  for (const Case& c : cases) {
    std::string shown;
    char room[4];
    for (char b : c.bytes) shown += Glyph(static_cast<uint8_t>(b), false, room);
    EXPECT_EQ(shown, c.shown);
  }
  // Whatever the byte, one printable character.
  for (int b = 0; b < 256; ++b) {
    char room[4];
    std::string_view g = Glyph(static_cast<uint8_t>(b), false, room);
    ASSERT_EQ(g.size(), 1u) << b;
    EXPECT_TRUE(g[0] >= 0x20 && g[0] < 0x7F) << b;
  }
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

TEST(GlyphsTest, TypedTextBecomesTheBytesOfItsGlyphs) {
  EXPECT_EQ(Cp437Of("Caf\xC3\xA9 \xE2\x98\xBA \xE2\x95\x90"),
            "Caf\x82 \x01 \xCD");
  // Control characters, a character of no glyph and bytes that are no
  // UTF-8 (a lone continuation, a sequence cut short) are '?'.
  EXPECT_EQ(Cp437Of("a\x1b[31m\x7f\xE2\x82\xAC\x80\xC3"), "a?[31m????");
  // Every glyph but the blank cell 00h comes back as its byte.
  for (int byte = 1; byte < 256; ++byte) {
    char room[4];
    std::string_view glyph = Glyph(static_cast<uint8_t>(byte), true, room);
    EXPECT_EQ(Cp437Of(glyph), std::string(1, static_cast<char>(byte))) << byte;
  }
}

}  // namespace
}  // namespace quillbox
