// The print rules: every text QUILLBOX writes, on the screen or in the
// report, is a run of print items (texts, numbers, tabs), each followed by a
// separator that decides where blanks and line ends go.
//
// A channel knows its column and how to end a line. The screen channel has a
// width (the screen's 80 columns) and the fit rule (an item that does not fit
// on the rest of the row starts a new one); a byte channel (the report, or
// the screen when standard output is redirected) has no width and counts its
// column in one byte, modulo 256: a CR sets it to 0, every byte from 20h
// up adds one, and a line longer than 255 bytes wraps the count, which the
// zones of the report's later items then follow.
//
// Every rule about where an item goes lives in print.cc, fast paths
// included: PrintTexts writes a statement's items at once only where the
// rules would not move any of them.
#ifndef QUILLBOX_OUTPUT_PRINT_H_
#define QUILLBOX_OUTPUT_PRINT_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/sink.h"

namespace quillbox {

/// The width of a print zone, the step of kNextZone.
inline constexpr int kPrintZoneWidth = 14;

/// What follows a print item: nothing, the blanks to the next zone, or a
/// line end.
enum Separator { kStay, kNextZone, kEndLine };

/// One output target with a current column (0-based).
class PrintChannel {
 public:
  virtual ~PrintChannel() = default;
  /// The column the next byte goes to, 0-based.
  virtual int Column() const = 0;
  /// The columns of a row, where items obey the fit rule and zones stop;
  /// 0 for a channel without a width.
  virtual int Width() const = 0;
  /// Writes an item's bytes as they are.
  virtual void Write(std::string_view bytes) = 0;
  /// Ends the line.
  virtual void LineEnd() = 0;
};

/// Where a byte channel's bytes go. A file or a pipe takes them exactly. A
/// terminal gets every byte of an item that could act on it (below 20h, 7Fh,
/// 80h and up) drawn as its glyph (in UTF-8, or ASCII), so that no byte
/// from the log becomes a control code or an escape sequence, and gets each
/// line as soon as it ends.
enum class ByteTarget { kFile, kTerminalUtf8, kTerminalAscii };

/// A channel that sends bytes to a sink, with CR LF line ends and the
/// one-byte column: reset by CR, raised by every byte of 20h or above (of
/// the item's own bytes, whatever the target shows for them).
class ByteChannel : public PrintChannel {
 public:
  explicit ByteChannel(ByteSink& sink, ByteTarget target = ByteTarget::kFile)
      : sink_(sink), target_(target) {}
  int Column() const override { return column_; }
  int Width() const override { return 0; }
  void Write(std::string_view bytes) override;
  void LineEnd() override;

 private:
  void WriteGlyphs(std::string_view bytes);

  ByteSink& sink_;
  ByteTarget target_;
  uint8_t column_ = 0;
};

/// A text item: the fit rule, the text, the separator.
void PrintText(PrintChannel& channel, std::string_view text,
               Separator separator);
/// Text items of one statement, each followed by kStay, exactly as PrintText
/// would write them one by one. Where none of them can be moved to a new row
/// (a channel without a width, or items that fit the rest of the row and
/// hold no control byte), they go out joined, in one write, built in
/// `joined` (the caller keeps it to spare an allocation per statement).
void PrintTexts(PrintChannel& channel, std::span<const std::string_view> items,
                std::string& joined);
/// Text items each followed by kNextZone, exactly as PrintText would write
/// them one by one. On a channel without a width, the short ones whose
/// bytes all print go out with their zones' blanks, joined in one write.
void PrintZoned(PrintChannel& channel, std::span<const std::string_view> items);
/// A number item: sign place, digits, one blank; then the separator.
void PrintNumber(PrintChannel& channel, int64_t value, Separator separator);
/// Moves to 1-based column n, by blanks or by a line end and blanks.
void PrintTab(PrintChannel& channel, int n);
/// Room for the text of any number item.
using NumberRoom = std::array<char, 24>;
/// The text of a number item, built in `room`: " 3 " for 3, "-3 " for -3.
std::string_view NumberText(int64_t value, NumberRoom& room);

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_PRINT_H_
