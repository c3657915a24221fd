// The saved state: what a run keeps for the next one, so that the next
// reads only the bytes it has not read. It holds the logs read (each with
// what proves that a log found later is the same bytes), the scan's state at
// a line end of the last of them, and the uploads found up to there, as a
// file of its own: a heading and a version, then the parts, all little-
// endian, then a 64-bit check of everything before it (a chain of
// bijections, so that a change of any one word always shows, and of more
// than one all but surely; at several GB/s, where SHA-256 would be most of
// a run's cost). A file that is not whole, of another version or changed
// by a single byte is no state. The logs' own marks are SHA-256 hashes.
//
// Nothing here touches a file: the run reads and places the bytes, and
// proves the logs.
#ifndef QUILLBOX_STATE_SAVED_STATE_H_
#define QUILLBOX_STATE_SAVED_STATE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "base/upload_notes.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// How many bytes at a log's start, and before where its reading stopped,
/// a state keeps the hash of.
inline constexpr uint64_t kMarkWindow = 4096;

/// A SHA-256 digest.
using Digest = std::array<uint8_t, 32>;

/// One log as a run read it.
struct LogMark {
  std::string name;  // as the run named it, for what it tells
  bool compressed = false;
  // The file as it was when read: a compressed one is the same only while
  // none of these changes.
  uint64_t device = 0, inode = 0, file_size = 0;
  int64_t mtime_ns = 0;
  // The bytes of its data read (decoded, for a compressed log): to its end
  // when `whole`; else to a line end of the log the board is writing.
  uint64_t read = 0;
  bool whole = false;
  Digest head{};  // of its first min(read, kMarkWindow) bytes
  Digest tail{};  // of the min(read, kMarkWindow) bytes before `read`
  // What the run tells of it once read.
  bool lf_only = false;
  bool trailing_garbage = false;
  friend bool operator==(const LogMark&, const LogMark&) = default;
};

/// An uploader and its files, in upload order, packed as the uploader
/// table keeps them (UploaderTable::PackFile).
struct SavedUploader {
  std::string name;
  uint64_t count = 0;  // the files in `packed`
  std::string packed;
  friend bool operator==(const SavedUploader&, const SavedUploader&) = default;
};

/// A listing's note of an upload, its uploader by number (first-seen order).
struct SavedNote {
  uint32_t uploader = 0;
  UploadFacts facts;
  friend bool operator==(const SavedNote& a, const SavedNote& b) {
    return a.uploader == b.uploader && a.facts.day == b.facts.day &&
           a.facts.time == b.facts.time && a.facts.node == b.facts.node &&
           a.facts.line == b.facts.line;
  }
};

/// Everything a run needs to take a reading up where an earlier one left
/// off, and to tell what it would have told.
struct SavedState {
  /// The command it serves (the logs named, --rotated, the window): a
  /// state serves only the command that made it.
  std::string command;
  /// The logs read, in order; the scan stands at the last one's `read`.
  std::vector<LogMark> logs;
  /// The scan's state there (no notes pointer), and `current_field` the
  /// log's first value, for the screen.
  ScanState scan;
  int64_t line = 1;  // the line the last log's `read` is on
  Totals totals;
  /// The warnings the reading gave so far, each a line.
  std::vector<std::string> warnings;
  std::vector<SavedUploader> uploaders;
  std::vector<SavedNote> notes;
  std::vector<uint64_t> log_starts;  // the first note of each log
};

/// The state's bytes.
std::string EncodeState(const SavedState& state);
/// The state in `bytes`; none where they are not a whole state of this
/// version, or its uploads do not hang together.
std::optional<SavedState> DecodeState(std::string_view bytes);

/// The uploads in `table` and `notes`, into `state`. Throws std::bad_alloc.
void KeepUploads(const UploaderTable& table, const UploadNotes& notes,
                 SavedState& state);
/// The uploads of `state` into an empty `table` and `notes`, as the scan
/// left them. Throws std::bad_alloc.
void RestoreUploads(const SavedState& state, UploaderTable& table,
                    UploadNotes& notes);

}  // namespace quillbox

#endif  // QUILLBOX_STATE_SAVED_STATE_H_
