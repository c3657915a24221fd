#include "run/program.h"

#include <fcntl.h>

#include <iostream>

#include "base/dates.h"
#include "base/texts.h"
#include "host/cpus.h"
#include "host/stream_input.h"
#include "log/line_rules.h"
#include "report/report_writer.h"
#include "run/help.h"
#include "run/log_list.h"
#include "run/manual_entry.h"
#include "run/plan.h"
#include "run/reading.h"
#include "term/keyboard.h"
#include "term/terminal_input.h"

namespace quillbox {
namespace {

// The warnings of the run's start (its settings from the environment), one
// line each, told on standard error once the screen is done.
struct EarlyWarnings {
  std::string lines;
  void Add(const std::string& line) {
    if (!line.empty()) lines += line + "\n";
  }
};

// What a listing's head tells: the log's period from its stamps (the run's
// time where the last log has no closing line), and the window.
ListingHead HeadOf(const RunState& state, const std::tm& now) {
  ListingHead head;
  LineFacts from = FactsIn(state.scan.from_stamp);
  head.from = {from.day, from.time};
  if (state.scan.through_stamp.empty()) {
    head.through = {DayOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday),
                    ClockTime{now.tm_hour * 3600 + now.tm_min * 60 +
                                  std::min(now.tm_sec, 59),
                              true}};
  } else {
    LineFacts through = FactsIn(state.scan.through_stamp);
    head.through = {through.day, through.time};
  }
  head.since = state.settings.since_day;
  head.until = state.settings.until_day;
  head.generated = now;
  return head;
}

// The names typed at the prompts (/M), on the terminal or from standard
// input. Throws RunError or BreakError.
void AskNames(RunState& state, Display& display) {
  if (display.terminal() != nullptr && isatty(STDIN_FILENO)) {
    TerminalLineInput input(*display.terminal(), STDIN_FILENO);
    AskFileNames(state, display.console(), input);
  } else {
    StreamLineInput input(STDIN_FILENO);
    Concerning("standard input",
               [&] { AskFileNames(state, display.console(), input); });
  }
  state.settings.log_names = {state.settings.log_name};
}

// The phases of a run whose names are known, from the logs' opening to the
// completed screen. Throws RunError or BreakError.
int RunPhases(RunState& state, const Choices& choices, Display& display) {
  const unsigned threads = choices.threads;
  // The logs as named, which with --rotated bring their rotated logs.
  const std::vector<std::string> named_logs = state.settings.log_names;
  std::optional<KeptState> kept;
  if (choices.state)
    kept.emplace(
        *choices.state,
        KeptState::CommandOf(named_logs, choices.rotated, state.settings));
  if (choices.rotated) AddRotatedLogs(state);
  const std::vector<std::string>& log_names = state.settings.log_names;
  std::vector<Output> wanted = {{choices.listing, state.settings.report_name}};
  wanted.insert(wanted.end(), choices.writes.begin(), choices.writes.end());
  // The state last: it is put in place after every output.
  if (kept) wanted.push_back({std::nullopt, kept->path(), true});
  CheckOutputsApart(wanted);
  LogShelf logs = OpenLogs(state);
  // The logs by the names they were opened by, which no output may be (a
  // followed log's later files add to the run's names).
  std::deque<std::string> opened_names;
  std::vector<NamedLog> named;
  auto name_logs = [&] {
    named.clear();
    opened_names.assign(log_names.begin(), log_names.end());
    for (size_t i = 0; i < logs.size(); ++i)
      named.push_back(
          {opened_names[i], logs.identity(i).device, logs.identity(i).inode});
  };
  name_logs();
  // Every output opened, its place prepared, into `outputs`.
  auto open_outputs = [&](std::deque<OpenOutput>& outputs) {
    for (const Output& output : wanted)
      Concerning(output.name, [&] {
        outputs.emplace_back(output, named,
                             static_cast<unsigned>(outputs.size()));
      });
  };
  std::deque<OpenOutput> outputs;
  open_outputs(outputs);
  Console& console = display.console();

  auto table = std::make_unique<UploaderTable>();
  bool listed = false;
  bool with_lines = false;
  for (const Output& output : wanted) {
    if (!output.form) continue;
    listed = true;
    // The page and the bulletin tell no upload's line.
    if (*output.form == ListingForm::kCsv || *output.form == ListingForm::kJson)
      with_lines = true;
  }
  // A state kept serves every form of listing: it keeps every note, and
  // its line.
  if (kept) with_lines = true;
  UploadNotes listing_notes;
  listing_notes.with_lines = with_lines;
  if (listed || kept) state.scan.upload_notes = &listing_notes;
  ScreenLayout layout(console, state.settings);
  layout.ShowScanScreen();
  // What the run's notes held before the reading, for a reading again.
  const RunNotes notes_before = state.notes;
  std::optional<TakeUp> from;
  if (kept)
    from = kept->Load(logs, log_names, state, *table, listing_notes, layout);
  // Every output, made from the state as it stands; the state kept, where
  // one was taken (else the one before stays).
  // While the log is followed, the web page loads itself again every
  // minute; the last writing, at the stop, is a full run's.
  bool following = false;
  auto write = [&](std::deque<OpenOutput>& outputs) {
    if (kept && kept->bytes().empty()) outputs.pop_back();
    std::optional<ListingHead> head;
    if (listed) {
      head = HeadOf(state, RunLocalTime());
      head->title = Cp437Of(choices.title);
      if (following) head->reload_seconds = kPageReloadSeconds;
      GiveBackFreedMemory();
    }
    const ReportHead report_head = ReportHeadOf(state);
    MakeOutputs(outputs, threads, ReaderMemory(),
                [&](OpenOutput& output, unsigned with, uint64_t memory) {
                  ReportFile& report = output.file;
                  if (output.state)
                    report.sink().Write(kept->bytes());
                  else if (output.form)
                    WriteListing(*output.form, *head, *table, listing_notes,
                                 state.settings.log_names, report.sink(), with,
                                 memory);
                  else
                    WriteReportOn(report_head, *table, report.sink(),
                                  report.is_terminal() ? TerminalTarget()
                                                       : ByteTarget::kFile,
                                  RunLocalTime, with, memory);
                });
  };
  std::optional<Follower> follower;
  FollowedReading followed;
  // Each writing while the log is followed has outputs of its own: the
  // first those opened before the log was read.
  bool first = true;
  int64_t reading_day = Today();
  if (choices.follow_ms) {
    follower.emplace(
        log_names.back(), display, layout, state.totals,
        [&] {
          following = true;
          followed.Take(kept ? &*kept : nullptr, state, *table, listing_notes);
          if (first) {
            first = false;
            write(outputs);
            return;
          }
          std::deque<OpenOutput> again;
          open_outputs(again);
          write(again);
        },
        state.notes.warnings);
    if (WindowMoves(choices))
      follower->set_day_moved([&] { return Today() != reading_day; });
  }
  for (;;) {
    Reading reading(threads, *table, listing_notes, console, layout);
    reading.kept = kept ? &*kept : nullptr;
    reading.from = from;
    if (follower) {
      reading.follower = &*follower;
      reading.interval_ms = *choices.follow_ms;
      reading.followed = &followed;
    }
    ScanLogs(state, logs, reading);
    if (!follower || !follower->new_day()) break;
    // A new day moves the window: the logs as read so far are read again,
    // as a run started now would read them, and followed on.
    reading_day = Today();
    MoveWindow(choices, reading_day, state.settings);
    UploadNotes* const notes = state.scan.upload_notes;
    state.scan = ScanState{};
    state.scan.upload_notes = notes;
    state.totals = Totals{};
    state.notes = notes_before;
    table.reset();  // its memory given back before the new one's
    table = std::make_unique<UploaderTable>();
    listing_notes = UploadNotes{};
    listing_notes.with_lines = with_lines;
    from.reset();
    if (kept)
      kept->ReadAgain(
          KeptState::CommandOf(named_logs, choices.rotated, state.settings),
          state.notes.warnings.size());
    named.clear();
    logs = OpenLogs(state);
    name_logs();
    follower->ReadAgain();
    layout.ShowScanScreen();
  }
  following = false;
  layout.ShowWritingScreen(state.totals);
  // What the screen wrote goes out before the report: the report may share
  // a terminal with it.
  console.Show();
  if (follower) {
    // The last writing, of all the log's whole lines: outputs of its own.
    outputs.clear();
    open_outputs(outputs);
  }
  write(outputs);
  for (const OpenOutput& output : outputs) {
    if (output.file.close_error() != 0)
      state.notes.close_errors.emplace_back(output.name,
                                            output.file.close_error());
    if (int err = output.file.dir_sync_error(); err != 0)
      state.notes.warnings.push_back(DirectorySyncWarning(output.name, err));
    for (const LeftFile& left : output.file.left_behind())
      state.notes.left_behind.push_back(LeftBehindWarning(left.path, left.err));
  }
  // The new report is in place: the run has done its job, and a screen
  // left without its last lines for want of memory does not undo it.
  try {
    layout.ShowCompleted();
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// The line for standard error: the log's line where a line can be had, and
// the likely cause when the log's lines end in LF alone.
std::string Diagnostic(RunError error) {
  int64_t line = 0;
  if (error.offset() >= 0) {
    LogPlace place =
        PlaceInLog(error.file(), static_cast<uint64_t>(error.offset()));
    line = place.line;
    // Only what the log's text gives: not a read error.
    if (place.lf_only && FromLogText(error)) {
      std::string cause = error.cause();
      if (cause.find(kLineFeedsOnly) == std::string::npos)
        cause +=
            std::string(cause.empty() ? "" : ": ") + std::string(kLfOnlyCause);
      error.set_cause(cause + "; " + std::string(kLfOnlyMend));
    }
  }
  return DiagnosticText(error, line) + "\n";
}

// The end of the error path, once the files are closed (the temporary
// report removed): the key wait on a terminal, drawn again after a resize.
void WaitOnConsole(Display& display) {
  Console& console = display.console();
  PrintChannel& out = console.channel();
  if (!display.waits_for_keys()) return;
  out.LineEnd();
  PrintText(out, "Hit any key to return to system", kStay);
  console.Show();
  WaitForKey(STDIN_FILENO, [&] { console.Show(); });
  out.LineEnd();
}

// The error path: the error line at the cursor, then the key wait.
int ErrorPath(const RunError& error, Display& display) {
  PrintChannel& out = display.console().channel();
  out.LineEnd();
  PrintText(out, ErrorText(error.number(), error.site()), kEndLine);
  WaitOnConsole(display);
  return error.number();
}

// Tells the line `make` gives on standard error; without memory for it,
// `fallback`.
template <typename Make>
void TellLine(Make make, std::string_view fallback = {}) {
  try {
    std::string line = make() + "\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());
  } catch (const std::bad_alloc&) {
    WriteAll(STDERR_FILENO, fallback.data(), fallback.size());
  }
}

// Tells "quillbox: MESSAGE" on standard error, needing no memory.
void TellPlainly(int number) {
  std::string_view message = ErrorMessage(number);
  WriteAll(STDERR_FILENO, "quillbox: ", 10);
  WriteAll(STDERR_FILENO, message.data(), message.size());
  WriteAll(STDERR_FILENO, "\n", 1);
}

// What the run tells on standard error beside its diagnostic, once the
// screen is done: --verbose's lines, the warnings of its start and those of
// the scan and the report (most only for a run that did its job). Each
// piece is written as it is, so that none needs memory to be told; a
// failure to write them has nowhere to be told.
void TellNotes(const RunState& state, const EarlyWarnings& early, int status,
               bool verbose) {
  if (verbose)
    for (const std::string& line : state.notes.log_lines)
      TellLine([&] { return line; });
  WriteAll(STDERR_FILENO, early.lines.data(), early.lines.size());
  if (state.scan.not_standard)
    TellLine([&] { return NotStandardWarning(state.settings.log_name); },
             "quillbox: warning: not a standard callers log\n");
  if (status == 0)
    for (size_t i = 0; i < state.totals.undated_left_out.size(); ++i)
      if (state.totals.undated_left_out[i] > 0 &&
          i < state.settings.log_names.size())
        TellLine([&] {
          return UndatedWarning(state.settings.log_names[i],
                                state.totals.undated_left_out[i]);
        });
  if (status == 0)
    for (const auto& closed : state.notes.close_errors)
      TellLine([&] { return ReportCloseWarning(closed.first, closed.second); });
  if (status == 0)
    for (const std::string& line : state.notes.left_behind)
      TellLine([&] { return line; });
  for (const std::string& line : state.notes.warnings)
    TellLine([&] { return line; });
  for (const auto& names : state.notes.logs_given_twice)
    TellLine([&] { return LogGivenTwiceWarning(names.first, names.second); });
  if (status == 0)
    for (const std::string& name : state.notes.trailing_garbage)
      TellLine([&] { return TrailingGarbageWarning(name); });
  if (status == 0)
    for (const std::string& name : state.notes.lines_end_in_lf)
      TellLine([&] { return LineFeedsOnlyWarning(name); });
}

// The run from the arguments to its status. Out of memory anywhere, it
// still ends with a status that tells the truth: a std::bad_alloc that
// leaves it comes before anything is written.
int Run(const std::vector<std::string>& args) {
  ParsedOptions parsed = ParseOptions(args);
  const Options& options = parsed.options;
  if (parsed.error.empty() && (options.version || options.help)) {
    std::cout << (options.version ? kVersionText : kHelpText);
    std::cout.flush();
    return std::cout ? 0 : kExitUsage;
  }
  // No file the run opens may take the place of a closed standard
  // descriptor, where the screen text would go into it.
  OpenClosedStandardDescriptors();
  InstallSignalHandlers();
  EarlyWarnings early;
  ThreadChoice threads = ScanThreads();
  early.Add(threads.warning);
  if (std::string kernel = TestIndexKernel();
      !kernel.empty() && !UseIndexKernel(kernel))
    early.Add("quillbox: warning: QUILLBOX_TEST_INDEX_KERNEL=\"" +
              ShownSetting(kernel) +
              "\" is no kernel of this processor; using " +
              std::string(NameOf(ChosenIndexKernel())));
  // Into a pipe, the screen text of a busy log is a hundred megabytes; a
  // larger pipe saves most of the switches to the reader. Elsewhere this
  // fails and changes nothing.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  int status = kExitUsage;  // each way through sets it
  std::string diagnostic;   // for standard error, once the screen is done
  int plain_error = 0;      // an error whose diagnostic found no memory
  const Plan plan = PlanRun(parsed, threads.threads);
  const RunPlan* const run = std::get_if<RunPlan>(&plan);
  RunState state;
  if (run) state.settings = run->settings;
  // Every thread of the run, the readers' and the report's makers', with a
  // small stack, and one malloc arena for them all.
  if (run && run->choices.threads > 1) PrepareReaderThreads();
  // A quiet run draws nothing, writes nothing on standard output but a
  // report sent there, and never waits for a key.
  std::unique_ptr<Display> display =
      options.quiet || (run && !run->names_typed &&
                        StandardOutputTaken(state, run->choices))
          ? Display::Nowhere()
          : Display::OnStandardOutput();
  try {
    display->console().screen().ClearScreen(ClearArea::kWhole);
    try {
      if (const NamesFailed* failed = std::get_if<NamesFailed>(&plan))
        std::rethrow_exception(failed->error);
      const Refusal* const refusal = std::get_if<Refusal>(&plan);
      std::string refused = refusal ? refusal->text : std::string();
      if (run && run->names_typed) {
        AskNames(state, *display);
        refused = RefusalOfNames(state, run->choices);
        // Typed names may make standard output the log or the report.
        if (refused.empty() && display->on_standard_output() &&
            StandardOutputTaken(state, run->choices))
          display = Display::Nowhere();
      }
      if (run && refused.empty()) {
        status = RunPhases(state, run->choices, *display);
      } else {
        ShowUsage(display->console().channel());
        status = kExitUsage;
        diagnostic = refused + "\n";
      }
    } catch (const std::bad_alloc&) {
      throw RunError(ErrorNumber::kOutOfMemory, "no memory left");
    }
  } catch (const RunError& error) {
    try {
      diagnostic = Diagnostic(error);
    } catch (const std::bad_alloc&) {
      plain_error = error.number();
    }
    try {
      status = ErrorPath(error, *display);
    } catch (const std::bad_alloc&) {
      status = error.number();  // the error line could not be made
    }
  } catch (const BreakError&) {
    PrintText(display->console().channel(), "*Break*", kStay);
    WaitOnConsole(*display);
    status = kExitBreak;
  }
  display.reset();  // the terminal given back: the lines go below it
  TellNotes(state, early, status, options.verbose);
  WriteAll(STDERR_FILENO, diagnostic.data(), diagnostic.size());
  if (plain_error != 0) TellPlainly(plain_error);
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    TellPlainly(static_cast<int>(ErrorNumber::kOutOfMemory));
    return static_cast<int>(ErrorNumber::kOutOfMemory);
  }
}

}  // namespace quillbox
