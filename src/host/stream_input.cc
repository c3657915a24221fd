/*
 * Hands out one line per call from a buffer that outlives the call. ReadLine takes bytes up to a
 * newline and calls Fill only when the buffer is used up, so several lines that arrive in one read
 * serve later calls without another read. On a terminal, typing modes and a Ctrl+C catch are in
 * force for the length of one ReadLine.
 */
#include "host/stream_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/errors.h"
#include "editor/line_editor.h"
#include "host/emergency.h"

namespace quillbox {
namespace {

constexpr size_t kBlock = 1 << 16;

// While a line is typed on a terminal: Ctrl+C is not echoed as "^C", so
// "*Break*" follows the typed text; the modes come back after, or on a
// signal.
class TypingModes {
 public:
  explicit TypingModes(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
    if (tcsetattr(fd_, TCSANOW, &quiet) != 0) return;
    SetEmergencyTerminal(fd_, &saved_, &quiet, {}, {});
    // Set only once the modes have really changed; after either early return the destructor leaves
    // the terminal alone.
    changed_ = true;
  }
  ~TypingModes() {
    if (!changed_) return;
    SetEmergencyTerminal(fd_, nullptr, nullptr, {}, {});
    tcsetattr(fd_, TCSANOW, &saved_);
  }
  TypingModes(const TypingModes&) = delete;
  TypingModes& operator=(const TypingModes&) = delete;

 private:
  int fd_;
  termios saved_;
  bool changed_ = false;
};

}  // namespace

bool StreamLineInput::Fill(const InterruptCatch* interrupt) {
  pending_.erase(0, taken_);
  taken_ = 0;
  size_t had = pending_.size();
  pending_.resize(had + kBlock);
  for (;;) {
    if (interrupt != nullptr && interrupt->Interrupted()) {
      pending_.resize(had);
      throw BreakError();
    }
    ssize_t n = read(fd_, pending_.data() + had, kBlock);
    // A signal that breaks into the read leads back to the interrupt check above, which is where a
    // caught Ctrl+C becomes a BreakError.
    if (n < 0 && errno == EINTR) continue;
    pending_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
    return n > 0;
  }
}

std::string StreamLineInput::ReadLine(Console& console) {
  console.Show();
  std::optional<TypingModes> modes;
  std::optional<InterruptCatch> interrupt;
  if (isatty(fd_)) {
    modes.emplace(fd_);
    interrupt.emplace();
  }
  std::string line;
  bool any = false;
  for (;;) {
    if (taken_ == pending_.size() && !Fill(interrupt ? &*interrupt : nullptr))
      break;
    any = true;
    size_t end = pending_.find('\n', taken_);
    size_t stop = end == std::string::npos ? pending_.size() : end;
    // Characters past the limit are dropped but still consumed up to the newline, so they do not
    // turn up as the next answer.
    if (line.size() < kMaxTypedLine)
      line.append(pending_, taken_,
                  std::min(stop - taken_, kMaxTypedLine - line.size()));
    taken_ = end == std::string::npos ? stop : end + 1;
    if (end != std::string::npos) break;
  }
  // Fill succeeds only with at least one byte, so an empty line is a valid answer, and so is a
  // last line without a newline.
  if (!any) throw RunError(ErrorNumber::kInputPastEndOfFile, "no more answers");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quillbox
