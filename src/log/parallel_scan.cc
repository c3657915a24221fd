#include "log/parallel_scan.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "log/field_reader.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

// A worker notes a field start at least this often, for the merge to meet.
constexpr uint64_t kCheckpointBytes = 4096;
// How far a block's start is looked for past its nominal offset.
constexpr size_t kStartWindow = 1 << 16;
// The blocks read ahead of the merge hold at most about this much (a block
// of nothing but uploads holds its whole text), whatever the thread count.
constexpr uint64_t kBlocksBudget = uint64_t{32} << 20;
// What a worker takes beside its block: its stack, its reader's buffer and
// the window it looks for a start in.
constexpr uint64_t kWorkerCost = (uint64_t{512} << 10) + kStartWindow;

struct Field {
  uint64_t offset;  // where the field starts, its blanks skipped
  size_t begin;     // its value in Block::text
  size_t length;
  uint8_t kind;  // ClassifyField's, in the state the worker assumed
};

struct Checkpoint {
  uint64_t offset;  // a field start, with no caller line awaited
  size_t field;     // the fields handed back before it
};

// What a worker hands back for one block.
struct Block {
  bool started = false;  // a start was found within the block's range
  std::vector<Field> fields;
  std::string text;  // the values of the fields, one after the other
  std::vector<Checkpoint> checkpoints;
  uint64_t exit = 0;         // the field start where the reading stopped
  bool ended = false;        // the data ended there
  std::exception_ptr error;  // met after the fields, at error_offset
  uint64_t error_offset = 0;

  /// Empty again, keeping the room of its vectors and text.
  void Clear() {
    started = ended = false;
    fields.clear();
    checkpoints.clear();
    text.clear();
    exit = error_offset = 0;
    error = nullptr;
  }
};

// The block's start: just after the first line end (a CR, with the LF
// that follows it) at or past `from` (and below `to`) whose line holds no
// caller header, so that a caller line is never a block's first field;
// nothing when there is none near. A CR as the window's last byte is not
// taken: whether an LF follows it is not known.
std::optional<uint64_t> FindStart(BlockSource& log, uint64_t from,
                                  uint64_t to) {
  if (from == 0) return 0;
  // Up to one byte past the range: whether an LF follows a CR at its end.
  std::string window(std::min<uint64_t>(kStartWindow, to - from + 1), '\0');
  size_t got = 0;
  while (got < window.size()) {
    size_t n = log.ReadAt(window.data() + got, window.size() - got, from + got);
    if (n == 0) break;
    got += n;
  }
  bool full = got == window.size();  // more bytes may follow the window
  window.resize(got);
  size_t line = std::string::npos;  // the start of a line known whole
  for (size_t at = window.find('\r'); at != std::string::npos;
       at = window.find('\r', at + 1)) {
    if (at + 1 == got && full) break;
    size_t after =
        at + 1 < window.size() && window[at + 1] == '\n' ? at + 2 : at + 1;
    if (from + after >= to) break;
    // The line before the start is known whole and holds no header.
    if (line != std::string::npos &&
        std::string_view(window).substr(line, at - line).find(kCallerMarker) ==
            std::string_view::npos)
      return from + after;
    line = after;
  }
  return std::nullopt;
}

// Reads one block as the scanner would from its start, in the assumed
// state, up to the first field start at or past `limit`.
void ReadBlock(BlockSource& log, uint64_t begin, uint64_t limit,
               size_t read_size, Block& block) {
  std::optional<uint64_t> start = FindStart(log, begin, limit);
  if (!start) return;
  block.started = true;
  OffsetSource source(log, *start);
  FieldReader reader(source, read_size, *start);
  bool awaiting = false;
  uint64_t noted = 0;
  std::string value;
  try {
    for (;;) {
      uint64_t at = reader.offset();
      if (at >= limit) break;
      if (reader.LogAtEnd()) {
        block.ended = true;
        break;
      }
      if (!awaiting) {
        if (block.checkpoints.empty() || at - noted >= kCheckpointBytes) {
          block.checkpoints.push_back({at, block.fields.size()});
          noted = at;
        }
        reader.SkipFieldsWithout(kExaminedMarkers, limit);
        if (reader.offset() >= limit) break;
        if (reader.LogAtEnd()) {
          block.ended = true;
          break;
        }
      }
      reader.ReadLogField(value);
      uint8_t kind = ClassifyField(awaiting, value);
      if (kind == 0) continue;
      awaiting = kind == kCallerHeader;
      // A header is acted on for its kind alone: no text. The text first:
      // an entry is made only for a value held whole.
      size_t begin = block.text.size();
      if (kind != kCallerHeader) block.text += value;
      block.fields.push_back(
          {reader.field_start(), begin, block.text.size() - begin, kind});
    }
  } catch (const RunError&) {
    // What the log's bytes give (or a read error): met by the merge in
    // its turn, after the fields before it. Anything else (no memory) is
    // the worker's own failure, which hands back nothing: see Work.
    block.error = std::current_exception();
    block.error_offset = reader.field_start();
  }
  block.exit = reader.offset();
}

// The merge's own reading from a true field start, field by field.
struct Reading {
  Reading(BlockSource& log, uint64_t at, size_t read_size)
      : source(log, at), reader(source, read_size, at), size(read_size) {}
  OffsetSource source;
  FieldReader reader;
  size_t size;  // of the reader's buffer
};

// The workers and the blocks in flight between them and the merge.
class Blocks {
 public:
  /// The slots the budget pays for, each a block and a worker; fewer than
  /// 3 (two blocks read ahead of the merge's) and the merge reads alone.
  static size_t Affordable(const ParallelScanOptions& options) {
    uint64_t budget = std::min(kBlocksBudget, options.memory);
    uint64_t each =
        uint64_t{options.block_size} + options.read_size + kWorkerCost;
    return static_cast<size_t>(
        std::min<uint64_t>(budget / each, uint64_t{options.threads} + 2));
  }
  Blocks(BlockSource& log, uint64_t size, const ParallelScanOptions& options)
      : log_(log),
        size_(size),
        options_(options),
        count_((size + options.block_size - 1) / options.block_size),
        slots_(Affordable(options)) {
    // Workers start with every signal blocked: only the caller's thread
    // takes them. Throws std::system_error when no thread can be had.
    struct AllBlocked {
      AllBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved);
      }
      ~AllBlocked() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
      sigset_t saved;
    } blocked;
    // As many workers as can be had, up to one per slot but the one the
    // merge holds; with none, the caller reads on alone.
    size_t wanted = std::min<size_t>(options.threads, slots_.size() - 1);
    for (size_t i = 0; i < wanted; ++i) {
      try {
        workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
      } catch (const std::system_error&) {
        if (workers_.empty()) throw;
        break;
      }
    }
  }
  ~Blocks() {
    for (auto& worker : workers_) worker.request_stop();
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) slot.free.notify_all();
  }
  size_t count() const { return count_; }
  uint64_t begin(size_t k) const { return k * options_.block_size; }
  /// Where block k ends: the next one's start, or for the last one the
  /// log's size when it was opened. What a growing log gains past that is
  /// read by the merge, in its small steps.
  uint64_t end(size_t k) const {
    return k + 1 >= count_ ? size_ : begin(k + 1);
  }

  /// Block k once read; blocks are taken in order, each once, and each is
  /// given back with Release before the next is taken.
  Block& Take(size_t k) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[k % slots_.size()];
    read_.wait(lock, [&] { return slot.ready && slot.index == k; });
    return slot.block;
  }
  /// Block k may be read over: its slot, with the room it has, goes to a
  /// later block (so that no thread frees what another allocated).
  void Release(size_t k) {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[k % slots_.size()];
    slot.ready = false;
    taken_ = k + 1;
    slot.free.notify_one();  // the one worker whose block goes there next
  }

 private:
  struct Slot {
    size_t index = 0;
    bool ready = false;
    Block block;
    std::condition_variable_any free;  // a worker waits for the slot here
  };

  void Work(std::stop_token stop) {
    for (;;) {
      size_t k = next_.fetch_add(1);
      if (k >= count_) return;
      {
        std::unique_lock lock(mutex_);
        slots_[k % slots_.size()].free.wait(
            lock, stop, [&] { return k < taken_ + slots_.size(); });
        if (stop.stop_requested()) return;
      }
      // The slot is this worker's until it is marked ready.
      Slot& slot = slots_[k % slots_.size()];
      Block& block = slot.block;
      block.Clear();
      uint64_t limit = end(k);
      try {
        // A log in which no block start is found (its lines end in LF, or
        // it is one endless line) is the merge's alone: reading it here
        // too would be for nothing.
        if (speculate_) {
          ReadBlock(log_, begin(k), limit, options_.read_size, block);
          if (block.started)
            found_start_ = true;
          else if (!found_start_)
            speculate_ = false;
        }
      } catch (...) {
        // No start could be looked for (a read error), or the worker ran
        // out of memory: it hands back nothing, and the merge reads the
        // block itself, meeting the error if it is one.
        block.Clear();
      }
      std::lock_guard lock(mutex_);
      slot.index = k;
      slot.ready = true;
      read_.notify_one();  // the merge, the one thread that takes blocks
    }
  }

  BlockSource& log_;
  uint64_t size_;
  ParallelScanOptions options_;
  size_t count_;
  std::mutex mutex_;
  std::condition_variable read_;  // the merge waits for its block here
  std::vector<Slot> slots_;
  size_t taken_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<bool> speculate_{true};     // blocks are worth reading ahead
  std::atomic<bool> found_start_{false};  // some block's start was found
  std::vector<std::jthread> workers_;     // last: stopped and joined first
};

}  // namespace

void ParallelScanLog(RunState& state, BlockSource& log, uint64_t size,
                     UploaderTable& table, ScanDisplay& display,
                     const ParallelScanOptions& options,
                     uint64_t& field_start) {
  if (options.threads <= 1) {  // the one-thread scan itself
    OffsetSource source(log, 0);
    FieldReader reader(source, options.read_size);
    try {
      ScanLog(state, reader, table, display);
    } catch (...) {
      field_start = reader.field_start();
      throw;
    }
    return;
  }
  // The merge reads a few lines at a block's start, mostly: a small buffer.
  const size_t read_size = std::min<size_t>(options.read_size, 4096);
  std::unique_ptr<Reading> reading =
      std::make_unique<Reading>(log, 0, read_size);
  // Reads and examines fields from the true position while `more` says so,
  // with a buffer of `size`; false at the end of the log.
  auto read_on = [&](uint64_t at, auto more, size_t size) {
    if (!reading || reading->reader.offset() != at || reading->size != size)
      reading = std::make_unique<Reading>(log, at, size);
    FieldReader& reader = reading->reader;
    try {
      while (more(reader.offset())) {
        if (reader.LogAtEnd()) return false;
        reader.ReadLogField(state.current_field);
        if (!state.start_stamp_taken) TakeNodeStamp(state);
        ExamineField(state, table, display);
      }
    } catch (...) {
      field_start = reader.field_start();
      throw;
    }
    return true;
  };
  try {
    ScanFirstValue(state, reading->reader, table, display);
  } catch (...) {
    field_start = reading->reader.field_start();
    throw;
  }
  uint64_t at = reading->reader.offset();  // the true position

  // Without threads, or memory for them and their blocks: on alone.
  std::unique_ptr<Blocks> workers;
  if (Blocks::Affordable(options) >= 3) {
    try {
      workers = std::make_unique<Blocks>(log, size, options);
    } catch (const std::system_error&) {
      // No thread could be started.
    } catch (const std::bad_alloc&) {
      // No memory for the slots.
    }
  }
  if (!workers) {
    read_on(
        at, [](uint64_t) { return true; }, options.read_size);
    return;
  }
  Blocks& blocks = *workers;
  for (size_t k = 0; k < blocks.count(); ++k) {
    Block& block = blocks.Take(k);
    // Given back however the block's turn ends.
    struct Given {
      Blocks& blocks;
      size_t k;
      ~Given() { blocks.Release(k); }
    } given{blocks, k};
    if (at >= blocks.end(k)) continue;  // a field ran over the whole block
    // The worker's reading is met at one of its checkpoints, in the state
    // it assumed.
    size_t next = 0;
    std::optional<size_t> from;
    auto met = [&](uint64_t position) {
      if (!state.start_stamp_taken || state.awaiting_caller_line) return false;
      while (next < block.checkpoints.size() &&
             block.checkpoints[next].offset < position)
        ++next;
      if (next == block.checkpoints.size() ||
          block.checkpoints[next].offset != position)
        return false;
      from = block.checkpoints[next].field;
      return true;
    };
    if (!met(at)) {
      // A block with no checkpoint is read here whole: a full buffer.
      size_t size = block.checkpoints.empty() ? options.read_size : read_size;
      bool more = read_on(
          at,
          [&](uint64_t position) {
            at = position;
            return position < blocks.end(k) && !met(position);
          },
          size);
      if (!more) return;
      if (!from) continue;
    }
    reading.reset();
    // From a checkpoint the state is the one the worker assumed, so each
    // field is of the kind the worker found.
    for (size_t i = *from; i < block.fields.size(); ++i) {
      const Field& field = block.fields[i];
      field_start = field.offset;
      ExamineKnownField(
          state, field.kind,
          std::string_view(block.text).substr(field.begin, field.length), table,
          display);
    }
    if (block.error) {
      field_start = block.error_offset;
      std::rethrow_exception(block.error);
    }
    if (block.ended) return;
    at = block.exit;
  }
  // Past the last block (a log that grew): field by field to the end.
  read_on(
      at, [](uint64_t) { return true; }, options.read_size);
}

}  // namespace quillbox
