// Where the screen goes: drawn on a terminal, sent on as plain bytes, or
// kept in the model alone. The choice is made from what standard output is
// and whether the run is in its terminal's foreground:
//
//  - a terminal, in the foreground: drawn (plain glyphs with TERM=dumb);
//  - a terminal, but the run is a background job: nowhere, so that the run
//    neither stops for the terminal nor paints over the shell;
//  - anything else: the screen's texts as plain bytes;
//  - the very file the report goes to (/O -, /O /dev/stdout, or a name of
//    the file standard output is open on), or the log: nowhere, so that
//    nothing of the screen gets into the report or the log, and no screen
//    drawn on the terminal fights a pager reading the report from a pipe.
#ifndef QUILLBOX_RUN_DISPLAY_H_
#define QUILLBOX_RUN_DISPLAY_H_

#include <memory>
#include <optional>

#include "host/files.h"
#include "output/console.h"
#include "term/terminal.h"

namespace quillbox {

/// How plain text is sent to a terminal: as glyphs, never as control codes.
ByteTarget TerminalTarget();

class Display {
 public:
  /// The screen on standard output, as the list above says.
  static std::unique_ptr<Display> OnStandardOutput();
  /// No screen: the model alone, nothing drawn, no key waited for.
  static std::unique_ptr<Display> Nowhere();
  /// Sends on what is held back and gives a terminal back.
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  Console& console() { return *console_; }
  /// The terminal drawn on, or null.
  Terminal* terminal() { return terminal_.get(); }
  /// True when the screen is standard output's.
  bool on_standard_output() const { return fd_ == 1; }
  /// True when the error path may wait for a key: the screen is drawn on
  /// a terminal and standard input is that run's terminal, both in the
  /// foreground.
  bool waits_for_keys() const { return waits_for_keys_; }

 private:
  Display() = default;
  /// Shows the screen on `fd`, which the display closes if `owned`.
  void ShowOn(int fd, bool owned);

  int fd_ = -1;
  bool owned_ = false;
  bool waits_for_keys_ = false;
  std::unique_ptr<FdSink> out_;
  std::unique_ptr<Terminal> terminal_;
  std::optional<Console> console_;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_DISPLAY_H_
