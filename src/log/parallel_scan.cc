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
#include "log/scanner.h"
#include "log/upload_block.h"

namespace quillbox {
namespace {

// The merge's own reading from a true field start, field by field.
class OwnReading {
 public:
  OwnReading(BlockSource& log, size_t read_size)
      : log_(log), read_size_(read_size) {}

  /// The reader at `at`, with a buffer of `size`.
  FieldReader& At(uint64_t at, size_t size) {
    if (!reading_ || reading_->reader.offset() != at || reading_->size != size)
      reading_ = std::make_unique<Reading>(log_, at, size);
    return reading_->reader;
  }
  /// Reads and examines fields from `at` while `more` says so of the
  /// position, with a buffer of `size` (the small one by default); false at
  /// the end of the log. `field_start` gets the field of an error.
  template <typename More>
  bool Read(uint64_t at, More more, RunState& state, UploaderTable& table,
            ScanDisplay& display, uint64_t& field_start, size_t size = 0) {
    FieldReader& reader = At(at, size ? size : read_size_);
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

constexpr auto kToTheEnd = [](uint64_t) { return true; };

}  // namespace

void ParallelScanLog(RunState& state, BlockSource& log, uint64_t size,
                     UploaderTable& table, ScanDisplay& display,
                     const ParallelScanOptions& options,
                     uint64_t& field_start) {
  // The merge reads a few lines at a block's start, mostly: a small buffer.
  OwnReading own(log, std::min<size_t>(options.read_size, 4096));
  FieldReader& first = own.At(0, std::min<size_t>(options.read_size, 4096));
  try {
    ScanFirstValue(state, first, table, display);
  } catch (...) {
    field_start = first.field_start();
    throw;
  }
  uint64_t at = first.offset();  // the true position

  // Without threads, or memory for them and their blocks: on alone.
  std::optional<BlockPipeline> started;
  if (options.threads > 0 && BlockPipeline::Affordable(options) >= 3) {
    try {
      started.emplace(log, size, options, display.progress_format(), display);
    } catch (const std::system_error&) {
      // No thread could be started.
    } catch (const std::bad_alloc&) {
      // No memory for the slots.
    }
  }
  if (!started) {
    own.Read(at, kToTheEnd, state, table, display, field_start,
             options.read_size);
    return;
  }
  BlockPipeline& pipeline = *started;
  std::optional<OwnLines> lines;
  if (pipeline.writes()) lines.emplace(*display.progress_format());
  ScanDisplay& shown = lines ? static_cast<ScanDisplay&>(*lines) : display;
  std::vector<ProgressItem> items;  // a block's uploads, for the display

  for (size_t k = 0; k < pipeline.count(); ++k) {
    UploadBlock& block = pipeline.Take(k);
    if (lines) lines->Into(pipeline.LeadOf(k));
    // The reader's block is taken where the true reading reaches its start
    // in the state the reader assumed.
    auto meets = [&](uint64_t position) {
      return block.start && *block.start == position &&
             state.start_stamp_taken && !state.awaiting_caller_line;
    };
    bool numbered = false, shown_here = false, handed = false;
    // The block's last turn: what it showed goes out before anything after.
    auto hand_over = [&] {
      handed = true;
      pipeline.HandOver(k, lines ? lines->count() : 0, numbered);
      pipeline.Drain();
    };
    try {
      if (at >= pipeline.end(k)) {  // a field ran over the whole block
        pipeline.HandOver(k, 0, false);
        continue;
      }
      if (!meets(at)) {
        // Up to the block's start; a block without one is read whole.
        size_t buffer = block.start ? 0 : options.read_size;
        bool more = own.Read(
            at,
            [&](uint64_t position) {
              at = position;
              return position < pipeline.end(k) && !meets(position);
            },
            state, table, shown, field_start, buffer);
        if (!more) {
          hand_over();
          return;
        }
      }
      if (meets(at)) {
        own.Drop();
        numbered = true;  // cut where it stopped, should it throw
        NumberUploads(state, table, block);
        if (!lines) {
          shown_here = true;
          ShowUploads(display, block, items);
        }
        // The block is not the merge's once handed over.
        std::exception_ptr error = block.error;
        uint64_t error_offset = block.error_offset;
        bool ended = block.ended;
        at = block.exit;
        if (error || ended) {
          hand_over();
          if (!error) return;
          field_start = error_offset;
          std::rethrow_exception(error);
        }
      }
    } catch (...) {
      // The uploads before a failure in the table are shown; the scan's
      // own failure is the one told.
      try {
        if (!lines && numbered && !shown_here)
          ShowUploads(display, block, items);
        if (!handed) hand_over();
      } catch (...) {
      }
      throw;
    }
    pipeline.HandOver(k, lines ? lines->count() : 0, numbered);
  }
  pipeline.Drain();
  // Past the last block (a log that grew): field by field to the end.
  own.Read(at, kToTheEnd, state, table, display, field_start,
           options.read_size);
}

}  // namespace quillbox
