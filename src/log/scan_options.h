// What the parallel scan is asked to do, and what it tells of what it
// did: the options the block pipeline (block_pipeline.h) and the scan
// (parallel_scan.h) share.
#ifndef QUILLBOX_LOG_SCAN_OPTIONS_H_
#define QUILLBOX_LOG_SCAN_OPTIONS_H_

#include <cstddef>
#include <cstdint>

#include "base/limits.h"
#include "log/upload_block.h"

namespace quillbox {

/// Below this size a log is scanned by one thread: threads would not pay.
inline constexpr uint64_t kParallelFrom = uint64_t{8} << 20;

/// What the merge did, for tests and benchmarks.
struct ParallelScanStats {
  uint64_t blocks = 0;         // blocks the merge went through
  uint64_t read_by_merge = 0;  // of them, read by the merge itself
};

struct ParallelScanOptions {
  unsigned threads = 1;                 // readers; 0: the merge reads alone
  size_t block_size = size_t{1} << 20;  // the nominal size of a block
  size_t read_size = kReadBuffer;       // the field reader's buffer
  uint64_t memory = UINT64_MAX;  // the most the readers and blocks may take
  ParallelScanStats* stats = nullptr;  // told what the merge did, if set
  /// What the readers take of each upload (set from the run's state: a
  /// window, a listing).
  BlockFacts facts = BlockFacts::kNone;
};

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCAN_OPTIONS_H_
