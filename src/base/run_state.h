// RunState: the one record of a run, its fields grouped by the part that
// writes them; the others only read them. Which thread may touch a group is
// said with it: where the parallel scan runs, the scan's groups belong to
// the merge (the caller's thread) and the screen's to the thread that shows
// the progress (the writer), each group touched by its one thread alone.
// No field is shared by two threads at once, so none needs a lock.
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

struct RunState {
  // The command line and the manual entry (run/), before the scan, on the
  // main thread.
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

  // The scan (log/): the scan loop's flags and findings. The main thread's;
  // during a parallel scan, the merge's alone (readers have their own).
  std::string current_field;  // the first value, which the scan loop skips
  bool awaiting_caller_line = false;
  bool start_stamp_taken = false;
  std::string from_stamp;
  std::string through_stamp;
  std::string caller_name;
  std::string upload_file_name;
  CallDays days;                        // with a window or a listing
  uint32_t log_index = 0;               // which of log_names is being read
  UploadNotes* upload_notes = nullptr;  // kept for a listing, when asked
  /// Whether the scan reckons the days of the calls: for a window or a
  /// listing.
  bool reckons_days() const { return windowed() || upload_notes != nullptr; }
  /// Whether the scan counts the log's lines: for a listing that tells
  /// each upload's line.
  bool counts_lines() const {
    return upload_notes != nullptr && upload_notes->with_lines;
  }

  // The totals: written where an upload is filed (tally/'s RecordUpload,
  // or log/'s NumberUploads for a block), so the main thread's, or the
  // merge's during a parallel scan; read by the report.
  uint64_t file_count = 0;
  uint64_t uploader_count = 0;
  // Uploads of no known day left out of a window, by log.
  std::vector<uint64_t> undated_left_out;
  void CountUndated(uint64_t count) {
    if (count == 0) return;
    if (undated_left_out.size() <= log_index)
      undated_left_out.resize(log_index + 1, 0);
    undated_left_out[log_index] += count;
  }

  // The screen (output/'s layout): the progress display's cursor and
  // colour. The thread that shows the progress: the main thread, or during
  // a parallel scan that shows lines, its writer thread alone.
  int progress_row = 2;
  int progress_colour = 12;
  std::string blank_pad = std::string(10, ' ');
  bool warned_not_standard = false;  // the not-standard warning was shown

  // The run's own notes (run/), on the main thread after the scan.
  std::vector<std::string> lines_end_in_lf;   // logs with LFs and no CR
  std::vector<std::string> trailing_garbage;  // compressed, with garbage after
  int report_close_error = 0;            // errno of a close after the commit
  std::vector<std::string> left_behind;  // warnings of files not removed
  // What --verbose tells: the logs read, and the rotated ones left unread.
  std::vector<std::string> log_lines;
  // Logs named twice: the first name, and the later one.
  std::vector<std::pair<std::string, std::string>> logs_given_twice;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_RUN_STATE_H_
