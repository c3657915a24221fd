#include "output/layout.h"

#include <algorithm>
#include <string>

#include "base/texts.h"

namespace quillbox {

void ScreenLayout::At(int row, int col, int colour) {
  console_.screen().Locate(row, col);
  console_.screen().SetColour(colour, 0);
}

void ScreenLayout::ShowScanScreen() {
  console_.screen().ClearScreen(ClearArea::kTextArea);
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
  state_.warned_not_standard = true;
  At(1, 5, 13);
  Text("This is NOT a standard Spitfire 3.1 callers.log!");
  console_.Refresh();
}

void AppendProgressLine(std::string& out, std::string_view name,
                        uint64_t number, std::string_view file,
                        std::string_view pad) {
  NumberRoom room;
  std::string_view number_text = NumberText(static_cast<int64_t>(number), room);
  out.append(name);
  out.append("'s upload number ");
  out.append(number_text);
  out.append("was ");
  out.append(file);
  out.append(pad);
}

void ScreenLayout::NextProgressRow() {
  if (++state_.progress_row > 17) {
    state_.progress_row = 3;
    ++state_.progress_colour;
  }
  if (state_.progress_colour > 15) state_.progress_colour = 12;
}

void ScreenLayout::ShowProgressText(std::string_view text, uint64_t count) {
  if (count == 0) return;
  for (uint64_t i = 0; i < count; ++i) NextProgressRow();
  At(state_.progress_row, 5, state_.progress_colour);
  console_.channel().Write(text);
}

void ScreenLayout::ShowProgress(std::string_view name, uint64_t number,
                                std::string_view file) {
  NextProgressRow();
  At(state_.progress_row, 5, state_.progress_colour);
  NumberRoom room;
  std::string_view number_text = NumberText(static_cast<int64_t>(number), room);
  // One statement of seven items; a busy log shows thousands a second, so
  // they go out at once wherever the print rules allow.
  const std::string_view items[] = {
      name,   "'s", " upload number ", number_text,
      "was ", file, state_.blank_pad};
  PrintTexts(console_.channel(), items, progress_line_);
  console_.Refresh();
}

void ScreenLayout::ShowWritingScreen() {
  At(20, 3, 0);
  PrintText(console_.channel(), std::string(state_.log_name.size() + 8, ' '),
            kEndLine);
  At(21, 3, 12);
  Text("Writing ");
  Text(state_.report_name);
  At(1, 5, 15);
  Text("QUILLBOX 3.1 found that");
  PrintNumber(console_.channel(), static_cast<int64_t>(state_.uploader_count),
              kStay);
  Text("individuals uploaded");
  PrintNumber(console_.channel(), static_cast<int64_t>(state_.file_count),
              kStay);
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
