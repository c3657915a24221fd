// The reading of a run's logs: each in turn, as one log whose parts end
// with their own last line, in parallel where that pays; the last one
// followed with --follow; a state kept taken up, and taken, with --state.
#ifndef QUILLBOX_RUN_READING_H_
#define QUILLBOX_RUN_READING_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/run_state.h"
#include "host/files.h"
#include "log/field_reader.h"
#include "output/console.h"
#include "output/layout.h"
#include "run/follow.h"
#include "run/kept_state.h"
#include "run/log_shelf.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// Runs `step`; a RunError from it concerns `file` (at the byte it noted,
/// if any).
template <typename Step>
void Concerning(const std::string& file, Step step) {
  try {
    step();
  } catch (RunError& error) {
    error.set_file(file);
    throw;
  }
}

/// Whether `error` comes from the log's text (a line the rules cannot take,
/// or blanks where a field should be), not from reading it.
bool FromLogText(const RunError& error);

/// Every log, opened and checked before any is read, so that a missing one
/// fails at once (then each opened again in its turn: log_shelf.h); the
/// same file named twice is read twice, and said once on standard error.
LogShelf OpenLogs(RunState& state);

/// Where the reading of a followed log stands, for the state taken at each
/// writing: set while a file of it is read.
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

/// How the logs are read: with what, onto which screen, and what follows
/// the last one or keeps the state.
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

/// The logs in turn, as one log whose parts each end with their own last
/// line; the first one with bytes gives the log's first value. With a
/// follower, the last log is followed; with a state kept, the logs it read
/// are not read again, and the state is taken as the last log is read.
void ScanLogs(RunState& state, LogShelf& logs, const Reading& reading);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_READING_H_
