// The PC's sixteen text colours as ANSI terminals number them, and the one
// builder of the SGR sequences that the screen's painter and the bulletin
// both send.
#ifndef QUILLBOX_OUTPUT_PC_COLOURS_H_
#define QUILLBOX_OUTPUT_PC_COLOURS_H_

#include <cstddef>
#include <cstdint>

namespace quillbox {

/// The PC's colours this program uses, by the PC's names.
enum PcColour : uint8_t {
  kPcBlack = 0,
  kPcGrey = 7,
  kPcLightBlue = 9,
  kPcLightRed = 12,
  kPcLightMagenta = 13,
  kPcYellow = 14,
  kPcWhite = 15,
};

/// The ANSI colour (0 to 7, as in SGR 30 to 37) of a PC colour's low three
/// bits: the PC counts blue, green, red; ANSI red, green, blue.
constexpr int AnsiColourOf(int pc_colour) {
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_colour & 7];
}

/// How a bright foreground is asked for: bold and 30 + n, which every
/// ANSI terminal and BBS client knows (and the Linux console needs), or
/// 90 + n.
enum class BrightAs { kBold, kNinety };

/// What an SGR sequence sets besides the foreground.
struct SgrForm {
  BrightAs bright = BrightAs::kBold;
  bool background = false;  // 40 + n from the attribute's high nibble
  bool blink = false;       // 5 where the attribute's top bit is set
};

/// The longest sequence PutSgr writes.
inline constexpr size_t kSgrRoom = 16;

/// Writes the SGR sequence of the PC attribute `attr` (foreground in its
/// low nibble, background and blink above) to `out`, which has kSgrRoom
/// bytes; gives its length. Every attribute resets first ("0"), so a
/// sequence never depends on the one before it.
constexpr size_t PutSgr(char* out, uint8_t attr, SgrForm form) {
  char* at = out;
  auto put = [&](char c) { *at++ = c; };
  put('\x1b');
  put('[');
  put('0');
  const char fg = static_cast<char>('0' + AnsiColourOf(attr));
  if ((attr & 8) != 0 && form.bright == BrightAs::kNinety) {
    put(';');
    put('9');
  } else {
    if ((attr & 8) != 0) {
      put(';');
      put('1');
    }
    put(';');
    put('3');
  }
  put(fg);
  if (form.background) {
    put(';');
    put('4');
    put(static_cast<char>('0' + AnsiColourOf(attr >> 4)));
  }
  if (form.blink && (attr & 0x80) != 0) {
    put(';');
    put('5');
  }
  put('m');
  return static_cast<size_t>(at - out);
}

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_PC_COLOURS_H_
