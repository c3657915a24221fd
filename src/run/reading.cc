#include "run/reading.h"

#include "host/cpus.h"
#include "log/parallel_scan.h"
#include "log/scanner.h"
#include "run/help.h"
#include "run/log_list.h"

namespace quillbox {

namespace {

// How a log is scanned: the first with bytes, or a later one, whose scan
// goes on from the one before.
struct ScanCalls {
  void (*one_thread)(ScanParts, FieldReader&, UploaderTable&, ScanDisplay&);
  void (*parallel)(ScanParts, BlockSource&, uint64_t, UploaderTable&,
                   ScanDisplay&, const ParallelScanOptions&);
};
constexpr ScanCalls kFirstLog{ScanLog, ParallelScanLog};
constexpr ScanCalls kLaterLog{ScanLogOnward, ParallelScanLogOnward};
// The first log's, or (`onward`) a later one's.
constexpr const ScanCalls& CallsFor(bool onward) {
  return onward ? kLaterLog : kFirstLog;
}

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
    calls.parallel(ScanParts(state), log, log.size(), table, layout, options);
    return;
  }
  FieldReader reader(log);
  try {
    calls.one_thread(ScanParts(state), reader, table, layout);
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

// Before a log taken up where a state kept left it, at its byte `at`:
// --verbose says so.
void BeginTakenUp(RunState& state, const std::string& name, uint64_t at) {
  state.notes.log_lines.push_back("quillbox: reading " + ShownSetting(name) +
                                  " from byte " + std::to_string(at));
}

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
      BeginTakenUp(state, name, at);
    } else {
      BeginLog(state, i, onward, listing_notes);
    }
    WindowedSource read(*followed, kMarkWindow, at, head, tail);
    FieldReader reader(read, kReadBuffer, at);
    point = {&reader, &read, name};
    Concerning(name, [&] {
      if (at > 0)
        ScanLogFrom(ScanParts(state), reader, from->line, table, layout);
      else
        CallsFor(onward).one_thread(ScanParts(state), reader, table, layout);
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
    if (kept)
      kept->LogRead(i, KeptState::MarkOfRead(followed->now_named(), read));
    followed->BeginNextFile();
    state.settings.log_names.push_back(name);
  }
}

// A log with a state kept, by one thread, from its byte `from` (on the
// line `line`), taken up where the state left it, or from its start as a
// first or later log (`onward`). With `last`, the state is taken at its
// last line end; else it gives the log's mark.
std::optional<LogMark> ScanKeeping(RunState& state, LogFile& log,
                                   const std::string& name, const TakeUp& from,
                                   bool onward, bool last, UploaderTable& table,
                                   UploadNotes& listing_notes,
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
    CallsFor(onward).one_thread(ScanParts(state), reader, table, layout);
  else
    ScanLogFrom(ScanParts(state), reader, from.line, table, layout);
  if (last) return std::nullopt;
  return KeptState::MarkOfRead(name, read.windowed);
}

}  // namespace

// Whether `error` comes from the log's text (a line the rules cannot take,
// or blanks where a field should be), not from reading it.
bool FromLogText(const RunError& error) {
  return error.number() ==
             static_cast<int>(ErrorNumber::kIllegalFunctionCall) ||
         error.number() == static_cast<int>(ErrorNumber::kInputPastEndOfFile);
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
    // Read here with its state taken, or up to where it stood (else the
    // parallel scan's, and its mark made after).
    const bool keeping = kept && log.seekable() && (taken_up || last);
    if (taken_up)
      BeginTakenUp(state, name, reading.from->at);
    else
      BeginLog(state, i, onward, reading.notes);
    std::optional<LogMark> read_mark;
    try {
      Concerning(name, [&] {
        if (keeping)
          read_mark =
              ScanKeeping(state, log, name, taken_up ? *reading.from : TakeUp{},
                          onward, last, table, reading.notes, layout, *kept);
        else
          Scan(state, log, reading.threads, table, layout, CallsFor(onward));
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
    const bool lf_only = log.LineFeedsOnly();
    if (lf_only) state.notes.lines_end_in_lf.push_back(name);
    if (log.TrailingGarbage()) state.notes.trailing_garbage.push_back(name);
    if (read_mark) {
      // Its line ends told again by a run that takes its state up.
      read_mark->lf_only = lf_only;
      kept->LogRead(i, std::move(*read_mark));
    }
    if (kept && !keeping) {
      Concerning(name, [&] { kept->LogRead(i, log, name); });
      // A compressed last log is read to its end: the state stands there.
      if (last) kept->TakeWhole(state, table, reading.notes);
    }
    logs.Close(i);
  }
}

}  // namespace quillbox
