#include "run/display.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace quillbox {

ByteTarget TerminalTarget() {
  return LocaleIsUtf8() ? ByteTarget::kTerminalUtf8
                        : ByteTarget::kTerminalAscii;
}

std::unique_ptr<Display> Display::OnStandardOutput() {
  std::unique_ptr<Display> display(new Display);
  if (isatty(STDOUT_FILENO) && !InTerminalForeground(STDOUT_FILENO)) {
    // A background job: nothing is drawn, and a diagnostic at the end is
    // written even where the terminal stops background output (tostop).
    signal(SIGTTOU, SIG_IGN);
    display->console_.emplace(nullptr);
    return display;
  }
  display->ShowOn(STDOUT_FILENO, /*owned=*/false);
  return display;
}

std::unique_ptr<Display> Display::Nowhere() {
  std::unique_ptr<Display> display(new Display);
  display->console_.emplace(nullptr);
  return display;
}

void Display::ShowOn(int fd, bool owned) {
  fd_ = fd;
  owned_ = owned;
  out_ = std::make_unique<FdSink>(fd, /*quiet=*/true);
  try {
    terminal_ = Terminal::Open(fd);
  } catch (const std::bad_alloc&) {
    // Without memory for the terminal's frames the text goes out plain.
  }
  if (terminal_)
    console_.emplace(terminal_.get());
  else if (isatty(fd))
    console_.emplace(*out_, TerminalTarget());
  else
    console_.emplace(*out_);
  waits_for_keys_ =
      isatty(fd) && isatty(STDIN_FILENO) && InTerminalForeground(STDIN_FILENO);
}

Display::~Display() {
  try {
    if (console_) console_->Show();
  } catch (const std::bad_alloc&) {
    // The last frame is lost; the terminal is still given back.
  }
  console_.reset();
  if (out_) out_->Flush();
  terminal_.reset();  // the terminal given back: a diagnostic goes below it
  out_.reset();
  if (owned_) close(fd_);
}

}  // namespace quillbox
