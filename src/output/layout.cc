#include "output/layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "base/texts.h"

namespace quillbox {
namespace {

// A progress line's items: the name, these two, the number, the third, the
// file and the pad. Each is an item of its own to the print rules.
constexpr std::string_view kPossessive = "'s";
constexpr std::string_view kUploadNumber = " upload number ";
constexpr std::string_view kWas = "was ";

}  // namespace

void ScreenLayout::At(ScreenPlace place, int colour) {
  console_.screen().Locate(place.row, place.col);
  console_.screen().SetColour(colour, 0);
}

void ScreenLayout::ShowScanScreen() {
  console_.screen().ClearScreen(ClearArea::kTextArea);
  At(kCreditPlace, kCreditColour);
  Text(kCreditText);
  At(kReadingPlace, kHeadingColour);
  Text("Reading ");
  Text(settings_.log_name);
  reading_length_ = settings_.log_name.size();
  console_.Refresh();
}

void ScreenLayout::ShowReadingLine(std::string_view name) {
  At(kReadingPlace, kBlankColour);
  Text(std::string(reading_length_.value_or(settings_.log_name.size()) + 8,
                   ' '));
  At(kReadingPlace, kHeadingColour);
  Text("Reading ");
  Text(name);
  reading_length_ = name.size();
  console_.Refresh();
}

void ScreenLayout::ShowOpeningLine(std::string_view first_value) {
  At(kFirstValuePlace, kHeadingColour);
  Text(first_value);
  console_.Refresh();
}

void ScreenLayout::ShowNotStandardWarning() {
  At(kFirstValuePlace, kWarningColour);
  Text("This is NOT a standard Spitfire 3.1 callers.log!");
  console_.Refresh();
}

void AppendProgressLine(std::string& out, std::string_view name,
                        uint64_t number, std::string_view file,
                        std::string_view pad) {
  NumberRoom room;
  std::string_view number_text = NumberText(static_cast<int64_t>(number), room);
  // Sized once, then copied piece by piece: a busy block makes thousands.
  // The fixed pieces' sizes are known here: each copied by moves of its
  // own size.
  size_t at = out.size();
  out.resize(at + name.size() + kPossessive.size() + kUploadNumber.size() +
             number_text.size() + kWas.size() + file.size() + pad.size());
  char* to = out.data() + at;
  auto put = [&to](std::string_view piece) {
    std::memcpy(to, piece.data(), piece.size());
    to += piece.size();
  };
  put(name);
  put(kPossessive);
  put(kUploadNumber);
  put(number_text);
  put(kWas);
  put(file);
  put(pad);
}

void ScreenLayout::NextProgressRow() {
  if (++cursor_.row > kLastProgressRow) {
    cursor_.row = kFirstProgressRow;
    ++cursor_.colour;
  }
  if (cursor_.colour > kLastProgressColour)
    cursor_.colour = kFirstProgressColour;
}

void ScreenLayout::ShowProgressText(std::string_view text, uint64_t count) {
  if (count == 0) return;
  for (uint64_t i = 0; i < count; ++i) NextProgressRow();
  At({cursor_.row, kProgressColumn}, cursor_.colour);
  console_.channel().Write(text);
}

void ScreenLayout::ShowProgress(std::string_view name, uint64_t number,
                                std::string_view file) {
  NextProgressRow();
  At({cursor_.row, kProgressColumn}, cursor_.colour);
  WriteProgressLine(name, number, file);
  console_.Refresh();
}

namespace {

// Whether no byte of `text` is a control byte.
bool Plain(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  });
}

// The length of a number item's text: its digits, the sign place, a blank.
size_t NumberLength(uint64_t number) {
  size_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits + 2;
}

// Measures the lines of a batch: the length of an upload's line when it
// goes out at once from column 5 and stays on its row (PrintTexts's fast
// path), -1 when it may not. A name is looked at once for its run of
// uploads, the pad once for the batch.
class LineMeasure {
 public:
  explicit LineMeasure(std::string_view pad)
      : pad_(pad.size()), pad_plain_(Plain(pad)) {}
  int Length(const ProgressItem& item) {
    size_t length = item.name.size() + item.file.size() + pad_ +
                    NumberLength(item.number) + kPossessive.size() +
                    kUploadNumber.size() + kWas.size();
    if (!pad_plain_ || length > static_cast<size_t>(Screen::kColumns - 4))
      return -1;
    if (item.name.data() != name_.data() || item.name.size() != name_.size()) {
      name_ = item.name;
      name_plain_ = Plain(name_);
    }
    if (!name_plain_ || !Plain(item.file)) return -1;
    return static_cast<int>(length);
  }

 private:
  size_t pad_;
  bool pad_plain_;
  std::string_view name_;
  bool name_plain_ = true;
};

}  // namespace

void ScreenLayout::ShowProgressBatch(std::span<const ProgressItem> items) {
  if (!on_model_) {  // bytes: every line goes out
    ScanDisplay::ShowProgressBatch(items);
    return;
  }
  plan_.resize(items.size());
  for (Planned& planned : plan_) {
    NextProgressRow();
    planned = {cursor_.row, cursor_.colour, false};
  }
  // From the last line back: the longest plain line seen since on each row.
  // A line that is not plain may write anywhere and scroll the screen, so
  // the lines before it are measured only against those between.
  int longest[Screen::kRows + 1];
  std::fill(std::begin(longest), std::end(longest), -1);
  LineMeasure measure(kProgressPad);
  for (size_t i = items.size(); i-- > 0;) {
    int length = measure.Length(items[i]);
    if (length < 0) {
      std::fill(std::begin(longest), std::end(longest), -1);
      continue;
    }
    int& row = longest[plan_[i].row];
    plan_[i].hidden = length <= row;
    row = std::max(row, length);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (plan_[i].hidden) continue;
    At({plan_[i].row, kProgressColumn}, plan_[i].colour);
    WriteProgressLine(items[i].name, items[i].number, items[i].file);
  }
  console_.Refresh();
}

void ScreenLayout::WriteProgressLine(std::string_view name, uint64_t number,
                                     std::string_view file) {
  NumberRoom room;
  std::string_view number_text = NumberText(static_cast<int64_t>(number), room);
  // One statement of seven items; a busy log shows thousands a second, so
  // they go out at once wherever the print rules allow.
  const std::string_view items[] = {
      name, kPossessive, kUploadNumber, number_text, kWas, file, kProgressPad};
  PrintTexts(console_.channel(), items, progress_line_);
}

void ScreenLayout::ShowWritingScreen(const Totals& totals) {
  At(kReadingPlace, kBlankColour);
  PrintText(
      console_.channel(),
      std::string(reading_length_.value_or(settings_.log_name.size()) + 8, ' '),
      kEndLine);
  At(kWritingPlace, kHeadingColour);
  Text("Writing ");
  Text(settings_.report_name);
  written_length_ = settings_.report_name.size() + 8;
  ShowTotals(totals);
  console_.Show();
}

void ScreenLayout::ShowTotals(const Totals& totals) {
  At(kFirstValuePlace, kNewsColour);
  Text("QUILLBOX 3.1 found that");
  PrintNumber(console_.channel(), static_cast<int64_t>(totals.uploader_count),
              kStay);
  Text("individuals uploaded");
  PrintNumber(console_.channel(), static_cast<int64_t>(totals.file_count),
              kStay);
  Text("files!");
  Text(kProgressPad);
}

void ScreenLayout::ShowCompleted() {
  At(kDonePlace, kNewsColour);
  constexpr std::string_view kCompleted = "Your Upload Listing is Completed!";
  Text(kCompleted);
  following_length_ = kCompleted.size();
  console_.Show();
}

void ScreenLayout::ShowRowText(ScreenPlace place, int colour,
                               std::string_view text, size_t& shown) {
  if (console_.plain_bytes()) {
    console_.channel().LineEnd();
    Text(text);
  } else {
    At(place, colour);
    Text(text);
    if (shown > text.size()) Text(std::string(shown - text.size(), ' '));
  }
  shown = text.size();
  console_.Show();
}

void ScreenLayout::ShowFollowing(std::string_view log_name) {
  ShowRowText(kDonePlace, kNewsColour,
              "Following " + std::string(log_name) + "  (q to stop)",
              following_length_);
}

void ScreenLayout::ShowWritten(const Totals& totals, std::string_view clock) {
  if (console_.plain_bytes()) console_.channel().LineEnd();
  ShowTotals(totals);
  ShowRowText(kWritingPlace, kHeadingColour,
              "Listing written " + std::string(clock), written_length_);
}

void ScreenLayout::ShowFollowNews(std::string_view text) {
  ShowRowText(kReadingPlace, kHeadingColour, text, news_length_);
}

}  // namespace quillbox
