// The block pipeline: the threads of the parallel scan and the blocks in
// flight between them. A block of the log goes, in turn:
//
//   reader threads   step 1, ReadUploads: cut the block into its uploads
//   the merge        (the caller's thread, in log order) step 2,
//                    NumberUploads, or its own reading where the block's
//                    guess does not hold; then HandOver
//   reader threads   step 3, FormatUploads: the block's progress lines
//   the writer       (one thread, in log order) the lines to the display,
//                    the merge's own lines for the block first
//
// and its slot is free for a later block. Steps 3 and the writer are there
// only for a display whose progress lines are plain bytes (it has a
// ProgressFormat); otherwise the merge shows a block's uploads itself and
// HandOver frees the slot at once. Readers take step 3 before reading on,
// and the writer takes it itself when its next block waits for a reader, so
// that it is never kept waiting behind blocks read ahead.
//
// A block's stages in the ring of slots (base/ordered_ring.h, whose table
// says which move waits for what): 1 read (a reader), 2 merged (the merge,
// in order; without a writer the merge then releases the block), 3 its
// lines made (a reader, or the writer; a block with nothing of the
// reader's to show passes it), 4 shown (the writer, in order), then
// released for the block a ring's length later.
//
// Contracts: blocks are taken by the merge in order, each once, and each
// handed over before the next is taken. What the display is given comes in
// log order, from the writer alone between the first HandOver and Drain.
// Every thread starts with all signals blocked. Memory: the slots are
// bounded by a budget (about 32 MiB), not by the thread count; a stalled
// display holds the readers back. A reader that fails (no memory, a read
// error where a start is looked for) hands back a block with no start,
// which the merge reads itself; fewer threads than asked for do as well.
#ifndef QUILLBOX_LOG_BLOCK_PIPELINE_H_
#define QUILLBOX_LOG_BLOCK_PIPELINE_H_

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_source.h"
#include "base/ordered_ring.h"
#include "base/scan_display.h"
#include "log/scan_options.h"
#include "log/upload_block.h"

namespace quillbox {

/// What the merge made of a block's own uploads: numbered (as its reader
/// cut them), or not taken (it read the block itself).
enum class BlockUploads { kNumbered, kNotTaken };

class BlockPipeline {
 public:
  /// What a block of `log` will hold of its uploads (their text, files and,
  /// with `lines`, their lines), judged by the uploads in the log's first
  /// bytes. Never fails: 0 where those cannot be read.
  static uint64_t HeldEstimate(BlockSource& log, uint64_t size,
                               const ParallelScanOptions& options, bool lines);
  /// The slots the budget pays for, each block holding `held` besides its
  /// reader's cost (under a memory limit: what a dense block holds, at the
  /// least); fewer than 3 (two blocks read ahead of the merge's) and the
  /// merge reads alone.
  static size_t Affordable(const ParallelScanOptions& options, uint64_t held);

  /// Starts the readers and, with a `format`, the writer, which shows the
  /// lines on `display`, for blocks in `slots` slots (Affordable's). Throws
  /// std::system_error when no reader thread can be had, or no writer.
  BlockPipeline(BlockSource& log, uint64_t size,
                const ParallelScanOptions& options, size_t slots,
                const ProgressFormat* format, ScanDisplay& display);
  ~BlockPipeline();

  size_t count() const { return count_; }
  uint64_t begin(size_t k) const { return k * block_size_; }
  /// Where block k ends: the next one's start, or for the last one the
  /// log's size when it was opened.
  uint64_t end(size_t k) const {
    return k + 1 >= count_ ? size_ : begin(k + 1);
  }
  bool writes() const { return format_ != nullptr; }

  /// Block k once step 1 is done.
  UploadBlock& AwaitRead(size_t k);
  /// Where the merge's own progress lines for block k go (with a writer).
  std::string& LeadOf(size_t k) { return SlotOf(k).lead; }
  /// The merge is done with block k: `lead_count` lines of its own in
  /// LeadOf(k), and the block's uploads where they were numbered, are to
  /// be shown.
  void HandOver(size_t k, uint64_t lead_count, BlockUploads uploads);
  /// Returns once everything handed over is shown. Rethrows what stopped
  /// the writer.
  void Drain();

 private:
  enum Stage { kRead = 1, kMerged, kFormatted, kShown };
  // A block's slot. No lock guards it: the ring's stages do. Each field is
  // written only by the thread that holds the block in the stage named with
  // it, and read only in that stage or a later one of the same block (the
  // ring's mutex, passed between the moves, orders the two).
  struct Slot {
    // Written in stage 1 (a reader cuts the block), its uploads numbered in
    // stage 2 (the merge); read in stages 3 and 4.
    UploadBlock block;
    // Written in stage 2 (the merge's HandOver); read in stages 3 and 4.
    std::string lead;
    uint64_t lead_count = 0;
    bool numbered = false;  // the block's uploads are to be shown
    // Written in stage 3 (a reader or the writer); read in stage 4.
    bool formatted = false;  // a reader made their lines
  };
  Slot& SlotOf(size_t k) { return slots_[k % slots_.size()]; }
  void Read(size_t k, Slot& slot);
  void Work(std::stop_token stop);
  void Write(std::stop_token stop);

  BlockSource& log_;
  uint64_t size_;
  size_t block_size_, read_size_;
  BlockFacts facts_;
  size_t count_;
  const ProgressFormat* format_;
  ScanDisplay& display_;
  OrderedRing ring_;
  std::vector<Slot> slots_;
  size_t handed_ = 0;                  // the merge's: blocks handed over
  std::vector<std::jthread> threads_;  // last: stopped and joined first
};

}  // namespace quillbox

#endif  // QUILLBOX_LOG_BLOCK_PIPELINE_H_
