// An upload block: what a reader thread makes of one block of the log, and
// the three steps a block goes through after the reading.
//
//   1. ReadUploads, in a reader: the scan of the block by the one scan loop
//      (scan_loop.h) from the block's start, with no caller line awaited and
//      the start stamp taken, into a visitor that keeps only what the scan's
//      result needs: each upload cut into its caller and its file, the
//      caller lines' names, the closing stamp, the first error with the
//      byte where its field starts, and where the reading stopped; with a
//      window or a listing, the facts of the lines that move the days.
//      Callers get block-local ids in the order their names first appear;
//      id 0 is the caller carried in from before the block, whose name the
//      block does not know.
//   2. On the one thread that goes through the blocks in log order: with
//      facts, ReplayDays (and with a window KeepInWindow), then
//      NumberUploads: the block's callers put in the table (in the order of
//      their first upload, which keeps the table's first-seen order), each
//      id's first number, the counts and stamps of the run. Its cost is a
//      table lookup per caller of the block, not per upload.
//   3. FormatUploads, in a reader again (or the writer, when no reader has
//      taken it yet): the block's progress lines with their final numbers,
//      as the display's ProgressFormat makes them.
//
// Contract: for a block met at its start in the state assumed, steps 1 and
// 2 leave the run's state and table as the scanner leaves them after the
// same fields, and step 3 makes the bytes ShowProgress would have written.
#ifndef QUILLBOX_LOG_UPLOAD_BLOCK_H_
#define QUILLBOX_LOG_UPLOAD_BLOCK_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "base/upload_notes.h"
#include "log/line_rules.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// What a reader takes of each upload beside its caller and file: nothing
/// (the report), its day, time and node (a window), and its line too (a
/// listing).
enum class BlockFacts : uint8_t { kNone, kDays, kDaysAndLines };

struct UploadBlock {
  /// What a block read ahead keeps of an upload beside its caller and file
  /// (with a window or a listing): its time, its line counted from the
  /// block's start and the field start of its line. Its day and node are
  /// the merge's to tell, by the calls and stamps before it.
  struct Facts {
    PackedTime time;
    uint32_t line = 0;
    uint64_t at = 0;
  };
  /// A line that moves the days, as the line rules read it: a closing
  /// line's StampFacts or a call's CallFacts, met after the block's first
  /// `uploads_before` uploads.
  struct DayStep {
    enum Kind : uint8_t { kStamp, kCall } kind;
    uint32_t uploads_before;
    LineFacts facts;
  };
  struct Upload {
    uint32_t caller;  // the block-local id
    uint32_t rank;    // the caller's uploads before it in the block
    uint32_t file;    // its file name in `text`
    uint32_t file_length;
  };
  struct Caller {
    uint32_t name = 0;  // in `text`; id 0 has none
    uint32_t name_length = 0;
    uint32_t count = 0;   // its uploads in the block
    uint32_t first = 0;   // the index of its first upload
    uint32_t hash = 0;    // of its name, as the table files it
    uint32_t packed = 0;  // its files in `packed`, as the table keeps them
    uint32_t packed_length = 0;
    uint64_t first_at = 0;  // the field start of its first upload
  };

  // Step 1.
  std::optional<uint64_t> start;  // the field start the reading began at
  std::vector<Upload> uploads;
  std::vector<Caller> callers;          // by id; callers[0] is the carried one
  std::vector<uint32_t> order;          // the ids with uploads, by first upload
  std::string text;                     // the names and files
  std::string packed;                   // each id's files, id after id
  std::optional<uint32_t> last_caller;  // the id of the last caller line
  std::optional<std::string> through;   // the last closing stamp
  uint64_t exit = 0;                    // the field start it stopped at
  bool awaiting = false;                // a caller line is awaited there
  bool ended = false;                   // the log's data ended there
  std::exception_ptr error;  // met after the uploads, at error_offset
  uint64_t error_offset = 0;
  std::vector<uint32_t> caller_index;  // the ids by name, while reading
  // With facts (a window or a listing): each upload's, by index, the
  // lines that move the days in log order, and the caller header that
  // awaits its caller line at the exit.
  BlockFacts taken = BlockFacts::kNone;
  bool with_facts() const { return taken != BlockFacts::kNone; }
  std::vector<Facts> facts;
  std::vector<DayStep> steps;
  std::string header;
  uint64_t exit_line = 1;  // the line at `exit`, counted from the start's

  // Step 2.
  std::string carried_name;            // the name of id 0
  std::vector<uint64_t> first_number;  // by id
  std::vector<uint32_t> uploader;      // the table's handle, by caller id

  // Step 3.
  std::string lines;  // the progress lines of the uploads

  /// Empty again, keeping the room of its vectors and texts.
  void Clear();
  std::string_view NameOf(uint32_t id) const {
    return id == 0 ? std::string_view(carried_name)
                   : std::string_view(text).substr(callers[id].name,
                                                   callers[id].name_length);
  }
  std::string_view FileOf(const Upload& upload) const {
    return std::string_view(text).substr(upload.file, upload.file_length);
  }
};

/// The state a block is read in, as the true reading stands at a line's
/// start once the start stamp is known and no caller line is awaited; the
/// merge takes a block only where the true reading meets it so.
inline constexpr bool kBlockAwaitsCallerLine = false;
inline constexpr bool kBlockKnowsStartStamp = true;

/// The field start a block read from `from` begins at: just after the
/// first line end (a CR, with the LF after it) at or past `from` and below
/// `to` whose line holds no caller header; nothing when none is near. The
/// log's start is its own.
std::optional<uint64_t> FindBlockStart(BlockSource& log, uint64_t from,
                                       uint64_t to);

/// Step 1: reads the block from its start (FindBlockStart of `begin`) to
/// the first field start at or past `limit`, with a field reader of
/// `read_size`, and the `facts` of each upload too. A RunError from the
/// log's bytes is kept in the block; anything else (no memory, no start
/// could be looked for) is thrown.
void ReadUploads(BlockSource& log, uint64_t begin, uint64_t limit,
                 size_t read_size, UploadBlock& block,
                 BlockFacts facts = BlockFacts::kNone);

/// Step 2's days, for a block met at its start in the state it assumed:
/// the one reckoning of days, `days` (the true state at the block's start)
/// taken through the block's calls and stamps in log order to its exit;
/// each upload's day into `day_of` on the way, by index, and where `told`
/// is given its whole facts there too (its line counted from `first_line`,
/// the line of the block's start).
void ReplayDays(const UploadBlock& block, CallDays& days, uint64_t first_line,
                std::vector<std::optional<int64_t>>& day_of,
                std::vector<UploadFacts>* told);
/// With a window, after ReplayDays: keeps the uploads of the block inside
/// it (and their days and facts), their ranks and files as the table takes
/// them; returns how many were of no known day.
uint64_t KeepInWindow(UploadBlock& block,
                      std::vector<std::optional<int64_t>>& day_of,
                      std::vector<UploadFacts>* told,
                      const RunSettings& settings);

/// Step 2: the block's uploads go into `table` and `state`, the block met
/// at its start in the state it assumed. Throws what the table throws,
/// after cutting the block (its uploads, files and error) where it stopped.
void NumberUploads(ScanParts state, UploaderTable& table, UploadBlock& block);

/// Step 3: the progress lines of the block's uploads into block.lines.
void FormatUploads(const ProgressFormat& format, UploadBlock& block);

/// The progress of the block's uploads, as a batch, to `display`; `items`
/// is the caller's room for it.
void ShowUploads(ScanDisplay& display, const UploadBlock& block,
                 std::vector<ProgressItem>& items);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_UPLOAD_BLOCK_H_
