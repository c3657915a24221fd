#include "log/block_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "base/errors.h"
#include "base/limits.h"
#include "base/signals_blocked.h"
#include "log/field_index.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

// Whatever the thread count, the blocks in flight hold at most about
// kBlocksBudget (a block of nothing but uploads holds its whole text), and
// what their uploads hold at most about kHeldBudget.
constexpr uint64_t kBlocksBudget = uint64_t{32} << 20;
constexpr uint64_t kHeldBudget = uint64_t{8} << 20;
// What a reader takes beside its block and its field reader's buffer: its
// stack and the window it looks for a start in.
constexpr uint64_t kReaderCost = kWorkerStack + kStartWindow;
// What a block holds for each of its uploads (its Upload, the file in its
// text and packed, with their slack) and for its progress line.
constexpr uint64_t kUploadHeld = 48, kLineHeld = 64;
// The log's first bytes looked at for how many uploads a block holds.
constexpr size_t kDensitySample = size_t{16} << 10;

}  // namespace

uint64_t BlockPipeline::HeldEstimate(BlockSource& log, uint64_t size,
                                     const ParallelScanOptions& options,
                                     bool lines) {
  std::string sample;
  try {
    sample.resize(std::min<uint64_t>(kDensitySample, size));
    sample.resize(ReadFully(log, sample.data(), sample.size(), 0));
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const RunError&) {
    return 0;  // the scan meets the read error again, in its turn
  }
  if (sample.empty()) return 0;
  uint64_t uploads = UploadMarkersIn(sample);
  // Per upload, beside its share of the block's bytes: its record, its file
  // twice (cut, and packed by caller), and its progress line; with facts,
  // its own and those of each call.
  bool facts = options.facts != BlockFacts::kNone;
  uint64_t each = kUploadHeld + (lines ? kLineHeld : 0) +
                  (facts ? sizeof(UploadBlock::Facts) : 0);
  uint64_t calls = facts ? CallerHeadersIn(sample) : 0;
  return (uploads * each + calls * sizeof(UploadBlock::DayStep)) *
         options.block_size / sample.size();
}

size_t BlockPipeline::Affordable(const ParallelScanOptions& options,
                                 uint64_t held) {
  uint64_t each = uint64_t{options.block_size} + options.read_size +
                  FieldIndex::MapBytes(options.read_size) + kReaderCost;
  // Under a memory limit a slot counts what a dense block really holds:
  // beside its bytes, its uploads' text, their packed files and their
  // lines, about twice the block again.
  uint64_t limited = each + std::max(held, 2 * uint64_t{options.block_size});
  uint64_t slots =
      std::min(kBlocksBudget / (each + held), options.memory / limited);
  // What the uploads hold is what grows with the slots: a few MiB of it,
  // whatever the thread count, so that the readers add little to what one
  // thread takes (three slots always, the fewest that read ahead).
  if (held > 0)
    slots = std::min(slots, std::max<uint64_t>(3, kHeldBudget / held));
  return static_cast<size_t>(
      std::min<uint64_t>(slots, 2 * uint64_t{options.threads} + 2));
}

BlockPipeline::BlockPipeline(BlockSource& log, uint64_t size,
                             const ParallelScanOptions& options, size_t slots,
                             const ProgressFormat* format, ScanDisplay& display)
    : log_(log),
      size_(size),
      block_size_(options.block_size),
      read_size_(options.read_size),
      facts_(options.facts),
      count_((size + options.block_size - 1) / options.block_size),
      format_(format),
      display_(display),
      ring_(slots, count_, kShown),
      slots_(ring_.slots()) {
  AllSignalsBlocked blocked;
  if (format_) {
    try {
      threads_.emplace_back([this](std::stop_token stop) { Write(stop); });
    } catch (const std::system_error&) {  // no thread:
      format_ = nullptr;                  // the merge shows the uploads itself
    } catch (const std::bad_alloc&) {     // no memory for one: the same
      format_ = nullptr;
    }
  }
  // As many readers as can be had, up to one per slot but the merge's.
  size_t wanted = std::min<size_t>(options.threads, slots_.size() - 1);
  size_t readers = 0;
  for (; readers < wanted; ++readers) {
    try {
      threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
    } catch (const std::system_error&) {  // no thread
      if (readers == 0) throw;
      break;
    } catch (const std::bad_alloc&) {  // no memory for one
      if (readers == 0) throw;
      break;
    }
  }
}

BlockPipeline::~BlockPipeline() {
  // Each thread's wait ends with its stop request; the jthreads join.
  for (std::jthread& thread : threads_) thread.request_stop();
}

void BlockPipeline::Read(size_t k, Slot& slot) {
  UploadBlock& block = slot.block;
  try {
    // Every block is read on its own: whether its start is found says
    // nothing of the next one's (a long line ends somewhere).
    ReadUploads(log_, begin(k), end(k), read_size_, block, facts_);
  } catch (const std::bad_alloc&) {
    // No memory: nothing is handed back, and the merge reads the block
    // itself. Anything but these two is a fault of the program's, which
    // ends the run where it is met rather than be read over.
    block.start.reset();
    block.error = nullptr;
  } catch (const RunError&) {
    // No start could be looked for (a read error): the same.
    block.start.reset();
    block.error = nullptr;
  }
}

void BlockPipeline::Work(std::stop_token stop) {
  // Lines to make first, so that the writer is not kept waiting behind
  // blocks read ahead; else the next block to read.
  while (std::optional<OrderedRing::Claimed> claimed =
             format_ ? ring_.Claim({kFormatted, kRead}, stop)
                     : ring_.Claim({kRead}, stop)) {
    size_t k = claimed->item;
    Slot& slot = SlotOf(k);
    if (claimed->stage == kRead) {
      Read(k, slot);
      ring_.Finish(k, kRead);
      continue;
    }
    try {
      FormatUploads(*format_, slot.block);
      slot.formatted = true;
    } catch (const std::bad_alloc&) {
      // No memory: the writer makes the lines itself, and meets it there.
    }
    ring_.Finish(k, kFormatted);
  }
}

UploadBlock& BlockPipeline::AwaitRead(size_t k) {
  // A writer that failed frees no slot again: its error ends the scan.
  ring_.Start(k, {kMerged});
  Slot& slot = SlotOf(k);
  slot.lead.clear();
  return slot.block;
}

void BlockPipeline::HandOver(size_t k, uint64_t lead_count,
                             BlockUploads uploads) {
  handed_ = k + 1;
  if (!format_) {
    ring_.Release(k);
    return;
  }
  Slot& slot = SlotOf(k);
  slot.lead_count = lead_count;
  slot.numbered =
      uploads == BlockUploads::kNumbered && !slot.block.uploads.empty();
  slot.formatted = false;
  // Nothing of the reader's to show: no lines to make.
  ring_.Finish(k, slot.numbered ? kMerged : kFormatted);
}

void BlockPipeline::Write(std::stop_token stop) {
  for (size_t k = 0; k < count_; ++k) {
    // Its lines made, or not yet taken by a reader: then the writer makes
    // them itself rather than wait (with few readers, all busy reading).
    // Only the writer fails the ring, so this wait never throws.
    int stage = ring_.Start(k, {kShown, kFormatted}, stop);
    if (stage == 0) return;
    Slot& slot = SlotOf(k);
    try {
      if (slot.numbered && (stage == kFormatted || !slot.formatted))
        FormatUploads(*format_, slot.block);
      if (slot.lead_count > 0)
        display_.ShowProgressText(slot.lead, slot.lead_count);
      if (slot.numbered)
        display_.ShowProgressText(slot.block.lines, slot.block.uploads.size());
    } catch (...) {
      // Whatever stops the writer (the screen's write error, no memory)
      // is the merge's to throw, in its turn.
      ring_.Fail(std::current_exception());
      return;
    }
    ring_.Release(k);
  }
}

void BlockPipeline::Drain() { ring_.AwaitReleased(handed_); }

}  // namespace quillbox
