#include "run/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

#include "base/dates.h"
#include "base/errors.h"
#include "base/run_state.h"
#include "base/texts.h"
#include "host/clock.h"
#include "host/cpus.h"
#include "host/decompress.h"
#include "host/emergency.h"
#include "host/files.h"
#include "host/report_file.h"
#include "host/stream_input.h"
#include "log/field_index.h"
#include "log/field_reader.h"
#include "log/line_rules.h"
#include "log/parallel_scan.h"
#include "log/scanner.h"
#include "output/console.h"
#include "output/glyphs.h"
#include "output/layout.h"
#include "report/listing.h"
#include "report/report_writer.h"
#include "run/command_line.h"
#include "run/display.h"
#include "run/follow.h"
#include "run/help.h"
#include "run/kept_state.h"
#include "run/log_list.h"
#include "run/log_shelf.h"
#include "run/manual_entry.h"
#include "run/options.h"
#include "run/outputs.h"
#include "tally/uploader_table.h"
#include "term/keyboard.h"
#include "term/terminal.h"
#include "term/terminal_input.h"

namespace quillbox {
namespace {

// Runs `step`; a RunError from it concerns `file` (at the byte it noted,
// if any).
template <typename Step>
void Concerning(const std::string& file, Step step) {
  try {
    step();
  } catch (RunError& error) {
    error.set_file(file);
    throw;
  }
}

// Whether `error` comes from the log's text (a line the rules cannot take,
// or blanks where a field should be), not from reading it.
bool FromLogText(const RunError& error) {
  return error.number() ==
             static_cast<int>(ErrorNumber::kIllegalFunctionCall) ||
         error.number() == static_cast<int>(ErrorNumber::kInputPastEndOfFile);
}

// How a log is scanned: the first with bytes, or a later one, whose scan
// goes on from the one before.
struct ScanCalls {
  void (*one_thread)(ScanParts, FieldReader&, UploaderTable&, ScanDisplay&);
  void (*parallel)(ScanParts, BlockSource&, uint64_t, UploaderTable&,
                   ScanDisplay&, const ParallelScanOptions&);
};
constexpr ScanCalls kFirstLog{ScanLog, ParallelScanLog};
constexpr ScanCalls kLaterLog{ScanLogOnward, ParallelScanLogOnward};

// Scans the log as `calls` say, in parallel where that pays; an error notes
// the byte its field starts at.
void Scan(RunState& state, LogFile& log, unsigned threads, UploaderTable& table,
          ScreenLayout& layout, const ScanCalls& calls) {
  ParallelScanOptions options;
  options.threads = threads;
  // One or two readers share their CPUs with the merge and the writer:
  // blocks twice the size halve the hand-overs between them (with more,
  // the smaller blocks keep them all busy to the end).
  if (threads <= 2) options.block_size *= 2;
  size_t test_block = TestBlockSize();
  if (test_block > 0) options.block_size = test_block;
  if (log.seekable() && options.threads >= 1 &&
      (log.size() >= kParallelFrom || test_block > 0)) {
    options.memory = ReaderMemory();
    calls.parallel(state, log, log.size(), table, layout, options);
    return;
  }
  FieldReader reader(log);
  try {
    calls.one_thread(state, reader, table, layout);
  } catch (const RunError& error) {
    // A log error met in a compressed stream that is itself corrupt or cut
    // short is that stream's fault: its error is the one told.
    if (FromLogText(error)) log.CheckToEnd();
    throw;
  }
  // The scan may stop before the stream's end (a Ctrl-Z): what follows is
  // still checked, so that a corrupt stream is never taken for a log.
  log.CheckToEnd();
}

// The warnings of the run's start (its settings from the environment), one
// line each, told on standard error once the screen is done.
struct EarlyWarnings {
  std::string lines;
  void Add(const std::string& line) {
    if (!line.empty()) lines += line + "\n";
  }
};

// The local time the run tells: the system's, or for tests
// QUILLBOX_TEST_NOW (YYYY-MM-DDTHH:MM:SS, at UTC).
std::tm RunLocalTime() {
  if (const char* fixed = std::getenv("QUILLBOX_TEST_NOW")) {
    std::tm now{};
    if (std::sscanf(fixed, "%4d-%2d-%2dT%2d:%2d:%2d", &now.tm_year, &now.tm_mon,
                    &now.tm_mday, &now.tm_hour, &now.tm_min,
                    &now.tm_sec) == 6) {
      now.tm_year -= 1900;
      now.tm_mon -= 1;
      return now;
    }
  }
  return SystemLocalTime();
}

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

// What the options chose for the phases.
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

// True when standard output is an output's file or a log, where no byte
// of the screen may go.
bool StandardOutputTaken(const RunState& state, const Choices& choices) {
  if (ReportReachesStandardOutput(state.settings.report_name)) return true;
  for (const Output& output : choices.writes)
    if (ReportReachesStandardOutput(output.name)) return true;
  for (const std::string& name : state.settings.log_names)
    if (LogIsStandardOutput(name)) return true;
  return false;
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

// Every log, opened and checked before any is read, so that a missing one
// fails at once (then each opened again in its turn: log_shelf.h); the
// same file named twice is read twice, and said once on standard error.
LogShelf OpenLogs(RunState& state) {
  const std::vector<std::string>& log_names = state.settings.log_names;
  LogShelf logs(log_names,
                [](const std::string& name, const std::function<void()>& open) {
                  Concerning(name, open);
                });
  for (size_t k = 0; k < logs.size(); ++k) {
    const LogShelf::Identity& log = logs.identity(k);
    for (size_t i = 0; i < k; ++i)
      if (log.regular && logs.identity(i).regular &&
          logs.identity(i).device == log.device &&
          logs.identity(i).inode == log.inode) {
        state.notes.logs_given_twice.emplace_back(log_names[i], log_names[k]);
        break;
      }
  }
  return logs;
}

// Before the log `i`, where the log before it ends with a caller header:
// a first value that cannot be its caller line (a rotation lost it, as a
// copy and truncation may) is warned of, and the log is read from its own
// start. A log that cannot be looked at first (a pipe) goes on as it is.
void GoOnAfterSeam(RunState& state, size_t i) {
  const std::vector<std::string>& log_names = state.settings.log_names;
  std::optional<std::string> first = FirstValueOf(log_names[i]);
  if (!first || CanContinueCall(*first)) return;
  state.scan.flags.awaiting_caller_line = false;
  state.scan.days.header.clear();
  state.notes.warnings.push_back(LostCallerLineWarning(
      ShownSetting(log_names[i - 1]), ShownSetting(log_names[i])));
}

// Before the log `i` is read: its place among the run's logs, and the
// seam with the one before (`onward`).
void BeginLog(RunState& state, size_t i, bool onward,
              UploadNotes& listing_notes) {
  state.notes.log_lines.push_back("quillbox: reading " +
                                  ShownSetting(state.settings.log_names[i]));
  state.scan.log_index = static_cast<uint32_t>(i);
  listing_notes.log_starts.resize(i + 1, listing_notes.notes.size());
  // The period ends with the last log's closing line, or none.
  if (onward) state.scan.through_stamp.clear();
  if (onward && state.scan.flags.awaiting_caller_line) GoOnAfterSeam(state, i);
}

// Where the reading of a followed log stands, for the state taken at each
// writing: set while a file of it is read.
struct FollowedReading {
  FieldReader* reader = nullptr;
  const WindowedSource* read = nullptr;
  std::string name;
  /// With a state kept: the state as the reading stands, where it stands
  /// between two fields.
  void Take(KeptState* kept, const RunState& state, const UploaderTable& table,
            const UploadNotes& notes) const {
    if (kept && reader && reader->stands_between_fields() &&
        reader->offset() == read->given())
      kept->TakeAt(name, *read, reader->LineOfOffset(), state, table, notes);
  }
};

// The last log followed as the board writes it, from its first byte (or
// where a state kept took it up, `from`), by one thread: each file at its
// name in turn a log of its own (named as the last log is), until the
// follower stops.
void FollowLastLog(RunState& state, LogFile& log, bool onward,
                   UploaderTable& table, UploadNotes& listing_notes,
                   ScreenLayout& layout, Follower& follower, int interval_ms,
                   KeptState* kept, const std::optional<TakeUp>& from,
                   FollowedReading& point) {
  const std::string name = state.settings.log_names.back();
  std::optional<FollowedLog> followed;
  if (log.regular())
    Concerning(name, [&] { followed.emplace(name, follower, interval_ms); });
  else
    followed.emplace(log.descriptor(), name, follower, interval_ms);
  const size_t first = state.settings.log_names.size() - 1;
  const bool taken_up = from && from->log == first && !from->whole;
  for (;;) {
    const size_t i = state.settings.log_names.size() - 1;
    uint64_t at = 0;
    std::string head, tail;
    if (taken_up && i == first) {
      at = from->at;
      Concerning(name, [&] { followed->StartAt(at); });
      head = followed->head();
      tail = followed->tail();
      state.notes.log_lines.push_back("quillbox: reading " +
                                      ShownSetting(name) + " from byte " +
                                      std::to_string(at));
    } else {
      BeginLog(state, i, onward, listing_notes);
    }
    WindowedSource read(*followed, kMarkWindow, at, head, tail);
    FieldReader reader(read, kReadBuffer, at);
    point = {&reader, &read, name};
    Concerning(name, [&] {
      if (at > 0)
        ScanLogFrom(state, reader, from->line, table, layout);
      else if (onward)
        ScanLogOnward(state, reader, table, layout);
      else
        ScanLog(state, reader, table, layout);
    });
    // At a stop, the state where the reading ended.
    if (followed->end() == FollowEnd::kStopped)
      point.Take(kept, state, table, listing_notes);
    point = {};
    if (followed->end() == FollowEnd::kNone) {
      // A Ctrl-Z ended the log's data: the rest of this file is not read.
      follower.Tell(ShownSetting(name) +
                    ": a Ctrl-Z ends its data; what follows it is not read");
      char rest[4096];
      while (read.Read(rest, sizeof rest) > 0) {
      }
    }
    onward = true;
    if (followed->end() != FollowEnd::kNextFile) return;
    // Its listing names the file where its bytes are now.
    state.settings.log_names.back() = followed->now_named();
    if (kept) kept->LogRead(i, followed->now_named(), read);
    followed->BeginNextFile();
    state.settings.log_names.push_back(name);
  }
}

// A log with a state kept, by one thread, from its byte `from` (on the
// line `line`), taken up where the state left it, or from its start as a
// first or later log (`onward`). With `last`, the state is taken at its
// last line end.
void ScanKeeping(RunState& state, LogFile& log, size_t i,
                 const std::string& name, const TakeUp& from, bool onward,
                 bool last, UploaderTable& table, UploadNotes& listing_notes,
                 ScreenLayout& layout, KeptState& kept) {
  uint64_t at = UINT64_MAX;
  if (last) at = std::max(LastLineEnd(log).value_or(0), from.at);
  ReadOnFrom read(log, from.at);
  FieldReader* reading = nullptr;
  PausingSource source(read.windowed, at - from.at, [&] {
    if (reading->stands_between_fields() && reading->offset() == at)
      kept.TakeAt(name, read.windowed, reading->LineOfOffset(), state, table,
                  listing_notes);
  });
  FieldReader reader(source, kReadBuffer, from.at);
  reading = &reader;
  if (from.at == 0)
    (onward ? ScanLogOnward : ScanLog)(state, reader, table, layout);
  else
    ScanLogFrom(state, reader, from.line, table, layout);
  if (!last) kept.LogRead(i, name, read.windowed);
}

// How the logs are read: with what, onto which screen, and what follows
// the last one or keeps the state.
struct Reading {
  Reading(unsigned threads, UploaderTable& table, UploadNotes& notes,
          Console& console, ScreenLayout& layout)
      : threads(threads),
        table(table),
        notes(notes),
        console(console),
        layout(layout) {}
  unsigned threads;
  UploaderTable& table;
  UploadNotes& notes;
  Console& console;
  ScreenLayout& layout;
  Follower* follower = nullptr;  // follows the last log
  int interval_ms = 0;
  KeptState* kept = nullptr;   // with --state
  std::optional<TakeUp> from;  // where a state in use took the reading up
  FollowedReading* followed = nullptr;  // with a follower
};

// The logs in turn, as one log whose parts each end with their own last
// line; the first one with bytes gives the log's first value. With a
// follower, the last log is followed; with a state kept, the logs it read
// are not read again, and the state is taken as the last log is read.
void ScanLogs(RunState& state, LogShelf& logs, const Reading& reading) {
  UploaderTable& table = reading.table;
  ScreenLayout& layout = reading.layout;
  KeptState* const kept = reading.kept;
  size_t first = 0;
  bool onward = false;
  if (reading.from) {
    first = reading.from->log + (reading.from->whole ? 1 : 0);
    onward = true;
  }
  for (size_t i = first; i < logs.size(); ++i) {
    const std::string name = state.settings.log_names[i];
    LogFile* opened = nullptr;
    Concerning(name, [&] { opened = &logs.Open(i); });
    LogFile& log = *opened;
    const bool last = i + 1 == logs.size();
    if (i > 0) layout.ShowReadingLine(name);
    if (reading.follower != nullptr && last)
      return FollowLastLog(state, log, onward, table, reading.notes, layout,
                           *reading.follower, reading.interval_ms, kept,
                           reading.from, *reading.followed);
    const bool taken_up = reading.from && i == reading.from->log;
    bool empty = log.seekable() && log.size() == 0;
    if (!onward && empty && !last) {
      if (kept) kept->LogRead(i, log, name);
      logs.Close(i);
      continue;
    }
    log.set_wait_hook(&reading.console);
    if (taken_up)
      state.notes.log_lines.push_back("quillbox: reading " +
                                      ShownSetting(name) + " from byte " +
                                      std::to_string(reading.from->at));
    else
      BeginLog(state, i, onward, reading.notes);
    try {
      Concerning(name, [&] {
        if (kept && log.seekable() && (taken_up || last))
          ScanKeeping(state, log, i, name, taken_up ? *reading.from : TakeUp{},
                      onward, last, table, reading.notes, layout, *kept);
        else
          Scan(state, log, reading.threads, table, layout,
               onward ? kLaterLog : kFirstLog);
      });
    } catch (const RunError& error) {
      // The last line of the last log, which the board is still writing,
      // is not yet a line: all before it stands.
      if (!last || !FromLogText(error) || error.offset() < 0) throw;
      LogPlace place = PlaceInLog(name, static_cast<uint64_t>(error.offset()));
      if (!place.in_unended_line) throw;
      state.notes.warnings.push_back(
          UnendedLineWarning(ShownSetting(name), place.line));
    }
    onward = true;
    if (log.LineFeedsOnly()) state.notes.lines_end_in_lf.push_back(name);
    if (log.TrailingGarbage()) state.notes.trailing_garbage.push_back(name);
    if (kept && !(log.seekable() && (taken_up || last))) {
      Concerning(name, [&] { kept->LogRead(i, log, name); });
      // A compressed last log is read to its end: the state stands there.
      if (last) kept->TakeWhole(state, table, reading.notes);
    }
    logs.Close(i);
  }
}

// Today, in local time; for tests, QUILLBOX_TEST_TODAY_FILE (a file that
// holds the day, read each time: a day that changes), else
// QUILLBOX_TEST_TODAY (YYYY-MM-DD).
int64_t Today() {
  if (const char* file = std::getenv("QUILLBOX_TEST_TODAY_FILE")) {
    char text[16] = {};
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
    if (fd >= 0) close(fd);
    if (got >= 10)
      if (std::optional<int64_t> day = TypedDay({text, 10}, 0)) return *day;
  }
  if (const char* fixed = std::getenv("QUILLBOX_TEST_TODAY"))
    if (std::optional<int64_t> day = TypedDay(fixed, 0)) return *day;
  std::tm now = RunLocalTime();
  return DayOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday).value_or(0);
}

// Whether the window typed moves with the date ("today", "2 days ago").
bool WindowMoves(const Choices& choices) {
  for (const std::optional<std::string>& text : {choices.since, choices.until})
    if (text && TypedDay(*text, 0) != TypedDay(*text, 1)) return true;
  return false;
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
    for (auto [text, day] :
         {std::pair{&choices.since, &state.settings.since_day},
          std::pair{&choices.until, &state.settings.until_day}})
      if (*text) *day = TypedDay(**text, reading_day);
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

// A command line that cannot be used: what standard error is told.
struct Refusal {
  std::string text;
};

// A window of days, days from 1970-01-01.
struct Window {
  std::optional<int64_t> since, until;
};

// The window of days the options ask for, or the refusal of a day that
// cannot be read.
std::variant<Window, Refusal> WindowOf(const Options& options) {
  Window window;
  if (!options.since && !options.until) return window;
  struct Bound {
    const char* name;
    const std::optional<std::string>& text;
    std::optional<int64_t>& day;
  } bounds[] = {{"--since", options.since, window.since},
                {"--until", options.until, window.until}};
  int64_t today = Today();
  for (Bound& bound : bounds) {
    if (!bound.text) continue;
    bound.day = TypedDay(*bound.text, today);
    if (!bound.day)
      return Refusal{std::string("quillbox: ") + bound.name + ": '" +
                     *bound.text +
                     "' is not a day: YYYY-MM-DD, today, yesterday or N days "
                     "ago"};
  }
  if (window.since && window.until && *window.since > *window.until)
    return Refusal{"quillbox: --since " + IsoDate(*window.since) +
                   " comes after --until " + IsoDate(*window.until)};
  return window;
}

// The form --listing asks for (none for the text report), or the refusal
// of one that is none of them.
// The form named `name` for `option` (none for the text report), or the
// refusal of a name that is none of them.
std::variant<std::optional<ListingForm>, Refusal> FormNamed(
    std::string_view option, const std::string& name) {
  if (name == "text") return std::optional<ListingForm>();
  struct Named {
    const char* name;
    ListingForm form;
  } forms[] = {{"csv", ListingForm::kCsv},
               {"json", ListingForm::kJson},
               {"html", ListingForm::kHtml},
               {"ansi", ListingForm::kAnsi}};
  for (const Named& named : forms)
    if (name == named.name) return std::optional<ListingForm>(named.form);
  return Refusal{"quillbox: " + std::string(option) + ": '" +
                 ShownSetting(name) +
                 "' is none of text, csv, json, html, ansi"};
}

std::variant<std::optional<ListingForm>, Refusal> ListingOf(
    const Options& options) {
  if (!options.listing) return std::optional<ListingForm>();
  return FormNamed("--listing", *options.listing);
}

// The most outputs a run writes beside its report.
constexpr size_t kMostWrites = kEmergencyTempFiles - 1;

// The outputs --write asks for, or the refusal of one that is not
// FORM:FILE.
std::variant<std::vector<Output>, Refusal> WritesOf(const Options& options) {
  std::vector<Output> writes;
  if (options.writes.size() > kMostWrites)
    return Refusal{"quillbox: --write: at most " + std::to_string(kMostWrites) +
                   " outputs beside /O"};
  for (const std::string& write : options.writes) {
    size_t colon = write.find(':');
    if (colon == std::string::npos || colon + 1 == write.size())
      return Refusal{"quillbox: --write: '" + ShownSetting(write) +
                     "' is not FORM:FILE (--write=html:uploads.html)"};
    std::variant<std::optional<ListingForm>, Refusal> form =
        FormNamed("--write", write.substr(0, colon));
    if (const Refusal* refusal = std::get_if<Refusal>(&form)) return *refusal;
    writes.push_back(
        {std::get<std::optional<ListingForm>>(form), write.substr(colon + 1)});
  }
  return writes;
}

// The refusal of a log or report name that ends in one of the program's
// long options, typed after the switches where it is a part of the name
// (empty when none does).
std::string OptionInNames(const RunState& state) {
  std::vector<std::pair<const char*, const std::string*>> names;
  for (const std::string& name : state.settings.log_names)
    names.push_back({"log", &name});
  names.push_back({"report", &state.settings.report_name});
  for (const auto& [what, name] : names) {
    for (size_t at = name->find(" --"); at != std::string::npos;
         at = name->find(" --", at + 1)) {
      std::string word = name->substr(at + 1, name->find(' ', at + 1) - at - 1);
      if (!IsLongOption(word)) continue;
      return std::string("quillbox: the ") + what + " name '" + *name +
             "' holds the option '" + word +
             "': options come before /I (quillbox " + word +
             " /I LOG /O REPORT)";
    }
  }
  return "";
}

// Why --follow cannot follow the last log and write the outputs again
// (empty when it can): each output must be a file it can replace, and the
// last log a plain file, a FIFO or standard input.
std::string FollowRefusal(const RunState& state, const Choices& choices) {
  if (!choices.follow_ms) return "";
  std::vector<std::string> outputs = {state.settings.report_name};
  for (const Output& output : choices.writes) outputs.push_back(output.name);
  for (const std::string& name : outputs) {
    struct stat st;
    if (ReportReachesStandardOutput(name) ||
        (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
      return "quillbox: --follow writes its outputs again and again: each "
             "needs a file of its own, and '" +
             ShownSetting(name) + "' is none";
  }
  const std::string& last = state.settings.log_names.back();
  int fd = last == "-" ? -1 : open(last.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";  // standard input, or the opening's own error
  char head[kSniffBytes];
  ssize_t got = read(fd, head, sizeof head);
  close(fd);
  std::optional<LogFormat> format =
      got > 0 ? SniffFormat(std::string_view(head, static_cast<size_t>(got)))
              : std::nullopt;
  if (format && *format != LogFormat::kPlain)
    return "quillbox: --follow needs the last log to be a plain file, a FIFO "
           "or standard input: '" +
           ShownSetting(last) + "' is " + std::string(FormatName(*format));
  return "";
}

// The refusal of --state where no state could be proven or kept: a log
// that cannot be read again (standard input, a FIFO, a device), a state
// file that is no regular file, or one of the logs; empty when none.
std::string StateRefusal(const RunState& state, const Choices& choices) {
  if (!choices.state) return "";
  const std::string& path = *choices.state;
  struct stat kept;
  const bool exists = stat(path.c_str(), &kept) == 0;
  if (path == "-" || ReportReachesStandardOutput(path) ||
      (exists && !S_ISREG(kept.st_mode)))
    return "quillbox: --state: '" + ShownSetting(path) +
           "' is not a file the state can be kept in";
  for (const std::string& name : state.settings.log_names) {
    struct stat st;
    if (name == "-" || (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
      return "quillbox: --state needs logs it can read again, and '" +
             ShownSetting(name) + "' is a stream";
    if (exists && stat(name.c_str(), &st) == 0 && st.st_dev == kept.st_dev &&
        st.st_ino == kept.st_ino)
      return "quillbox: --state: '" + ShownSetting(path) + "' is a log";
  }
  return "";
}

// What the command line asks of the run, decided before a byte is
// written: how the names are had, the choices for the phases, and the
// refusal of a command line that cannot be used (the names are then
// kUsage).
struct RunPlan {
  Names names = Names::kUsage;
  Choices choices;
  std::string refusal;
  // The names could not be cut: thrown again where the run's errors are
  // caught.
  std::exception_ptr cut_failure;
};

// The plan of the command line `parsed` for a run of up to `threads`
// reader threads; the window and the names it gives go into `settings`.
// The names are cut before anything is written, so that standard output is
// known not to be the log or the report's file before the screen, or an
// error line, goes there.
RunPlan PlanRun(const ParsedOptions& parsed, unsigned threads,
                RunState& state) {
  const Options& options = parsed.options;
  RunPlan plan;
  plan.choices.threads = threads;
  plan.choices.rotated = options.rotated;
  plan.choices.state = options.state;
  plan.refusal = parsed.error;
  if (plan.refusal.empty()) {
    std::variant<Window, Refusal> window = WindowOf(options);
    if (const Refusal* refusal = std::get_if<Refusal>(&window)) {
      plan.refusal = refusal->text;
    } else {
      state.settings.since_day = std::get<Window>(window).since;
      state.settings.until_day = std::get<Window>(window).until;
      plan.choices.since = options.since;
      plan.choices.until = options.until;
    }
  }
  if (plan.refusal.empty()) {
    std::variant<std::optional<ListingForm>, Refusal> listing =
        ListingOf(options);
    if (const Refusal* refusal = std::get_if<Refusal>(&listing))
      plan.refusal = refusal->text;
    else
      plan.choices.listing = std::get<std::optional<ListingForm>>(listing);
  }
  if (plan.refusal.empty()) {
    std::variant<std::vector<Output>, Refusal> writes = WritesOf(options);
    if (const Refusal* refusal = std::get_if<Refusal>(&writes))
      plan.refusal = refusal->text;
    else
      plan.choices.writes = std::get<std::vector<Output>>(writes);
    plan.choices.title = options.title.value_or("");
  }
  if (plan.refusal.empty() && options.interval && !options.follow)
    plan.refusal = "quillbox: --interval is how often --follow looks";
  if (plan.refusal.empty() && options.follow) {
    plan.choices.follow_ms = options.interval
                                 ? FollowIntervalMs(*options.interval)
                                 : std::optional<int>(1000);
    if (!plan.choices.follow_ms)
      plan.refusal = "quillbox: --interval: '" +
                     ShownSetting(*options.interval) +
                     "' is not 0.2 to 60 seconds";
  }
  try {
    if (plan.refusal.empty()) {
      state.settings.command_tail = CommandTail(parsed.rest);
      plan.names = GetFileNames(state);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Whatever cutting the names threw, the run's own handlers take it.
    plan.cut_failure = std::current_exception();
  }
  if (options.quiet && plan.names == Names::kManual) {
    plan.names = Names::kUsage;
    plan.refusal =
        "quillbox: --quiet asks for no screen, and /M for names typed at "
        "prompts on it; give /I LOG /O REPORT";
  }
  if (plan.names == Names::kCut) {
    std::string option = OptionInNames(state);
    if (option.empty()) option = FollowRefusal(state, plan.choices);
    if (option.empty()) option = StateRefusal(state, plan.choices);
    if (!option.empty()) {
      plan.names = Names::kUsage;
      plan.refusal = option;
    }
  }
  return plan;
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
  RunState state;
  const RunPlan plan = PlanRun(parsed, threads.threads, state);
  // Every thread of the run, the readers' and the report's makers', with a
  // small stack, and one malloc arena for them all.
  if (plan.choices.threads > 1) PrepareReaderThreads();
  // A quiet run draws nothing, writes nothing on standard output but a
  // report sent there, and never waits for a key.
  std::unique_ptr<Display> display =
      options.quiet || (plan.names == Names::kCut &&
                        StandardOutputTaken(state, plan.choices))
          ? Display::Nowhere()
          : Display::OnStandardOutput();
  try {
    display->console().screen().ClearScreen(ClearArea::kWhole);
    try {
      if (plan.cut_failure) std::rethrow_exception(plan.cut_failure);
      switch (plan.names) {
        case Names::kUsage:
          ShowUsage(display->console().channel());
          status = kExitUsage;
          diagnostic =
              plan.refusal.empty()
                  ? "quillbox: the command line names no log and report (/I "
                    "LOG /O REPORT, or /M); see 'quillbox --help'\n"
                  : plan.refusal + "\n";
          break;
        case Names::kManual:
          AskNames(state, *display);
          if (std::string refusal = FollowRefusal(state, plan.choices);
              !refusal.empty()) {
            ShowUsage(display->console().channel());
            status = kExitUsage;
            diagnostic = refusal + "\n";
            break;
          }
          // Typed names may make standard output the log or the report.
          if (display->on_standard_output() &&
              StandardOutputTaken(state, plan.choices))
            display = Display::Nowhere();
          [[fallthrough]];
        case Names::kCut:
          status = RunPhases(state, plan.choices, *display);
          break;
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
