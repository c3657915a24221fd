// A run that follows its last log (--follow): the followed log's waits are
// its own. While the log has no whole line, it looks at the keys (q, Esc,
// Ctrl+C stop) and the signals (SIGTERM, SIGINT, SIGHUP stop; SIGUSR1
// writes now), and writes every output again once new uploads are in and
// the log has been quiet for a look, or ten seconds after the first one
// not yet written while the log keeps growing. The first wait ends the
// catch-up: the outputs are written as a run that ends there writes them,
// and the screen turns to following.
#ifndef QUILLBOX_RUN_FOLLOW_H_
#define QUILLBOX_RUN_FOLLOW_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "host/emergency.h"
#include "host/followed_log.h"
#include "output/layout.h"
#include "run/display.h"

namespace quillbox {

/// The most that --follow lets new uploads wait for their writing while
/// the log keeps growing.
inline constexpr std::chrono::seconds kLongestUnwritten{10};
/// How often the web page written while the log is followed loads itself
/// again.
inline constexpr int kPageReloadSeconds = 60;

class Follower : public FollowWaiter {
 public:
  /// `write` writes every output from the run's state as it is (it throws
  /// as the run's writing does); `told` keeps the lines for standard error
  /// that a screen on the terminal would have garbled.
  Follower(std::string log_name, Display& display, ScreenLayout& layout,
           const Totals& totals, std::function<void()> write,
           std::vector<std::string>& told);

  bool Wait(int ms) override;
  void Tell(const std::string& line) override;

  /// With a window of days that moves with the date (--since=today), the
  /// test of whether the day has changed since the reading began: once it
  /// has, the reading stops (new_day()) to be read again in the new one.
  void set_day_moved(std::function<bool()> day_moved) {
    day_moved_ = std::move(day_moved);
  }
  /// The reading stopped at a new day, to be read again.
  bool new_day() const { return new_day_; }
  /// Before the logs are read again: the next wait ends a catch-up.
  void ReadAgain() {
    caught_up_ = false;
    new_day_ = false;
    first_unwritten_.reset();
  }

 private:
  using Clock = std::chrono::steady_clock;
  /// Writes the outputs and tells the screen when.
  void WriteNow();
  /// Sleeps up to `ms`, or until a key or a signal; true for a key that
  /// stops.
  bool SleepOrKey(int ms);

  const std::string log_name_;
  Display& display_;
  ScreenLayout& layout_;
  const Totals& totals_;
  std::function<void()> write_;
  std::vector<std::string>& told_;
  FollowSignals signals_;
  std::function<bool()> day_moved_;
  bool new_day_ = false;
  bool caught_up_ = false;
  bool key_stop_ = false;
  uint64_t seen_ = 0;  // uploads the last wait saw
  Clock::time_point last_change_;
  std::optional<Clock::time_point> first_unwritten_;
};

/// "--interval=SECONDS" in milliseconds: 0.2 to 60 seconds, digits with
/// at most one point; nothing for any other text.
std::optional<int> FollowIntervalMs(const std::string& text);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_FOLLOW_H_
