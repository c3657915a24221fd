#include "output/glyphs.h"

#include <cstdint>

namespace quillbox {
namespace {

// Code page 437, the PC's character set, as Unicode code points. Cell 00h
// shows as a blank, like the PC showed it.
constexpr uint16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8,
    0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4,
    0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192,
    0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C,
    0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E,
    0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050,
    0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059,
    0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5,
    0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF,
    0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED,
    0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D,
    0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C,
    0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1,
    0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265,
    0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Outside a UTF-8 locale, each glyph's nearest ASCII: accented letters as
// their base letter, Greek ones as the Latin letter they look like, box
// drawing as + - |, shades and blocks as #, arrows and triangles as < > ^ v,
// and '?' for the rest (smileys, suits, fractions, ...).
constexpr char kNearestAscii[256] = {
    ' ', '?', '?',  '?', '?', '?', '?', '?', '?', '?',  '?', '?', '?', '?', '?',
    '?', '>', '<',  '?', '?', '?', '?', '?', '?', '^',  'v', '>', '<', '?', '?',
    '^', 'v', ' ',  '!', '"', '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',',
    '-', '.', '/',  '0', '1', '2', '3', '4', '5', '6',  '7', '8', '9', ':', ';',
    '<', '=', '>',  '?', '@', 'A', 'B', 'C', 'D', 'E',  'F', 'G', 'H', 'I', 'J',
    'K', 'L', 'M',  'N', 'O', 'P', 'Q', 'R', 'S', 'T',  'U', 'V', 'W', 'X', 'Y',
    'Z', '[', '\\', ']', '^', '_', '`', 'a', 'b', 'c',  'd', 'e', 'f', 'g', 'h',
    'i', 'j', 'k',  'l', 'm', 'n', 'o', 'p', 'q', 'r',  's', 't', 'u', 'v', 'w',
    'x', 'y', 'z',  '{', '|', '}', '~', '?', 'C', 'u',  'e', 'a', 'a', 'a', 'a',
    'c', 'e', 'e',  'e', 'i', 'i', 'i', 'A', 'A', 'E',  'a', 'A', 'o', 'o', 'o',
    'u', 'u', 'y',  'O', 'U', 'c', 'L', 'Y', 'P', 'f',  'a', 'i', 'o', 'u', 'n',
    'N', 'a', 'o',  '?', '-', '-', '?', '?', '!', '<',  '>', '#', '#', '#', '|',
    '+', '+', '+',  '+', '+', '+', '|', '+', '+', '+',  '+', '+', '+', '+', '+',
    '+', '-', '+',  '+', '+', '+', '+', '+', '+', '+',  '-', '+', '+', '+', '+',
    '+', '+', '+',  '+', '+', '+', '+', '+', '+', '#',  '#', '#', '#', '#', 'a',
    's', 'G', 'p',  'S', 's', 'u', 't', 'F', 'O', 'O',  'd', '?', 'f', 'e', '?',
    '=', '+', '>',  '<', '?', '?', '/', '~', 'o', '.',  '.', '?', 'n', '2', '#',
    ' ',
};

}  // namespace

// The returned view points into the caller's `room` and has no terminating zero: use or copy it
// before the next call with the same array.
std::string_view Glyph(uint8_t byte, bool utf8, char (&room)[4]) {
  if (!utf8) {
    room[0] = kNearestAscii[byte];
    return {room, 1};
  }
  // The length follows from the code point's size. The table's entries are 16 bits wide, so three
  // bytes are the most needed.
  uint32_t c = kCodePage437[byte];
  if (c < 0x80) {
    room[0] = static_cast<char>(c);
    return {room, 1};
  }
  // Five high bits and six low ones: byte 82h is U+00E9, which goes out as C3 A9.
  if (c < 0x800) {
    room[0] = static_cast<char>(0xC0 | (c >> 6));
    room[1] = static_cast<char>(0x80 | (c & 0x3F));
    return {room, 2};
  }
  // Four, six and six bits: byte CDh is U+2550, which goes out as E2 95 90.
  room[0] = static_cast<char>(0xE0 | (c >> 12));
  room[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  room[2] = static_cast<char>(0x80 | (c & 0x3F));
  return {room, 3};
}

}  // namespace quillbox

namespace quillbox {

// Gives one byte for each whole sequence and one '?' for each byte that starts none, so the result
// is never longer than the input.
std::string Cp437Of(std::string_view utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    auto lead = static_cast<uint8_t>(utf8[at]);
    // The lead byte's high bits tell the sequence's length; 0 marks a byte that cannot lead, such
    // as a lone continuation byte.
    size_t size = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
    // The shift drops the length marker: for C3 A9 the mask is 1Fh, leaving 3, and the loop below
    // makes it 3 << 6 | 29h = E9h.
    uint32_t c = size == 1 ? lead : lead & (0x7F >> size);
    // The length is checked before any continuation byte is read, so a sequence cut short by the
    // end of the text is not read past it.
    bool whole = size > 0 && at + size <= utf8.size();
    for (size_t k = 1; whole && k < size; ++k) {
      auto next = static_cast<uint8_t>(utf8[at + k]);
      whole = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    // After a broken sequence only its lead is skipped, so C3h followed by 'A' gives "?A" and the
    // 'A' is not lost.
    at += whole ? size : 1;
    char byte = '?';
    // A typed control character stays '?', though cells below 20h can still result from their
    // glyphs: U+263A gives byte 01h, a typed 01h does not.
    if (whole && c >= 0x20 && c != 0x7F)
      for (int cell = 1; cell < 256; ++cell)
        if (kCodePage437[cell] == c) {
          byte = static_cast<char>(cell);
          break;
        }
    // A blank is the byte 20h, never the cell 00h drawn as one.
    out += c == 0x20 ? ' ' : byte;
  }
  return out;
}

}  // namespace quillbox
