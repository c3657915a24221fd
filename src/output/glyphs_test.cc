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
