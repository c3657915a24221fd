// The plan of a run: what the options and the command line ask for
// (Choices), and the refusal of what cannot be done, decided before a
// byte is read; the run's clock and today's date.
#ifndef QUILLBOX_RUN_PLAN_H_
#define QUILLBOX_RUN_PLAN_H_

#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/run_state.h"
#include "report/listing.h"
#include "run/command_line.h"
#include "run/options.h"
#include "run/outputs.h"

namespace quillbox {

/// The local time the run tells: the system's, or for tests
/// QUILLBOX_TEST_NOW (YYYY-MM-DDTHH:MM:SS, at UTC).
std::tm RunLocalTime();

/// What the options chose for the phases.
struct Choices {
  unsigned threads = 1;                // that read the log
  std::optional<ListingForm> listing;  // none for the text report
  std::vector<Output> writes;          // the outputs besides the report
  std::string title;                   // the board's name, for a listing
  bool rotated = false;                // each log's rotated logs before it
  std::optional<int> follow_ms;        // --follow: its interval
  std::optional<std::string> state;    // --state: the file it is kept in
  // The window as typed: a day that moves with the date ("today") moves it
  // at midnight while the log is followed.
  std::optional<std::string> since, until;
};

/// True when standard output is an output's file or a log, where no byte
/// of the screen may go.
bool StandardOutputTaken(const RunState& state, const Choices& choices);

/// Today, in local time; for tests, QUILLBOX_TEST_TODAY_FILE (a file that
/// holds the day, read each time: a day that changes), else
/// QUILLBOX_TEST_TODAY (YYYY-MM-DD).
int64_t Today();

/// Whether the window typed moves with the date ("today", "2 days ago").
bool WindowMoves(const Choices& choices);
/// The window's days as its typed days read on `today` (each read once
/// already): into `settings`.
void MoveWindow(const Choices& choices, int64_t today, RunSettings& settings);

/// What the command line asks of the run, decided before a byte is
/// written: the choices for the phases, the window and the names cut, or
/// else that the names are to be typed at prompts.
struct RunPlan {
  Choices choices;
  RunSettings settings;  // the window and the names cut, for the run's state
  bool names_typed = false;  // /M: the names are asked for on the screen
};
/// A command line that cannot be used: what standard error is told, beside
/// the usage on the screen.
struct Refusal {
  std::string text;
};
/// The names could not be cut: what cutting them threw, thrown again where
/// the run's errors are caught.
struct NamesFailed {
  std::exception_ptr error;
};
using Plan = std::variant<RunPlan, Refusal, NamesFailed>;

/// The plan of the command line `parsed` for a run of up to `threads`
/// reader threads. The names are cut before anything is written, so that
/// standard output is known not to be the log or the report's file before
/// the screen, or an error line, goes there.
Plan PlanRun(const ParsedOptions& parsed, unsigned threads);

/// What --follow and --state cannot do with the names as they are (an
/// output that is no file, a compressed last log, a log that cannot be
/// read again, a state file that is none): the refusal, or empty.
std::string RefusalOfNames(const RunState& state, const Choices& choices);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PLAN_H_
