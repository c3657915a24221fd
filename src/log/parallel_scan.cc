#include "log/parallel_scan.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "log/block_pipeline.h"
#include "log/field_reader.h"
#include "log/line_rules.h"
#include "log/scan_loop.h"
#include "log/scanner.h"
#include "log/upload_block.h"

namespace quillbox {
namespace {

// The merge's own reading from a true field start, field by field. With
// `count_lines` it knows the line of the true position as well.
class OwnReading {
 public:
  OwnReading(BlockSource& log, size_t read_size, bool count_lines)
      : log_(log), read_size_(read_size), count_lines_(count_lines) {}

  /// The reader at `at` (on the line line()), with a buffer of `size`.
  FieldReader& At(uint64_t at, size_t size) {
    if (!reading_ || reading_->reader.offset() != at ||
        reading_->size != size) {
      reading_ = std::make_unique<Reading>(log_, at, size);
      if (count_lines_) reading_->reader.CountLines(line_);
    }
    return reading_->reader;
  }
  /// The line the true position is on, where lines are counted.
  int64_t line() const { return line_; }
  /// The reader has read on: its position is the true one.
  void Follow() {
    if (count_lines_ && reading_) line_ = reading_->reader.LineOfOffset();
  }
  /// The true position has moved past a block, to the line `line`.
  void Moved(int64_t line) { line_ = line; }
  /// Where a reading stopped: the field start, and whether the log goes
  /// on there.
  struct Stop {
    uint64_t at;
    bool more;
  };
  /// Reads and examines fields from `at` to the first field start at or
  /// past `limit`, with the scan loop of every reading (its fast path
  /// included), with a buffer of `size` (the small one by default). An
  /// error gets the byte its field starts at.
  Stop Read(uint64_t at, uint64_t limit, ScanParts state, UploaderTable& table,
            ScanDisplay& display, size_t size = 0) {
    FieldReader& reader = At(at, size ? size : read_size_);
    bool more = true;
    NotingFieldStart(reader, [&] {
      more = ScanFieldsInto(state, reader, limit, table, display);
    });
    Follow();
    return {reader.offset(), more};
  }
  /// The reader is not needed for a while: its buffer goes.
  void Drop() { reading_.reset(); }

 private:
  struct Reading {
    Reading(BlockSource& log, uint64_t at, size_t read_size)
        : source(log, at), reader(source, read_size, at), size(read_size) {}
    OffsetSource source;
    FieldReader reader;
    size_t size;
  };
  BlockSource& log_;
  size_t read_size_;
  bool count_lines_;
  int64_t line_ = 1;
  std::unique_ptr<Reading> reading_;
};

// The merge's own progress lines for a block, made as the readers make
// theirs, for the writer to show before the block's.
class OwnLines : public ScanDisplay {
 public:
  explicit OwnLines(const ProgressFormat& format) : format_(format) {}
  void Into(std::string& lines) {
    lines_ = &lines;
    count_ = 0;
  }
  uint64_t count() const { return count_; }
  // The first value is shown before the blocks: never here.
  void ShowOpeningLine(std::string_view) override {}
  void ShowNotStandardWarning() override {}
  void ShowProgress(std::string_view name, uint64_t number,
                    std::string_view file) override {
    format_.AppendLine(*lines_, name, number, file);
    ++count_;
  }

 private:
  const ProgressFormat& format_;
  std::string* lines_ = nullptr;
  uint64_t count_ = 0;
};

// How the merge's findings reach the display, decided once for the scan:
// by the merge itself, or through the pipeline's writer.
class MergeShowing {
 public:
  virtual ~MergeShowing() = default;
  /// Block k's turn begins.
  virtual void Begin(size_t k) = 0;
  /// Where the merge's own reading shows the uploads it files.
  virtual ScanDisplay& MergeReadingDisplay() = 0;
  /// Whether ShowNumbered shows the uploads itself (else the writer does).
  virtual bool ShowsNumbered() const = 0;
  /// The uploads of a block taken as its reader cut it, once numbered:
  /// shown now, or left for the writer.
  virtual void ShowNumbered(const UploadBlock& block) = 0;
  /// The merge's own lines of the block begun, for its hand-over.
  virtual uint64_t LeadCount() const = 0;
};

// Without a writer: the merge shows everything itself, as it goes.
class ShownByMerge final : public MergeShowing {
 public:
  explicit ShownByMerge(ScanDisplay& display) : display_(display) {}
  void Begin(size_t) override {}
  ScanDisplay& MergeReadingDisplay() override { return display_; }
  bool ShowsNumbered() const override { return true; }
  void ShowNumbered(const UploadBlock& block) override {
    ShowUploads(display_, block, items_);
  }
  uint64_t LeadCount() const override { return 0; }

 private:
  ScanDisplay& display_;
  std::vector<ProgressItem> items_;  // a block's uploads, for the display
};

// With a writer: the merge's own lines go into each block's lead, and the
// writer shows them and then the block's.
class ShownByWriter final : public MergeShowing {
 public:
  ShownByWriter(BlockPipeline& pipeline, const ProgressFormat& format)
      : pipeline_(pipeline), lines_(format) {}
  void Begin(size_t k) override { lines_.Into(pipeline_.LeadOf(k)); }
  ScanDisplay& MergeReadingDisplay() override { return lines_; }
  bool ShowsNumbered() const override { return false; }
  void ShowNumbered(const UploadBlock&) override {}
  uint64_t LeadCount() const override { return lines_.count(); }

 private:
  BlockPipeline& pipeline_;
  OwnLines lines_;
};

// The merge: the caller's thread, taking the blocks in log order. It keeps
// the true position and the scan's state; a block's turn is its own
// reading up to the block's start, where one is needed, and then the block
// as its reader cut it, or else its own reading through the block.
class Merge {
 public:
  Merge(ScanParts state, UploaderTable& table, ScanDisplay& display,
        BlockPipeline& pipeline, OwnReading& own,
        const ParallelScanOptions& options, uint64_t at)
      : state_(state),
        table_(table),
        pipeline_(pipeline),
        own_(own),
        options_(options),
        read_size_(options.read_size),
        at_(at),
        by_merge_(display),
        showing_(Showing(pipeline, display)) {}

  /// Every block in turn; false when the log ended among them. Throws
  /// RunError once everything before it is shown.
  bool Blocks() {
    for (size_t k = 0; k < pipeline_.count(); ++k) {
      UploadBlock& block = pipeline_.AwaitRead(k);
      showing_.Begin(k);
      TurnOutcome turned = TakeTurn(k, block);
      if (turned.error) Fail(k, block, turned);
      HandOver(k, turned);
      if (!turned.on) {
        pipeline_.Drain();
        return false;
      }
    }
    pipeline_.Drain();
    return true;
  }
  /// The true position: the field start the reading is at.
  uint64_t at() const { return at_; }

 private:
  /// How a block's turn went.
  struct TurnOutcome {
    bool on = true;         // the log goes on past the block
    bool numbered = false;  // the block's uploads (cut where it stopped) go on
    bool shown = false;     // the merge showed them itself
    std::exception_ptr error;  // what ended the turn, if anything
  };
  /// Block k's turn, which never throws: its error is in what it returns.
  TurnOutcome TakeTurn(size_t k, UploadBlock& block) {
    TurnOutcome turned;
    try {
      turned.on = TakeBlock(k, block, turned);
    } catch (...) {
      // Every failure, of whatever kind, is thrown again once what came
      // before it is shown: none may pass the blocks before it.
      turned.error = std::current_exception();
    }
    return turned;
  }
  /// The work of a turn, noting in `turned` what of the block is to be
  /// shown; false at the end of the log.
  bool TakeBlock(size_t k, UploadBlock& block, TurnOutcome& turned) {
    if (options_.stats) ++options_.stats->blocks;
    uint64_t end = pipeline_.end(k);
    if (at_ >= end) return true;  // a field ran over the whole block
    if (!MeetsAsAssumed(block, at_)) {
      // Up to the block's start, where the reader's block may be met; a
      // block without one, or met in another state, is read whole.
      size_t size = block.start ? 0 : read_size_;
      if (block.start && *block.start > at_ && !ReadOwn(*block.start, size))
        return false;
      if (!MeetsAsAssumed(block, at_)) return ReadItself(end, size);
    }
    own_.Drop();
    if (block.with_facts()) {
      // The days through the block, its calls and stamps in log order; with
      // a window, the uploads outside it are left out.
      std::vector<UploadFacts>* told =
          state_.scan.upload_notes ? &told_ : nullptr;
      ReplayDays(block, state_.scan.days, static_cast<uint64_t>(own_.line()),
                 day_of_, told);
      if (state_.settings.windowed())
        state_.CountUndated(
            KeepInWindow(block, day_of_, told, state_.settings));
    }
    turned.numbered = true;  // cut where it stopped, should it throw
    NumberUploads(state_, table_, block);
    if (block.with_facts()) NoteFacts(block);
    // Marked shown first, should showing them fail.
    turned.shown = showing_.ShowsNumbered();
    showing_.ShowNumbered(block);
    at_ = block.exit;
    if (block.error) {
      try {
        std::rethrow_exception(block.error);
      } catch (RunError& error) {
        error.set_offset(static_cast<int64_t>(block.error_offset));
        throw;
      }
    }
    return !block.ended;
  }
  /// Where the merge's own reading shows what it finds.
  ScanDisplay& OwnReadingDisplay() { return showing_.MergeReadingDisplay(); }
  /// The way the blocks are shown: through the writer when the pipeline
  /// has one.
  MergeShowing& Showing(BlockPipeline& pipeline, ScanDisplay& display) {
    if (!pipeline.writes()) return by_merge_;
    return by_writer_.emplace(pipeline, *display.progress_format());
  }
  /// The merge reads up to `end` itself, the block not taken as its
  /// reader cut it; false at the end of the log.
  bool ReadItself(uint64_t end, size_t size) {
    if (options_.stats) ++options_.stats->read_by_merge;
    return ReadOwn(end, size);
  }
  /// The merge's own reading from the true position to `limit`, which
  /// moves it; false at the end of the log.
  bool ReadOwn(uint64_t limit, size_t size) {
    OwnReading::Stop stop =
        own_.Read(at_, limit, state_, table_, OwnReadingDisplay(), size);
    at_ = stop.at;
    return stop.more;
  }
  /// The facts of the block's uploads, numbered: the notes of a listing;
  /// the line at its exit.
  void NoteFacts(const UploadBlock& block) {
    if (UploadNotes* notes = state_.scan.upload_notes) {
      for (size_t i = 0; i < block.uploads.size(); ++i) {
        UploadFacts facts = told_[i];
        if (!notes->with_lines) facts.line = 0;
        notes->notes.emplace_back(block.uploader[block.uploads[i].caller],
                                  facts);
      }
    }
    own_.Moved(own_.line() + static_cast<int64_t>(block.exit_line) - 1);
  }
  /// Block k, with the merge's own lines for it, goes on to be shown.
  void HandOver(size_t k, const TurnOutcome& turned) {
    pipeline_.HandOver(
        k, showing_.LeadCount(),
        turned.numbered ? BlockUploads::kNumbered : BlockUploads::kNotTaken);
  }
  /// The reader's block is taken where the true reading reaches its start
  /// in the state the reader assumed.
  bool MeetsAsAssumed(const UploadBlock& block, uint64_t at) const {
    return block.start && *block.start == at &&
           state_.scan.flags.start_stamp_taken == kBlockKnowsStartStamp &&
           state_.scan.flags.awaiting_caller_line == kBlockAwaitsCallerLine;
  }
  /// Block k's turn ended in its error: what came before it is shown
  /// first, and then the error is thrown. A failure to show that, which
  /// comes before it in the log, is the one thrown instead, as one thread
  /// would have met it first.
  [[noreturn]] void Fail(size_t k, UploadBlock& block,
                         const TurnOutcome& turned) {
    if (turned.numbered && !turned.shown && showing_.ShowsNumbered())
      showing_.ShowNumbered(block);
    HandOver(k, turned);
    pipeline_.Drain();
    std::rethrow_exception(turned.error);
  }

  ScanParts state_;
  UploaderTable& table_;
  BlockPipeline& pipeline_;
  OwnReading& own_;
  const ParallelScanOptions& options_;
  size_t read_size_;
  uint64_t at_;
  // The days of the block's uploads, and for a listing their whole facts.
  std::vector<std::optional<int64_t>> day_of_;
  std::vector<UploadFacts> told_;
  // How the blocks are shown: one of the two, chosen once.
  ShownByMerge by_merge_;
  std::optional<ShownByWriter> by_writer_;
  MergeShowing& showing_;
};

// Where in the reading of the logs a log begins.
enum class LogBegins { kFirst, kOnward };

// ParallelScanLog, or ParallelScanLogOnward.
void ScanInParallel(ScanParts state, BlockSource& log, uint64_t size,
                    UploaderTable& table, ScanDisplay& display,
                    const ParallelScanOptions& options, LogBegins begins) {
  // The merge reads a few lines at a block's start, mostly: a small buffer.
  const size_t small = std::min<size_t>(options.read_size, 4096);
  OwnReading own(log, small, state.counts_lines());
  FieldReader& first = own.At(0, small);
  if (begins == LogBegins::kFirst) {
    NotingFieldStart(first,
                     [&] { ScanFirstValue(state, first, table, display); });
  } else if (state.reckons_days()) {
    bool more = true;
    NotingFieldStart(first, [&] {
      more = ScanOnwardFirstValue(state, first, table, display);
    });
    if (!more) return;
  }
  own.Follow();
  uint64_t at = first.offset();  // the true position

  // Without threads, or memory for them and their blocks: on alone.
  std::optional<BlockPipeline> pipeline;
  const ProgressFormat* format = display.progress_format();
  ParallelScanOptions blocks = options;
  if (state.reckons_days())
    blocks.facts =
        state.counts_lines() ? BlockFacts::kDaysAndLines : BlockFacts::kDays;
  size_t slots = 0;
  if (options.threads > 0) {
    uint64_t held =
        BlockPipeline::HeldEstimate(log, size, blocks, format != nullptr);
    // Blocks whose uploads would hold more than their bytes (a log of
    // little but uploads) are cut in four, so that those in flight hold a
    // quarter.
    if (held > uint64_t{options.block_size} &&
        options.block_size >= 4 * kStartWindow) {
      blocks.block_size = options.block_size / 4;
      held /= 4;
    }
    slots = BlockPipeline::Affordable(blocks, held);
  }
  if (slots >= 3) {
    try {
      pipeline.emplace(log, size, blocks, slots, format, display);
    } catch (const std::system_error&) {
      // No thread could be started.
    } catch (const std::bad_alloc&) {
      // No memory for the slots.
    }
  }
  if (pipeline) {
    // The merge's thread files every upload: the table's memory is made
    // ready on another while the readers read.
    struct Ahead {
      explicit Ahead(UploaderTable& table) : table(table) {
        table.MakeChunksAhead(true);
      }
      ~Ahead() { table.MakeChunksAhead(false); }
      UploaderTable& table;
    } ahead(table);
    Merge merge(state, table, display, *pipeline, own, options, at);
    if (!merge.Blocks()) return;
    at = merge.at();
  }
  // Past the last block (a log that grew), or alone: field by field.
  own.Read(at, UINT64_MAX, state, table, display, options.read_size);
}

}  // namespace

void ParallelScanLog(ScanParts state, BlockSource& log, uint64_t size,
                     UploaderTable& table, ScanDisplay& display,
                     const ParallelScanOptions& options) {
  ScanInParallel(state, log, size, table, display, options, LogBegins::kFirst);
}

void ParallelScanLogOnward(ScanParts state, BlockSource& log, uint64_t size,
                           UploaderTable& table, ScanDisplay& display,
                           const ParallelScanOptions& options) {
  ScanInParallel(state, log, size, table, display, options, LogBegins::kOnward);
}

}  // namespace quillbox
