// RunState: the one record of a run, in parts by owner: the run's names
// and window (fixed once the scan starts), the scan's state, the totals,
// the run's notes. Which thread may touch a part is said with it: where the
// parallel scan runs, the scan's state and the totals belong to the merge
// (the caller's thread); the screen's progress cursor is the screen
// layout's own, on the thread that shows the progress. A part is handed
// only to the code that may touch it, const where it only reads. No field
// is shared by two threads at once, so none needs a lock.
#ifndef QUILLBOX_BASE_RUN_STATE_H_
#define QUILLBOX_BASE_RUN_STATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/upload_notes.h"

namespace quillbox {

/// Where the days of the calls stand, carried from line to line and from
/// log to log (log/'s DayReckoner keeps it).
struct CallDays {
  std::optional<int64_t> carried;    // the day the log has reached
  std::optional<int32_t> last_time;  // the time it has reached, in seconds
  std::string header;  // the last caller header, until its caller line
  std::optional<int64_t> call_day;  // the current call's
  std::optional<int32_t> call_time;
  std::optional<uint16_t> call_node;
};

/// The run's names and its window: set by run/ from the command line or the
/// manual entry before the scan, on the main thread; read-only from the
/// scan's start on (the parts that only read them take them const).
struct RunSettings {
  std::string command_tail;
  std::string log_name;                // the first log (the only one, mostly)
  std::vector<std::string> log_names;  // every log named, in order
  std::string report_name;
  // A window of days (--since, --until), days from 1970-01-01: only the
  // uploads inside it are listed.
  std::optional<int64_t> since_day, until_day;
  bool windowed() const { return since_day || until_day; }
  bool InWindow(int64_t day) const {
    return (!since_day || day >= *since_day) &&
           (!until_day || day <= *until_day);
  }
};

/// The scan loop's state between fields: a caller line is awaited, the start
/// stamp is known. Nothing else of a reading carries from field to field.
struct ScanFlags {
  bool awaiting_caller_line = false;
  bool start_stamp_taken = false;
};

/// The scan's flags and findings (log/). The main thread's; during a
/// parallel scan, the merge's alone (readers have their own).
struct ScanState {
  std::string current_field;  // the first value, which the scan loop skips
  ScanFlags flags;  // the one home of the flags of the reading under way
  bool not_standard = false;  // the log has no standard opening line
  std::string from_stamp;     // the log's period, as its lines give it
  std::string through_stamp;
  std::string caller_name;
  std::string upload_file_name;
  CallDays days;                        // with a window or a listing
  uint32_t log_index = 0;               // which of the logs is being read
  UploadNotes* upload_notes = nullptr;  // kept for a listing, when asked
};

/// The totals: written where an upload is filed (tally/'s RecordUpload,
/// log/'s scan loop, or NumberUploads for a block), so the main thread's,
/// or the merge's during a parallel scan; read once the scan is over.
struct Totals {
  uint64_t file_count = 0;
  uint64_t uploader_count = 0;
  // Uploads of no known day left out of a window, by log.
  std::vector<uint64_t> undated_left_out;
  void CountUndated(uint32_t log_index, uint64_t count) {
    if (count == 0) return;
    if (undated_left_out.size() <= log_index)
      undated_left_out.resize(log_index + 1, 0);
    undated_left_out[log_index] += count;
  }
};

/// What the run tells on standard error beside the report (run/), on the
/// main thread once the scan is over.
struct RunNotes {
  std::vector<std::string> lines_end_in_lf;   // logs with LFs and no CR
  std::vector<std::string> trailing_garbage;  // compressed, with garbage after
  // The outputs whose close failed after the commit, and its errno.
  std::vector<std::pair<std::string, int>> close_errors;
  std::vector<std::string> left_behind;  // warnings of files not removed
  // What --verbose tells: the logs read, and the rotated ones left unread.
  std::vector<std::string> log_lines;
  // Logs named twice: the first name, and the later one.
  std::vector<std::pair<std::string, std::string>> logs_given_twice;
  // Warnings told whatever --verbose says, each a line of its own.
  std::vector<std::string> warnings;
};

/// The one record of a run, a part for each owner. The screen's progress
/// cursor is not here: it is the screen layout's own.
struct RunState {
  RunSettings settings;
  ScanState scan;
  Totals totals;
  RunNotes notes;
};

/// The parts of a run a scan may touch (log/, and tally/'s filing): the
/// settings, to read; its own state; the totals. Never the run's notes.
struct ScanParts {
  /// The parts of `state` a run hands its scan, and no others.
  explicit ScanParts(RunState& state)
      : settings(state.settings), scan(state.scan), totals(state.totals) {}
  const RunSettings& settings;
  ScanState& scan;
  Totals& totals;

  /// Whether the scan reckons the days of the calls: for a window or a
  /// listing.
  bool reckons_days() const {
    return settings.windowed() || scan.upload_notes != nullptr;
  }
  /// Whether the scan counts the log's lines: for a listing that tells
  /// each upload's line.
  bool counts_lines() const {
    return scan.upload_notes != nullptr && scan.upload_notes->with_lines;
  }
  /// Counts `count` uploads of no known day left out of the window, in the
  /// log being read.
  void CountUndated(uint64_t count) const {
    totals.CountUndated(scan.log_index, count);
  }
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_RUN_STATE_H_
