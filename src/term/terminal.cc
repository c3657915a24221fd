#include "term/terminal.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "host/emergency.h"
#include "output/glyphs.h"
#include "output/pc_colours.h"

namespace quillbox {
namespace {

// Every sequence this program sends to a terminal.
constexpr std::string_view kClearAll = "\x1b[H\x1b[2J";  // home, erase display
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kNoAutowrap = "\x1b[?7l";  // last column: no scroll
constexpr std::string_view kAutowrap = "\x1b[?7h";
constexpr std::string_view kResetAttributes = "\x1b[0m";
constexpr std::string_view kUnderlineCursor = "\x1b[4 q";  // DECSCUSR
constexpr std::string_view kBlockCursor = "\x1b[2 q";
constexpr std::string_view kDefaultCursor = "\x1b[0 q";
constexpr std::string_view kLinuxUnderlineCursor = "\x1b[?2c";
constexpr std::string_view kLinuxBlockCursor = "\x1b[?8c";
constexpr std::string_view kLinuxDefaultCursor = "\x1b[?0c";
constexpr char kBell = '\a';
// Position: CSI row ; col H. Attribute: CSI 0 ; fg ; bg [; 5] m, where fg is
// 30+n (90+n bright, or 1;30+n on the Linux console) and bg 40+n, n the
// ANSI colour of the PC's (AnsiColourOf).

constexpr int64_t kFrameIntervalNs = 33'000'000;

// The time for pacing frames. A busy log asks for a frame per upload, so the
// clock is the coarse one (a few milliseconds fine, and several times
// cheaper to read).
int64_t FrameClockNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::string Position(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

bool HasUtf8(const char* value) {
  if (value == nullptr) return false;
  std::string text(value);
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("utf-8") != std::string::npos ||
         text.find("utf8") != std::string::npos;
}

const char* LocaleVariable() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

void TerminalSize(int fd, int& rows, int& columns) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
}

}  // namespace

bool InTerminalForeground(int fd) {
  pid_t group = tcgetpgrp(fd);
  // Not our controlling terminal (or none): nothing stops us there.
  return group < 0 || group == getpgrp();
}

bool LocaleIsUtf8() { return HasUtf8(LocaleVariable()); }

TerminalKind KindFromEnvironment(int rows, int columns) {
  TerminalKind kind;
  const char* term = std::getenv("TERM");
  kind.linux_console = term != nullptr && std::string_view(term) == "linux";
  const char* no_colour = std::getenv("NO_COLOR");
  kind.colour = no_colour == nullptr || *no_colour == '\0';
  kind.utf8 = LocaleIsUtf8();
  kind.rows = rows;
  kind.columns = columns;
  return kind;
}

std::string FramePainter::Sgr(uint8_t attr) const {
  if (!kind_.colour) return std::string(kResetAttributes);
  // The Linux console knows no 90 + n: bold there.
  char sgr[kSgrRoom];
  return std::string(
      sgr,
      PutSgr(sgr, attr,
             SgrForm{kind_.linux_console ? BrightAs::kBold : BrightAs::kNinety,
                     true, true}));
}

void FramePainter::Invalidate(TerminalKind kind) {
  kind_ = kind;
  valid_ = false;
}

std::string FramePainter::Paint(const Screen& screen, CursorShape cursor) {
  std::string out;
  int rows = std::min(kind_.rows, Screen::kRows);
  int cols = std::min(kind_.columns, Screen::kColumns);
  // A terminal with fewer rows than the screen shows the rows up to the
  // cursor's, so that the row being written is always in sight; when that
  // view moves, everything is drawn again.
  int top = std::clamp(screen.row() - rows, 0, Screen::kRows - rows);
  if (!valid_ || top != top_) {
    out += kResetAttributes;
    out += kClearAll;
    // A cleared terminal shows blanks in its default colours, which no cell
    // has: mark every cell as unknown so that all of them are drawn.
    shown_.fill(Cell{0, 0xFF});
    valid_ = true;
    top_ = top;
  }
  int at_row = 0, at_col = 0;  // where the terminal's cursor is, 0: unknown
  int attr = -1;
  char room[4];
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& want = screen.at(r + top, c);
      Cell& have = shown_[(r - 1) * Screen::kColumns + (c - 1)];
      if (want == have) continue;
      if (r != at_row || c != at_col) out += Position(r, c);
      if (want.attr != attr) {
        out += Sgr(want.attr);
        attr = want.attr;
      }
      out += Glyph(want.ch, kind_.utf8, room);
      have = want;
      at_row = r;
      at_col = c + 1;
    }
  }
  if (attr != -1) out += kResetAttributes;
  // However many beeps the model sounded since the last frame, one.
  if (beeps_ < screen.beeps()) out += kBell;
  beeps_ = screen.beeps();
  if (cursor != shape_) {
    if (cursor == CursorShape::kHidden) {
      out += kHideCursor;
    } else {
      bool underline = cursor == CursorShape::kUnderline;
      if (kind_.linux_console)
        out += underline ? kLinuxUnderlineCursor : kLinuxBlockCursor;
      else
        out += underline ? kUnderlineCursor : kBlockCursor;
      out += kShowCursor;
      shape_changed_ = true;
    }
    shape_ = cursor;
  }
  if (cursor != CursorShape::kHidden) {
    int col = std::min(screen.column(), Screen::kColumns);
    int row = screen.row() - top;
    if (row >= 1 && row <= rows && col <= cols) out += Position(row, col);
  }
  return out;
}

int FramePainter::LastDrawnRow() const {
  if (!valid_) return 0;
  int rows = std::min(kind_.rows, Screen::kRows);
  for (int r = rows; r >= 1; --r)
    for (int c = 0; c < Screen::kColumns; ++c) {
      const Cell& cell = shown_[(r - 1) * Screen::kColumns + c];
      bool blank = (cell.ch == ' ' || cell.ch == 0) && (cell.attr & 0x70) == 0;
      if (!blank && cell.attr != 0xFF) return r;  // 0xFF: never drawn
    }
  return 0;
}

std::string FramePainter::RestoreBytes() const {
  std::string out(kResetAttributes);
  if (shape_changed_)
    out += kind_.linux_console ? kLinuxDefaultCursor : kDefaultCursor;
  out += kShowCursor;
  out += kAutowrap;
  // The shell's prompt starts on a line of its own below what was drawn:
  // below the screen on a taller terminal, else below the last row that
  // shows anything, scrolling when that is the terminal's last row.
  if (kind_.rows > Screen::kRows) {
    out += Position(Screen::kRows + 1, 1);
    return out;
  }
  int last = LastDrawnRow();
  if (last < kind_.rows) {
    out += Position(last + 1, 1);
  } else {
    out += Position(kind_.rows, 1);
    out += "\r\n";
  }
  return out;
}

termios RawModes(const termios& saved) {
  termios raw = saved;
  raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::unique_ptr<Terminal> Terminal::Open(int fd) {
  const char* term = std::getenv("TERM");
  if (!isatty(fd) || term == nullptr || *term == '\0' ||
      std::string_view(term) == "dumb")
    return nullptr;
  termios saved;
  if (tcgetattr(fd, &saved) != 0) return nullptr;
  int rows = Screen::kRows, columns = Screen::kColumns;
  TerminalSize(fd, rows, columns);
  return std::unique_ptr<Terminal>(
      new Terminal(fd, saved, KindFromEnvironment(rows, columns)));
}

Terminal::Terminal(int fd, const termios& saved, TerminalKind kind)
    : fd_(fd), saved_(saved), raw_(RawModes(saved)), painter_(kind) {
  tcsetattr(fd_, TCSADRAIN, &raw_);
  Register();
  Send(std::string(kHideCursor) + std::string(kNoAutowrap));
}

Terminal::~Terminal() {
  Send(painter_.RestoreBytes());
  tcflush(fd_, TCIFLUSH);  // keys typed during the run go nowhere
  tcsetattr(fd_, TCSANOW, &saved_);
  SetEmergencyTerminal(fd_, nullptr, nullptr, {}, {});
}

// Tells the signal handlers how to give the terminal back as it is now.
void Terminal::Register() {
  std::string restore = painter_.RestoreBytes();
  if (restore == registered_restore_) return;
  registered_restore_ = restore;
  SetEmergencyTerminal(fd_, &saved_, &raw_, restore,
                       std::string(kHideCursor) + std::string(kNoAutowrap));
}

void Terminal::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that went away: nothing to show on
    done += static_cast<size_t>(n);
  }
}

void Terminal::Present(const Screen& screen, bool complete) {
  int64_t now = FrameClockNs();
  bool redraw = ConsumeRedrawRequest();
  if (!complete && !redraw && now - last_frame_ < kFrameIntervalNs) return;
  if (!redraw && screen.version() == last_version_) return;
  last_frame_ = now;
  last_version_ = screen.version();
  // A resize or a stop that comes while a frame is sent leaves the terminal
  // unknown: a complete frame is then drawn again from scratch.
  do {
    if (redraw) {
      int rows = Screen::kRows, columns = Screen::kColumns;
      TerminalSize(fd_, rows, columns);
      painter_.Invalidate(KindFromEnvironment(rows, columns));
    }
    std::string frame = painter_.Paint(screen, cursor_);
    Register();
    Send(frame);
    redraw = true;
  } while (complete && ConsumeRedrawRequest());
}

int Terminal::PresentPending(const Screen& screen) {
  Present(screen, false);
  if (screen.version() == last_version_) return -1;
  int64_t due = last_frame_ + kFrameIntervalNs - FrameClockNs();
  return static_cast<int>(std::max<int64_t>(due / 1'000'000 + 1, 1));
}

void Terminal::ShowCursor(const Screen& screen, CursorShape shape) {
  cursor_ = shape;
  last_version_ = ~uint64_t{0};
  Present(screen, true);
}

}  // namespace quillbox
