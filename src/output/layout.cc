#include "output/layout.h"

#include <algorithm>
#include <string>

#include "base/texts.h"

namespace quillbox {

void ScreenLayout::At(int row, int col, int colour) {
  console_.screen().Locate(row, col);
  console_.screen().SetColour(colour, 0);
}

bool ScreenLayout::FitsTheRow(std::string_view line) {
  int room = Screen::kColumns - (console_.screen().column() - 1);
  if (line.size() > static_cast<size_t>(std::max(room, 0))) return false;
  return std::none_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  });
}

void ScreenLayout::ShowScanScreen() {
  console_.screen().ClearScreen(ClearArea::text_area);
  At(23, 40, 9);
  Text(kCreditText);
  At(20, 3, 12);
  Text("Reading ");
  Text(state_.log_name);
  console_.Refresh();
}

void ScreenLayout::ShowOpeningLine(std::string_view first_value) {
  At(1, 5, 12);
  Text(first_value);
  console_.Refresh();
}

void ScreenLayout::ShowNotStandardWarning() {
  At(1, 5, 13);
  Text("This is NOT a standard Spitfire 3.1 callers.log!");
  console_.Refresh();
}

void ScreenLayout::ShowProgress(std::string_view name, uint64_t number,
                                std::string_view file) {
  if (++state_.progress_row > 17) {
    state_.progress_row = 3;
    ++state_.progress_colour;
  }
  if (state_.progress_colour > 15) state_.progress_colour = 12;
  At(state_.progress_row, 5, state_.progress_colour);
  NumberRoom room;
  std::string_view number_text = NumberText(static_cast<int64_t>(number), room);
  std::string& line = progress_line_;
  line.assign(name);
  line.append("'s upload number ").append(number_text).append("was ");
  line.append(file).append(state_.blank_pad);
  if (!console_.channel().HasWidth() || FitsTheRow(line)) {
    // Without a width no item is moved to a new line; on the screen, when
    // the whole line fits the row and no code in it moves the cursor, no
    // item is moved either. Then the items go out as one: a busy log shows
    // thousands of uploads a second.
    Text(line);
  } else {
    Text(name);
    Text("'s");
    Text(" upload number ");
    Text(number_text);
    Text("was ");
    Text(file);
    Text(state_.blank_pad);
  }
  console_.Refresh();
}

void ScreenLayout::ShowWritingScreen() {
  At(20, 3, 0);
  PrintText(console_.channel(), std::string(state_.log_name.size() + 8, ' '),
            EndLine);
  At(21, 3, 12);
  Text("Writing ");
  Text(state_.report_name);
  At(1, 5, 15);
  Text("QUILLBOX 3.1 found that");
  PrintNumber(console_.channel(), static_cast<int64_t>(state_.uploader_count),
              Stay);
  Text("individuals uploaded");
  PrintNumber(console_.channel(), static_cast<int64_t>(state_.file_count),
              Stay);
  Text("files!");
  Text(state_.blank_pad);
  console_.Show();
}

void ScreenLayout::ShowCompleted() {
  At(22, 3, 15);
  Text("Your Upload Listing is Completed!");
  console_.Show();
}

}  // namespace quillbox
