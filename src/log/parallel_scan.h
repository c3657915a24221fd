// The parallel scan: ScanLog's result, byte for byte, from several threads.
//
// Workers read blocks of the log (about 1 MiB) speculatively: each assumes
// that its block starts at a field start (after a CR LF), with no caller
// line awaited and the start stamp taken, and reads its fields with the
// field reader, finishing the field that crosses the block's end itself.
// It hands back only the fields the scanner must examine (those holding a
// marker, and the caller line after a header), checkpoints (field starts
// every few KiB, with the number of fields handed back before them), where
// it stopped, and the first error it met.
//
// One thread, the caller's, merges in log order and runs the scanner on the
// fields handed back, so the table and the screen see exactly the calls of
// the one-thread scan. A block is taken as its worker read it only from a
// field start that the true reading reaches, in the state the worker
// assumed; anywhere else (the log's start, a quoted field running over a
// block's start, a caller header just before it, a non-standard log whose
// start stamp is not known yet) the merge reads field by field itself from
// the true position until it meets a checkpoint of the worker's. The field
// reader's state between fields is its position alone, so from a common
// field start both readings are the same. Errors come in log order, after
// everything before them has been shown.
//
// Contract: the same calls of ScanDisplay, the same RunState and table, and
// the same RunError (number, site, cause) as ScanLog on the same bytes, for
// every thread count and block size. Worker threads start with every signal
// blocked, so signals reach the caller's thread only. A worker that fails
// for want of memory hands back nothing, and the merge reads its block
// itself; when fewer threads can be had than asked for, the scan goes on
// with those (with none, the merge reads alone). Memory: the blocks in
// flight are bounded by a budget (about 32 MiB of examined fields), not by
// the thread count; every block ends by the log's size when it was opened,
// and what a growing log gains past that the merge reads in bounded steps.
// A block starts after any line end (CR, or CR LF); a log in which no block
// finds one (LF line ends, one endless line) is read by the merge alone.
#ifndef QUILLBOX_LOG_PARALLEL_SCAN_H_
#define QUILLBOX_LOG_PARALLEL_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "tally/uploader_table.h"

namespace quillbox {

struct ParallelScanOptions {
  unsigned threads = 1;                 // workers; 0 or 1: ScanLog itself
  size_t block_size = size_t{1} << 20;  // the nominal size of a block
  size_t read_size = size_t{1} << 16;   // the field reader's buffer
  uint64_t memory = UINT64_MAX;  // the most the readers and blocks may take
};

/// Scans the `size` bytes of `log` as ScanLog does. Throws RunError.
/// `field_start` gets the log's offset of the field being examined or
/// read when an error arises, as FieldReader::field_start() tells it.
void ParallelScanLog(RunState& state, BlockSource& log, uint64_t size,
                     UploaderTable& table, ScanDisplay& display,
                     const ParallelScanOptions& options, uint64_t& field_start);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_PARALLEL_SCAN_H_
