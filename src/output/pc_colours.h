// The PC's sixteen text colours as ANSI terminals number them: the screen's
// painter and the bulletin both send colours so.
#ifndef QUILLBOX_OUTPUT_PC_COLOURS_H_
#define QUILLBOX_OUTPUT_PC_COLOURS_H_

namespace quillbox {

/// The ANSI colour (0 to 7, as in SGR 30 to 37) of a PC colour's low three
/// bits: the PC counts blue, green, red; ANSI red, green, blue.
constexpr int AnsiColourOf(int pc_colour) {
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_colour & 7];
}

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_PC_COLOURS_H_
