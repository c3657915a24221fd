// The host terminal layer: shows the screen model on the terminal QUILLBOX
// runs in, and owns the terminal's modes for the whole run.
//
// The model is drawn at the terminal's top-left corner, without the
// alternate screen or scroll regions, clipped to the terminal's size. Each
// frame sends only the cells that changed, in one write, at most about 30
// frames a second unless a complete frame is asked for. A terminal with
// fewer rows than the screen shows the rows that end at the cursor's. Raw mode
// keeps typed keys and Ctrl+C from acting while the log is read. Every exit
// path gives the terminal back: modes, colours, cursor, with the cursor below
// the final screen.
#ifndef QUILLBOX_TERM_TERMINAL_H_
#define QUILLBOX_TERM_TERMINAL_H_

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "output/console.h"
#include "output/screen.h"

namespace quillbox {

/// What the painter needs to know about the terminal.
struct TerminalKind {
  bool linux_console = false;  // TERM=linux: bright as bold, no DECSCUSR
  bool colour = true;          // false with NO_COLOR
  bool utf8 = true;            // draw CP437 glyphs in UTF-8
  int rows = Screen::kRows;
  int columns = Screen::kColumns;
};

/// True unless `fd` is a terminal whose foreground process group is not
/// this process's (a job in the background of its shell).
bool InTerminalForeground(int fd);

/// True when the locale's character set (LC_ALL, LC_CTYPE or LANG) is UTF-8.
bool LocaleIsUtf8();

/// The terminal's kind from TERM, NO_COLOR and the locale variables.
TerminalKind KindFromEnvironment(int rows, int columns);

/// The cursor as the line editor wants it shown.
enum class CursorShape { kHidden, kUnderline, kBlock };

/// Pure: turns the screen model into the bytes that bring the terminal from
/// what it shows to what the model holds.
class FramePainter {
 public:
  explicit FramePainter(TerminalKind kind) : kind_(kind) {}
  /// Bytes for one frame; with a shape other than hidden, the terminal's
  /// cursor ends at the model's cursor in that shape.
  std::string Paint(const Screen& screen, CursorShape cursor);
  /// The next frame clears the terminal and draws every cell.
  void Invalidate(TerminalKind kind);
  /// The SGR sequence for an attribute byte.
  std::string Sgr(uint8_t attr) const;
  /// Bytes that give the terminal back at the end, the cursor on a line
  /// of its own below what was drawn.
  std::string RestoreBytes() const;

 private:
  /// The last terminal row that shows anything but blanks; 0 for none.
  int LastDrawnRow() const;

  TerminalKind kind_;
  std::array<Cell, size_t{Screen::kRows} * Screen::kColumns> shown_{};
  bool valid_ = false;
  int top_ = 0;  // the screen row above the terminal's first
  uint64_t beeps_ = 0;
  CursorShape shape_ = CursorShape::kHidden;
  bool shape_changed_ = false;
};

class Terminal : public Presenter {
 public:
  /// Takes the terminal on `fd`; null when it is not a terminal or TERM is
  /// dumb or unset.
  static std::unique_ptr<Terminal> Open(int fd);
  ~Terminal() override;

  void Present(const Screen& screen, bool complete) override;
  int PresentPending(const Screen& screen) override;
  /// Shows the cursor in `shape` at the model's cursor (hidden hides it).
  void ShowCursor(const Screen& screen, CursorShape shape);

 private:
  Terminal(int fd, const termios& saved, TerminalKind kind);
  void Send(const std::string& bytes);
  void Register();

  int fd_;
  termios saved_;
  termios raw_;
  std::string registered_restore_;
  FramePainter painter_;
  CursorShape cursor_ = CursorShape::kHidden;
  int64_t last_frame_ = INT64_MIN / 2;  // ns on the frame clock
  uint64_t last_version_ = ~uint64_t{0};
};

/// Raw mode: no echo, no line editing, no signals from keys, no flow
/// control, CR not turned into LF; output processing kept.
termios RawModes(const termios& saved);

}  // namespace quillbox

#endif  // QUILLBOX_TERM_TERMINAL_H_
