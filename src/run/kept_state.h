// --state=FILE: the state a run keeps for the next, so that the next reads
// only the bytes it has not read and still gives what a full run gives.
//
// Before the logs are read, the state is read and proven against them: the
// logs it names must be the run's first logs, in order, with the bytes it
// read (a plain log: the hashes of its first bytes and of those before
// where the reading stopped, and no fewer bytes; a compressed one: the very
// file, unchanged). The run then goes on from where the state stands. A
// state that is damaged, of another command, or that any log fails to prove
// is not used: the logs are read in full, with one warning.
//
// While the last log is read, the state is taken where the reading stands
// at its last line end, with the reader between two fields (a field that
// runs on over that line end leaves the state as it was), and it is put in
// place after the outputs, as one of them.
#ifndef QUILLBOX_RUN_KEPT_STATE_H_
#define QUILLBOX_RUN_KEPT_STATE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/run_state.h"
#include "host/files.h"
#include "output/layout.h"
#include "run/log_shelf.h"
#include "state/saved_state.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// Where a run takes the reading up: the log, the byte and its line.
struct TakeUp {
  size_t log = 0;      // every log before it is read already
  uint64_t at = 0;     // its bytes before `at` are read
  int64_t line = 1;    // the line `at` is on
  bool whole = false;  // it is read to its end
};

class KeptState {
 public:
  /// The state at `path`, for the command `command` (CommandOf).
  KeptState(std::string path, std::string command);

  /// The command a state serves: the logs as named, --rotated, the window.
  static std::string CommandOf(const std::vector<std::string>& log_names,
                               bool rotated, const RunSettings& settings);

  /// Reads the state and proves it against `logs` (named `names`). Where
  /// it holds, puts what it kept into `state`, `table` and `notes`, shows
  /// the log's opening line on `layout`, and gives where to take up the
  /// reading; else, with a warning in `state.notes` unless there was no
  /// state yet, none. Throws std::bad_alloc.
  std::optional<TakeUp> Load(LogShelf& logs,
                             const std::vector<std::string>& names,
                             RunState& state, UploaderTable& table,
                             UploadNotes& notes, ScreenLayout& layout);

  /// Once the log `i` is read to its end: its mark. Throws RunError.
  void LogRead(size_t i, LogFile& log, const std::string& name);
  /// The same for a log read to its end through `read`, marked so by
  /// MarkOfRead.
  void LogRead(size_t i, LogMark mark);
  /// The mark of the log `name` whose bytes came through `read`: whole,
  /// its line ends for the caller to say.
  static LogMark MarkOfRead(const std::string& name,
                            const WindowedSource& read);

  /// Where the reading of the last log stands between two fields at a
  /// line end, its bytes so far through `read`, the next on the line
  /// `line`: the state as it stands. Throws std::bad_alloc.
  void TakeAt(const std::string& name, const WindowedSource& read, int64_t line,
              const RunState& state, const UploaderTable& table,
              const UploadNotes& notes);
  /// Once every log is read to its end (the last one compressed): the
  /// state as it stands. Throws std::bad_alloc.
  void TakeWhole(const RunState& state, const UploaderTable& table,
                 const UploadNotes& notes);

  /// Before the logs are read again in full, for `command` (a window
  /// moved), the run's warnings so far `warnings`: nothing read, no state
  /// taken.
  void ReadAgain(std::string command, size_t warnings);

  /// The bytes of the last state taken; empty when none was.
  const std::string& bytes() const { return bytes_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string command_;
  std::vector<LogMark> read_;  // the logs read to their end, in order
  size_t warnings_from_ = 0;   // the run's warnings before the reading
  // Where a state in use stood (the logs read to their end, and the byte
  // of the next): a state taken there again is the same, and is not
  // written again.
  std::optional<std::pair<size_t, uint64_t>> loaded_at_;
  std::string bytes_;

  /// The state with the logs `logs`, the last at the line `line`.
  void Take(std::vector<LogMark> logs, int64_t line, const RunState& state,
            const UploaderTable& table, const UploadNotes& notes);
};

/// The log's bytes from `at` on, through a WindowedSource that knows the
/// bytes before them (read again from `log`). Throws RunError.
struct ReadOnFrom {
  ReadOnFrom(LogFile& log, uint64_t at);
  OffsetSource bytes;
  WindowedSource windowed;
};

/// The byte of the last log at which its state is taken: its last line
/// end, looked for in its last bytes (no further back than a line may be
/// long); none where there is none.
std::optional<uint64_t> LastLineEnd(LogFile& log);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_KEPT_STATE_H_
