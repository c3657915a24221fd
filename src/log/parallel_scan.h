// The parallel scan: ScanLog's result, byte for byte, from several threads.
//
// The log is cut into blocks of about 1 MiB that reader threads read ahead
// speculatively, each from its first line end on, as if a field started
// there with no caller line awaited and the start stamp taken; the block
// pipeline (block_pipeline.h) runs them through the steps of
// upload_block.h. One thread, the caller's, the merge, goes through the
// blocks in log order and keeps the scan's state: a block is taken as its
// reader read it only when the true reading reaches the block's start in
// the state the reader assumed. Anywhere else (the log's start, a quoted
// field running over a block's start, a non-standard log whose start stamp
// is not known yet) the merge reads field by field itself from the true
// position to the block's start, or through the block when it misses it.
// The field reader's state between fields is its position alone, so from a
// common field start both readings are the same. An error comes in log
// order, after everything before it has been shown.
//
// Contract: the same progress, RunState, table and RunError (number, site,
// cause, and the byte its field starts at) as ScanLog on the same bytes,
// for every thread count and block size. Every block ends by the log's
// size when it was opened; what a growing log gains past that the merge
// reads in bounded steps. Whether a block is taken as its reader cut it is
// decided for each block on its own, in log order: a block whose start is
// missed (a line longer than the window a start is looked for in) is read
// by the merge, and the blocks after it are taken from the readers as
// before. A log in which no block finds a start (LF line ends, one endless
// line) is read by the merge alone.
#ifndef QUILLBOX_LOG_PARALLEL_SCAN_H_
#define QUILLBOX_LOG_PARALLEL_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "base/byte_source.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "log/scan_options.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// Scans the `size` bytes of `log` as ScanLog does. Throws RunError, whose
/// offset() is the log's offset of the field being examined or read, as
/// ScanLog's.
void ParallelScanLog(ScanParts state, BlockSource& log, uint64_t size,
                     UploaderTable& table, ScanDisplay& display,
                     const ParallelScanOptions& options);
/// The same as ScanLogOnward does: a later part of a log read in several.
void ParallelScanLogOnward(ScanParts state, BlockSource& log, uint64_t size,
                           UploaderTable& table, ScanDisplay& display,
                           const ParallelScanOptions& options);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_PARALLEL_SCAN_H_
