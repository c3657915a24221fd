#include "run/follow.h"

#include <poll.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/files.h"
#include "term/keyboard.h"

namespace quillbox {
namespace {

constexpr int kEsc = 0x1B, kCtrlC = 0x03;
// Within this, a byte after an Esc is its key's sequence, not a key.
constexpr int kSequenceMs = 30;

}  // namespace

Follower::Follower(std::string log_name, Display& display, ScreenLayout& layout,
                   const Totals& totals, std::function<void()> write,
                   std::vector<std::string>& told)
    : log_name_(std::move(log_name)),
      display_(display),
      layout_(layout),
      totals_(totals),
      write_(std::move(write)),
      told_(told) {}

void Follower::WriteNow() {
  write_();
  signals_.TakeSignalsAgain();
  first_unwritten_.reset();
  layout_.ShowWritten(totals_, LocalClockText(true));
}

bool Follower::Wait(int ms) {
  display_.console().BeforeWait();
  if (signals_.stop_signal() != 0 || key_stop_) return false;
  if (caught_up_ && day_moved_ && day_moved_()) {
    new_day_ = true;
    return false;
  }
  const Clock::time_point now = Clock::now();
  if (!caught_up_) {
    // The catch-up ends here: its outputs, as a run that ends here.
    caught_up_ = true;
    seen_ = totals_.file_count;
    layout_.ShowWritingScreen(totals_);
    write_();
    signals_.TakeSignalsAgain();
    layout_.ShowCompleted();
    layout_.ShowFollowing(log_name_);
  } else {
    if (totals_.file_count != seen_) {
      seen_ = totals_.file_count;
      last_change_ = now;
      if (!first_unwritten_) first_unwritten_ = now;
    }
    bool asked = signals_.ConsumeWriteRequest();
    bool due = first_unwritten_ &&
               (now - last_change_ >= std::chrono::milliseconds(ms) ||
                now - *first_unwritten_ >= kLongestUnwritten);
    if (asked || due) WriteNow();
  }
  if (SleepOrKey(ms)) key_stop_ = true;
  return signals_.stop_signal() == 0 && !key_stop_;
}

bool Follower::SleepOrKey(int ms) {
  // A signal ends it early, even one that came just before it began.
  pollfd ready[2] = {{signals_.wake_fd(), POLLIN, 0},
                     {STDIN_FILENO, POLLIN, 0}};
  const bool keys = display_.waits_for_keys();
  int n = poll(ready, keys ? 2 : 1, ms);
  signals_.ClearWake();
  if (!keys || n <= 0 || ready[1].revents == 0) return false;
  int key = ReadByte(STDIN_FILENO, 0);
  if (key == 'q' || key == 'Q' || key == kCtrlC) return true;
  if (key != kEsc) return false;
  // A lone Esc stops; one that starts a key's sequence does nothing.
  if (ReadByte(STDIN_FILENO, kSequenceMs) < 0) return true;
  while (ReadByte(STDIN_FILENO, kSequenceMs) >= 0) {
  }
  return false;
}

void Follower::Tell(const std::string& line) {
  layout_.ShowFollowNews(line);
  std::string text = "quillbox: " + line;
  // On a terminal the screen holds the lines it is drawn on: the line
  // waits for the end.
  if (display_.terminal() != nullptr) {
    told_.push_back(text);
  } else {
    text += '\n';
    WriteAll(STDERR_FILENO, text.data(), text.size());
  }
}

std::optional<int> FollowIntervalMs(const std::string& text) {
  int whole = 0, tenths_etc = 0, scale = 1000;
  bool point = false, digits = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    if (!point) {
      whole = whole * 10 + (c - '0');
      if (whole > 60) return std::nullopt;
    } else if (scale > 1) {
      scale /= 10;
      tenths_etc += (c - '0') * scale;
    }
  }
  int ms = whole * 1000 + tenths_etc;
  if (!digits || ms < 200 || ms > 60000) return std::nullopt;
  return ms;
}

}  // namespace quillbox
