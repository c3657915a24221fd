#include "run/kept_state.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/errors.h"
#include "base/limits.h"
#include "base/line_count.h"
#include "base/sha256.h"
#include "host/cpus.h"

namespace quillbox {
namespace {

// The mark of a plain log whose first bytes are `head` and whose bytes
// before `read` end with `tail`.
LogMark PlainMark(const std::string& name, uint64_t read, bool whole,
                  std::string_view head, std::string_view tail) {
  LogMark mark;
  mark.name = name;
  mark.read = read;
  mark.whole = whole;
  mark.head = Sha256(head.substr(0, std::min<uint64_t>(read, kMarkWindow)));
  mark.tail = Sha256(
      tail.substr(tail.size() - std::min<uint64_t>(tail.size(), kMarkWindow)));
  return mark;
}

// The bytes of `log` [from, to). Throws RunError.
std::string BytesOf(LogFile& log, uint64_t from, uint64_t to) {
  std::string bytes(static_cast<size_t>(to - from), '\0');
  bytes.resize(ReadFully(log, bytes.data(), bytes.size(), from));
  return bytes;
}

// The bytes a mark of `log` read to `read` is made of: its first ones, and
// those before `read`, kMarkWindow of each at most. Throws RunError.
struct Windows {
  std::string head, tail;
};
Windows WindowsOf(LogFile& log, uint64_t read) {
  const uint64_t window = std::min(read, kMarkWindow);
  return {BytesOf(log, 0, window), BytesOf(log, read - window, read)};
}

// The mark of `log` read to its end.
LogMark MarkOf(LogFile& log, const std::string& name) {
  LogMark mark;
  if (log.seekable()) {
    Windows bytes = WindowsOf(log, log.size());
    mark = PlainMark(name, log.size(), true, bytes.head, bytes.tail);
  }
  mark.name = name;
  mark.whole = true;
  mark.compressed = log.compressed();
  mark.device = static_cast<uint64_t>(log.device());
  mark.inode = static_cast<uint64_t>(log.inode());
  mark.file_size = log.size();
  mark.mtime_ns = log.mtime_ns();
  return mark;
}

// Whether `log` holds the bytes `mark` read: the very file, unchanged, for
// a compressed one; for a plain one, no fewer bytes (exactly as many when
// it was read to its end) with the same first ones and the same before
// where the reading stopped.
bool Proves(const LogMark& mark, LogFile& log) {
  if (mark.compressed || log.compressed())
    return mark.compressed && log.compressed() && mark.whole &&
           mark.device == static_cast<uint64_t>(log.device()) &&
           mark.inode == static_cast<uint64_t>(log.inode()) &&
           mark.file_size == log.size() && mark.mtime_ns == log.mtime_ns();
  if (!log.seekable() || log.size() < mark.read) return false;
  if (mark.whole && log.size() != mark.read) return false;
  try {
    Windows bytes = WindowsOf(log, mark.read);
    return Sha256(bytes.head) == mark.head && Sha256(bytes.tail) == mark.tail;
  } catch (const RunError&) {
    return false;  // a log that cannot be read proves nothing
  }
}

}  // namespace

KeptState::KeptState(std::string path, std::string command)
    : path_(std::move(path)), command_(std::move(command)) {}

namespace {

// The command `command` (CommandOf's) without its window, read part by
// part; none where it is no such command.
std::optional<std::string_view> LogsPartOf(std::string_view command) {
  std::vector<std::pair<size_t, std::string_view>> parts;  // start, text
  for (size_t at = 0; at < command.size();) {
    const size_t colon = command.find(':', at);
    if (colon == std::string_view::npos) return std::nullopt;
    size_t length = 0;
    for (char c : command.substr(at, colon - at)) {
      if (c < '0' || c > '9' || length > command.size()) return std::nullopt;
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (length > command.size() - colon - 1) return std::nullopt;
    parts.emplace_back(at, command.substr(colon + 1, length));
    at = colon + 1 + length;
  }
  // The window is the last three parts: "window", its first day, its last.
  if (parts.size() < 3 || parts[parts.size() - 3].second != "window")
    return std::nullopt;
  return command.substr(0, parts[parts.size() - 3].first);
}

}  // namespace

std::string KeptState::CommandOf(const std::vector<std::string>& log_names,
                                 bool rotated, const RunSettings& settings) {
  std::string command;
  auto part = [&](std::string_view text) {
    command += std::to_string(text.size());
    command += ':';
    command += text;
  };
  part("logs");
  for (const std::string& name : log_names) part(name);
  part(rotated ? "rotated" : "named only");
  part("window");
  part(settings.since_day ? std::to_string(*settings.since_day) : "-");
  part(settings.until_day ? std::to_string(*settings.until_day) : "-");
  return command;
}

std::optional<TakeUp> KeptState::Load(LogShelf& logs,
                                      const std::vector<std::string>& names,
                                      RunState& state, UploaderTable& table,
                                      UploadNotes& notes,
                                      ScreenLayout& layout) {
  const std::string shown = "quillbox: " + ShownSetting(path_) + ": ";
  auto refuse = [&](const std::string& why) {
    state.notes.warnings.push_back(shown + why + "; the logs are read in full");
    warnings_from_ = state.notes.warnings.size();
    return std::nullopt;
  };
  warnings_from_ = state.notes.warnings.size();
  std::optional<std::string> bytes;
  try {
    bytes = ReadSmallFile(path_);
  } catch (const RunError& error) {
    return refuse("cannot be read (" + error.cause() + ")");
  }
  if (!bytes) return std::nullopt;
  std::optional<SavedState> saved = DecodeState(*bytes);
  bytes.reset();
  if (!saved) return refuse("not a state this program keeps, or damaged");
  if (saved->command != command_) {
    // Another window alone, as one that moves with the date brings each
    // day, is no fault of the state's: --verbose tells it.
    const std::optional<std::string_view> logs_part = LogsPartOf(command_);
    if (logs_part && LogsPartOf(saved->command) == logs_part) {
      state.notes.log_lines.push_back(shown +
                                      "the state was kept for another window; "
                                      "the logs are read in full");
      return std::nullopt;
    }
    return refuse("the state was kept for other logs");
  }
  const size_t count = saved->logs.size();
  for (size_t i = 0; i < count; ++i) {
    const LogMark& mark = saved->logs[i];
    // Only the last log read may have been read short of its end.
    bool proven = false;
    if (i < logs.size() && (mark.whole || i + 1 == count)) {
      try {
        proven = Proves(mark, logs.Open(i));
      } catch (const RunError&) {
        // A log that cannot be opened again proves nothing: the reading
        // meets it again, and says so.
      }
      logs.Close(i);
    }
    if (!proven)
      return refuse("the state does not match " +
                    ShownSetting(i < logs.size() ? names[i] : mark.name));
  }
  const LogMark& last = saved->logs.back();
  TakeUp up{count - 1, last.read, saved->line, last.whole};
  // What the state kept, as the reading left it.
  UploadNotes* const kept_notes = state.scan.upload_notes;
  state.scan = std::move(saved->scan);
  state.scan.upload_notes = kept_notes;
  state.totals = std::move(saved->totals);
  RestoreUploads(*saved, table, notes);
  read_.assign(saved->logs.begin(), saved->logs.end() - (last.whole ? 0 : 1));
  for (size_t i = 0; i < read_.size(); ++i) {
    read_[i].name = names[i];
    if (read_[i].lf_only) state.notes.lines_end_in_lf.push_back(names[i]);
    if (read_[i].trailing_garbage)
      state.notes.trailing_garbage.push_back(names[i]);
  }
  state.notes.warnings.insert(state.notes.warnings.end(),
                              saved->warnings.begin(), saved->warnings.end());
  if (!up.whole) loaded_at_.emplace(read_.size(), up.at);
  if (state.scan.not_standard)
    layout.ShowNotStandardWarning();
  else
    layout.ShowOpeningLine(state.scan.current_field);
  return up;
}

void KeptState::LogRead(size_t i, LogFile& log, const std::string& name) {
  LogMark mark = MarkOf(log, name);
  mark.lf_only = log.LineFeedsOnly();
  mark.trailing_garbage = log.TrailingGarbage();
  read_.resize(std::min(read_.size(), i));
  read_.push_back(std::move(mark));
}

void KeptState::LogRead(size_t i, LogMark mark) {
  read_.resize(std::min(read_.size(), i));
  read_.push_back(std::move(mark));
}

LogMark KeptState::MarkOfRead(const std::string& name,
                              const WindowedSource& read) {
  return PlainMark(name, read.given(), true, read.head(), read.tail());
}

void KeptState::TakeAt(const std::string& name, const WindowedSource& read,
                       int64_t line, const RunState& state,
                       const UploaderTable& table, const UploadNotes& notes) {
  if (loaded_at_ == std::pair(read_.size(), read.given())) return;
  std::vector<LogMark> logs = read_;
  logs.push_back(
      PlainMark(name, read.given(), false, read.head(), read.tail()));
  Take(std::move(logs), line, state, table, notes);
}

void KeptState::ReadAgain(std::string command, size_t warnings) {
  command_ = std::move(command);
  read_.clear();
  loaded_at_.reset();
  warnings_from_ = warnings;
  bytes_.clear();
}

void KeptState::TakeWhole(const RunState& state, const UploaderTable& table,
                          const UploadNotes& notes) {
  Take(read_, 1, state, table, notes);
}

void KeptState::Take(std::vector<LogMark> logs, int64_t line,
                     const RunState& state, const UploaderTable& table,
                     const UploadNotes& notes) {
  SavedState saved;
  saved.command = command_;
  saved.logs = std::move(logs);
  saved.scan = state.scan;
  saved.scan.upload_notes = nullptr;
  saved.line = line;
  saved.totals = state.totals;
  saved.warnings.assign(state.notes.warnings.begin() +
                            static_cast<std::ptrdiff_t>(warnings_from_),
                        state.notes.warnings.end());
  KeepUploads(table, notes, saved);
  bytes_ = EncodeState(saved);
}

namespace {

// `bytes`, from `log`'s byte `at` on, windowed with what comes before.
WindowedSource WindowedFrom(ByteSource& bytes, LogFile& log, uint64_t at) {
  Windows before = WindowsOf(log, at);
  return WindowedSource(bytes, kMarkWindow, at, std::move(before.head),
                        std::move(before.tail));
}

}  // namespace

ReadOnFrom::ReadOnFrom(LogFile& log, uint64_t at)
    : bytes(log, at), windowed(WindowedFrom(bytes, log, at)) {}

std::optional<uint64_t> LastLineEnd(LogFile& log) {
  if (!log.seekable() || log.size() == 0) return std::nullopt;
  const uint64_t window =
      std::min<uint64_t>(log.size(), kMaxTextLength + kReadBuffer);
  std::string tail(static_cast<size_t>(window), '\0');
  const uint64_t from = log.size() - window;
  tail.resize(ReadFully(log, tail.data(), tail.size(), from));
  size_t length = WholeLinesLength(tail);
  if (length == 0) return std::nullopt;
  return from + length;
}

}  // namespace quillbox
