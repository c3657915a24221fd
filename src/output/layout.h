// The screen layout: what the sysop sees while QUILLBOX works, every text at
// its fixed row, column and colour (all on black):
//
//   row 1, col 5     the log's first value (12), the not-standard warning
//                    (13), then the totals line (15)
//   rows 3-17, col 5 one progress line per upload, colours 12 to 15 in turn
//   row 20, col 3    "Reading " and the log name (12), blanked at the end
//   row 21, col 3    "Writing " and the report name (12)
//   row 22, col 3    "Your Upload Listing is Completed!" (15)
//
// and while a run follows its log, once the first listing is written:
//
//   row 1, col 5     the totals line, after each writing
//   row 20, col 3    what happened to the log (12): a new file, a copy read
//   row 21, col 3    "Listing written " and the time of day (12)
//   row 22, col 3    "Following ", the log's name, "  (q to stop)" (15)
//   row 23, col 40   the credit text (9)
#ifndef QUILLBOX_OUTPUT_LAYOUT_H_
#define QUILLBOX_OUTPUT_LAYOUT_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "base/scan_display.h"
#include "output/console.h"
#include "output/pc_colours.h"

namespace quillbox {

/// A place on the screen: its row and column, from 1.
struct ScreenPlace {
  int row, col;
};

/// The places of the layout above, and the colours it gives its texts:
/// the one table of them, which the bulletin's colours follow too.
inline constexpr ScreenPlace kFirstValuePlace{1, 5};  // and the totals line
inline constexpr int kProgressColumn = 5;
inline constexpr ScreenPlace kReadingPlace{20, 3};
inline constexpr ScreenPlace kWritingPlace{21, 3};
inline constexpr ScreenPlace kDonePlace{22, 3};  // completed; following
inline constexpr ScreenPlace kCreditPlace{23, 40};
inline constexpr PcColour kHeadingColour = kPcLightRed;  // reading, writing
inline constexpr PcColour kWarningColour = kPcLightMagenta;
inline constexpr PcColour kNewsColour = kPcWhite;  // totals, done, following
inline constexpr PcColour kCreditColour = kPcLightBlue;
inline constexpr PcColour kBlankColour = kPcBlack;

/// The blanks that end every progress line and the totals line.
inline constexpr std::string_view kProgressPad = "          ";

/// Appends the bytes of one progress line, its items joined, to `out`.
void AppendProgressLine(std::string& out, std::string_view name,
                        uint64_t number, std::string_view file,
                        std::string_view pad);

class ScreenLayout : public ScanDisplay {
 public:
  /// The screen of a run of `settings`' names, on `console`.
  ScreenLayout(Console& console, const RunSettings& settings)
      : console_(console),
        settings_(settings),
        on_model_(console.channel().Width() > 0) {}

  /// Clears the text area; the credit text and the reading line.
  void ShowScanScreen();
  void ShowOpeningLine(std::string_view first_value) override;
  void ShowNotStandardWarning() override;
  void ShowProgress(std::string_view name, uint64_t number,
                    std::string_view file) override;
  /// On the screen model, writes only the lines a later one in the batch
  /// does not cover wholly: a line that fits its row and holds no control
  /// byte leaves nothing of itself once a line as long follows on its row.
  /// On bytes, every line.
  void ShowProgressBatch(std::span<const ProgressItem> items) override;
  /// On a console of plain bytes only.
  const ProgressFormat* progress_format() const override {
    return console_.plain_bytes() ? &format_ : nullptr;
  }
  void ShowProgressText(std::string_view text, uint64_t count) override;
  /// The reading line for a later log of several: the one before it
  /// blanked, then "Reading " and `name`.
  void ShowReadingLine(std::string_view name);
  /// Blanks the reading line; the writing line and the totals line.
  void ShowWritingScreen(const Totals& totals);
  void ShowCompleted();
  /// The following line, in place of the completed line.
  void ShowFollowing(std::string_view log_name);
  /// The totals line, and the time the listing was last written.
  void ShowWritten(const Totals& totals, std::string_view clock);
  /// What happened to the followed log, on the reading line's row.
  void ShowFollowNews(std::string_view text);

  /// The row and colour of the last progress line shown (row 2 before the
  /// first).
  int progress_row() const { return cursor_.row; }
  int progress_colour() const { return cursor_.colour; }

 private:
  // Progress lines go on rows 3 to 17, in colour 12 until the rows run out,
  // then 13, 14, 15 and 12 again.
  static constexpr int kFirstProgressRow = 3, kLastProgressRow = 17;
  static constexpr int kFirstProgressColour = kPcLightRed,
                       kLastProgressColour = kPcWhite;
  struct Cursor {
    int row = kFirstProgressRow - 1;
    int colour = kFirstProgressColour;
  };

  // A progress line's bytes.
  class PlainFormat : public ProgressFormat {
   public:
    void AppendLine(std::string& out, std::string_view name, uint64_t number,
                    std::string_view file) const override {
      AppendProgressLine(out, name, number, file, kProgressPad);
    }
  };

  /// The next progress line's row and colour.
  void NextProgressRow();
  /// The line of one upload at the current row and colour.
  void WriteProgressLine(std::string_view name, uint64_t number,
                         std::string_view file);
  void At(ScreenPlace place, int colour);
  /// The totals line on row 1.
  void ShowTotals(const Totals& totals);
  /// `text` at `place` in `colour`, blanks over what was there
  /// (`shown`, its length, then updated); on bytes, a line of its own.
  void ShowRowText(ScreenPlace place, int colour, std::string_view text,
                   size_t& shown);
  void Text(std::string_view text) {
    PrintText(console_.channel(), text, kStay);
  }

  Console& console_;
  const RunSettings& settings_;
  // Whether the console's items go into the screen model (a channel of
  // bytes has no width): fixed with the console.
  const bool on_model_;
  // The progress display's cursor: the screen's own, touched only by the
  // thread that shows the progress.
  Cursor cursor_;
  /// Of the name on the reading line, once one is shown there; else the
  /// log's name is taken.
  std::optional<size_t> reading_length_;
  size_t news_length_ = 0, written_length_ = 0, following_length_ = 0;
  std::string progress_line_;  // kept to spare an allocation per upload
  PlainFormat format_;
  struct Planned {  // an upload of a batch: where it goes, what it leaves
    int row, colour;
    bool hidden;
  };
  std::vector<Planned> plan_;  // kept to spare an allocation per batch
};

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_LAYOUT_H_
