// Reading a row of the screen model back as text, for tests that check
// what a row shows.
#ifndef QUILLBOX_OUTPUT_ROW_TEXT_H_
#define QUILLBOX_OUTPUT_ROW_TEXT_H_

#include <string>

#include "output/screen.h"

namespace quillbox {

/// The characters of `row` (1 to 25), trailing blanks dropped.
inline std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= Screen::kColumns; ++c)
    text += static_cast<char>(screen.at(row, c).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_ROW_TEXT_H_
