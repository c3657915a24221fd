#include "log/block_pipeline.h"

#include <algorithm>

#include "base/limits.h"
#include "base/signals_blocked.h"
#include "log/field_index.h"

namespace quillbox {
namespace {

// The blocks in flight hold at most about this much (a block of nothing
// but uploads holds its whole text), whatever the thread count.
constexpr uint64_t kBlocksBudget = uint64_t{32} << 20;
// What a reader takes beside its block and its field reader's buffer: its
// stack and the window it looks for a start in.
constexpr uint64_t kReaderCost = kWorkerStack + kStartWindow;

}  // namespace

size_t BlockPipeline::Affordable(const ParallelScanOptions& options) {
  uint64_t each = uint64_t{options.block_size} + options.read_size +
                  FieldIndex::MapBytes(options.read_size) + kReaderCost;
  // Under a memory limit a slot counts what a dense block really holds:
  // beside its bytes, its uploads' text, their packed files and their
  // lines, about twice the block again.
  uint64_t held = each + 2 * uint64_t{options.block_size};
  uint64_t slots = std::min(kBlocksBudget / each, options.memory / held);
  return static_cast<size_t>(
      std::min<uint64_t>(slots, 2 * uint64_t{options.threads} + 2));
}

BlockPipeline::BlockPipeline(BlockSource& log, uint64_t size,
                             const ParallelScanOptions& options,
                             const ProgressFormat* format, ScanDisplay& display)
    : log_(log),
      size_(size),
      block_size_(options.block_size),
      read_size_(options.read_size),
      count_((size + options.block_size - 1) / options.block_size),
      format_(format),
      display_(display),
      slots_(Affordable(options)) {
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i].index = i;
  AllSignalsBlocked blocked;
  if (format_) {
    try {
      threads_.emplace_back([this](std::stop_token stop) { Write(stop); });
    } catch (...) {       // no thread, or no memory for one:
      format_ = nullptr;  // the merge shows the uploads itself
    }
  }
  // As many readers as can be had, up to one per slot but the merge's.
  size_t wanted = std::min<size_t>(options.threads, slots_.size() - 1);
  size_t readers = 0;
  for (; readers < wanted; ++readers) {
    try {
      threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
    } catch (...) {  // no thread, or no memory for one
      if (readers == 0) throw;
      break;
    }
  }
}

BlockPipeline::~BlockPipeline() {
  // Each thread's wait ends with its stop request; the jthreads join.
  for (std::jthread& thread : threads_) thread.request_stop();
}

bool BlockPipeline::CanRead() const {
  if (next_read_ >= count_) return false;
  const Slot& slot = slots_[next_read_ % slots_.size()];
  return slot.index == next_read_ && slot.state == State::kFree;
}

void BlockPipeline::Read(size_t k, Slot& slot) {
  UploadBlock& block = slot.block;
  try {
    // Every block is read on its own: whether its start is found says
    // nothing of the next one's (a long line ends somewhere).
    ReadUploads(log_, begin(k), end(k), read_size_, block);
  } catch (...) {
    // No memory, or no start could be looked for (a read error): nothing
    // is handed back, and the merge reads the block itself.
    block.start.reset();
    block.error = nullptr;
  }
}

void BlockPipeline::Work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, stop, [&] { return !to_format_.empty() || CanRead(); });
    if (stop.stop_requested()) return;
    if (!to_format_.empty()) {
      size_t k = to_format_.front();
      to_format_.pop_front();
      Slot& slot = SlotOf(k);
      lock.unlock();
      bool made = true;
      try {
        FormatUploads(*format_, slot.block);
      } catch (...) {
        made = false;  // the writer makes the lines itself
      }
      lock.lock();
      slot.state = made ? State::kLines : State::kUnformatted;
      lines_.notify_one();
      continue;
    }
    size_t k = next_read_++;
    Slot& slot = SlotOf(k);
    slot.state = State::kBusy;
    lock.unlock();
    Read(k, slot);
    lock.lock();
    slot.state = State::kRead;
    read_.notify_one();
  }
}

UploadBlock& BlockPipeline::Take(size_t k) {
  std::unique_lock lock(mutex_);
  Slot& slot = SlotOf(k);
  // A writer that failed frees no slot again: its error ends the scan.
  read_.wait(lock, [&] {
    return (slot.index == k && slot.state == State::kRead) || writer_done_;
  });
  if (writer_done_) std::rethrow_exception(write_error_);
  slot.state = State::kBusy;
  slot.lead.clear();
  return slot.block;
}

void BlockPipeline::HandOver(size_t k, uint64_t lead_count, bool numbered) {
  std::lock_guard lock(mutex_);
  handed_ = k + 1;
  if (!format_) {
    Free(k);
    return;
  }
  Slot& slot = SlotOf(k);
  slot.lead_count = lead_count;
  slot.numbered = numbered && !slot.block.uploads.empty();
  if (slot.numbered) {
    to_format_.push_back(k);
    work_.notify_one();
    lines_.notify_one();  // the writer may make them first
  } else {
    slot.state = State::kLines;
    lines_.notify_one();
  }
}

void BlockPipeline::Free(size_t k) {
  Slot& slot = SlotOf(k);
  slot.index = k + slots_.size();
  slot.state = State::kFree;
  shown_count_ = k + 1;
  work_.notify_one();
  shown_.notify_all();
}

void BlockPipeline::Write(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (size_t k = 0; k < count_; ++k) {
    Slot& slot = SlotOf(k);
    // Its lines made, or not yet taken by a reader: then the writer makes
    // them itself rather than wait (with few readers, all busy reading).
    auto queued = [&] {
      return !to_format_.empty() && to_format_.front() == k;
    };
    lines_.wait(lock, stop, [&] {
      return slot.index == k && (slot.state == State::kLines ||
                                 slot.state == State::kUnformatted || queued());
    });
    if (stop.stop_requested()) return;
    bool unformatted = slot.state == State::kUnformatted;
    if (queued()) {
      to_format_.pop_front();
      unformatted = true;
    }
    lock.unlock();
    try {
      if (unformatted) FormatUploads(*format_, slot.block);
      if (slot.lead_count > 0)
        display_.ShowProgressText(slot.lead, slot.lead_count);
      if (slot.numbered)
        display_.ShowProgressText(slot.block.lines, slot.block.uploads.size());
    } catch (...) {
      lock.lock();
      write_error_ = std::current_exception();
      writer_done_ = true;
      shown_.notify_all();
      read_.notify_all();
      return;
    }
    lock.lock();
    Free(k);
  }
}

void BlockPipeline::Drain() {
  std::unique_lock lock(mutex_);
  shown_.wait(lock, [&] { return shown_count_ >= handed_ || writer_done_; });
  if (write_error_) std::rethrow_exception(write_error_);
}

}  // namespace quillbox
