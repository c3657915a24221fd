// The parallel scan where memory or the log itself misbehaves: a worker
// whose allocations fail, a log that grows while it is read, logs whose
// lines end in CR alone or LF alone. The outcome is always the one-thread
// scan's, and the work is where it should be.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "base/errors.h"
#include "failing_new.h"
#include "log/block_pipeline.h"
#include "log/field_reader.h"
#include "log/parallel_scan.h"
#include "log/recording_display.h"
#include "log/scan_outcome.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

using testing::allocations_left;
using testing::on_test_thread;

// What a scan leaves that anyone sees, as one text: the display's calls,
// then ScanLeft's.
template <typename Scan>
std::string Seen(Scan scan) {
  RecordingDisplay display;
  std::string left = ScanOutcome(scan, display);
  std::string seen;
  for (const std::string& line : display.shown) seen += line + "\n";
  return seen + left;
}

std::string OneThread(const std::string& log) {
  return Seen([&](RunState& state, UploaderTable& table, ScanDisplay& display) {
    StringSource source(log);
    FieldReader reader(source);
    ScanLog(ScanParts(state), reader, table, display);
  });
}

// Counts the bytes read by threads other than the test's, and those read
// past `counted_from`.
class CountingBlocks : public StringBlocks {
 public:
  CountingBlocks(std::string data, uint64_t counted_from = 0)
      : StringBlocks(std::move(data)), counted_from_(counted_from) {}
  size_t ReadAt(char* into, size_t room, uint64_t offset) override {
    size_t n = StringBlocks::ReadAt(into, room, offset);
    uint64_t end = offset + n;
    uint64_t past = end > counted_from_
                        ? end - std::max<uint64_t>(offset, counted_from_)
                        : 0;
    (on_main() ? main_ : workers_) += past;
    return n;
  }
  uint64_t main_bytes() const { return main_; }
  uint64_t worker_bytes() const { return workers_; }
  void set_main(std::thread::id id) { main_id_ = id; }

 private:
  bool on_main() const { return std::this_thread::get_id() == main_id_; }
  uint64_t counted_from_;
  std::thread::id main_id_ = std::this_thread::get_id();
  std::atomic<uint64_t> main_{0}, workers_{0};
};

std::string Parallel(BlockSource& blocks, uint64_t size, unsigned threads,
                     size_t block_size, ParallelScanStats* stats = nullptr) {
  return Seen([&](RunState& state, UploaderTable& table, ScanDisplay& display) {
    ParallelScanOptions options;
    options.threads = threads;
    options.block_size = block_size;
    options.read_size = 64;
    options.stats = stats;
    ParallelScanLog(ScanParts(state), blocks, size, table, display, options);
  });
}

std::string Log(const std::string& line_end, int calls) {
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<" + line_end;
  for (int i = 0; i < calls; ++i)
    log += "*** CALLER # " + std::to_string(i) + " ***" + line_end + "Caller " +
           std::to_string(i % 7) + " called at 1" + line_end +
           "     Uploaded F" + std::to_string(i) + ".ZIP at 2" + line_end;
  return log + "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<" +
         line_end;
}

#if QUILLBOX_FAILING_NEW
TEST(ParallelScanMemoryTest, AWorkerOutOfMemoryHandsBackNothing) {
  on_test_thread = true;
  std::string log = Log("\r\n", 60);
  std::string want = OneThread(log);
  // Every allocation of the workers, in turn, is the one that fails.
  for (long n = 0; n < 400; ++n) {
    StringBlocks blocks(log);
    allocations_left = n;
    std::string got = Parallel(blocks, blocks.size(), 3, 200);
    allocations_left = -1;
    ASSERT_EQ(got, want) << "allocation " << n;
  }
}

#endif

TEST(ParallelScanMemoryTest, WhatALogGainsIsReadInBoundedSteps) {
  std::string log = Log("\r\n", 200);
  std::string grown = log + Log("\r\n", 20000).substr(62);  // ~ 1 MB more
  CountingBlocks blocks(grown, log.size());
  // Opened at the first size; the rest came while it was read.
  std::string got = Parallel(blocks, log.size(), 4, 512);
  EXPECT_EQ(got, OneThread(grown));
  // The workers read past the old end only to finish the field there.
  EXPECT_LT(blocks.worker_bytes(), 4096u);
}

TEST(ParallelScanMemoryTest, LogsWithLinesEndingInCrAloneAreReadAhead) {
  std::string log = Log("\r", 3000);
  CountingBlocks blocks(log);
  EXPECT_EQ(Parallel(blocks, log.size(), 4, 4096), OneThread(log));
  // The merge reads a little at each block's start; the workers the rest.
  EXPECT_LT(blocks.main_bytes(), log.size() / 4);
}

TEST(ParallelScanMemoryTest, LogsWithoutBlockStartsAreTheMergesAlone) {
  // Lines that end in a comma and an LF read as fields of their own, but
  // hold no CR: no block has a start, and the merge reads every block, with
  // the fast path of every reading; a worker only looks for each start.
  std::string log = Log(",\n", 3000);
  for (size_t block : {4096u, 40000u}) {
    CountingBlocks blocks(log);
    ParallelScanStats stats;
    std::string got = Parallel(blocks, log.size(), 4, block, &stats);
    EXPECT_EQ(got, OneThread(log));
    EXPECT_NE(got.find("|F2999.ZIP"), std::string::npos);  // read to the end
    EXPECT_GT(stats.blocks, 3u);
    EXPECT_EQ(stats.read_by_merge, stats.blocks);
    EXPECT_GE(blocks.main_bytes(), log.size());
  }
}

TEST(ParallelScanMemoryTest, ADenseLogHasFewerBlocksInFlight) {
  // A log of nothing but uploads holds far more in each block than one of
  // calls with a few: fewer of its blocks are in flight, however many
  // threads read, and its slots cost about what the other's do.
  std::string sparse, dense;
  for (int i = 0; sparse.size() < 200000; ++i) {
    sparse +=
        "Read 43 messages in Conference 3 (General Chat), replied to 4\r\n";
    if (i % 40 == 0) sparse += "     Uploaded F1.ZIP at 1\r\n";
  }
  while (dense.size() < sparse.size()) dense += "Uploaded F1.ZIP at 1\r\n";
  ParallelScanOptions options;
  options.threads = 8;
  StringBlocks sparse_log(sparse), dense_log(dense);
  uint64_t light = BlockPipeline::HeldEstimate(sparse_log, sparse.size(),
                                               options, /*lines=*/true);
  uint64_t heavy = BlockPipeline::HeldEstimate(dense_log, dense.size(), options,
                                               /*lines=*/true);
  EXPECT_GT(heavy, 4 * light);
  EXPECT_GT(heavy, options.block_size);  // more than the block's own bytes
  size_t many = BlockPipeline::Affordable(options, light);
  size_t few = BlockPipeline::Affordable(options, heavy);
  // The sparse log's uploads cost it no slot: as many as a log without any.
  EXPECT_EQ(many, BlockPipeline::Affordable(options, 0));
  EXPECT_LT(few, many);
  EXPECT_GE(few, 3u);
}

TEST(ParallelScanMemoryTest, ADenseLogIsCutIntoSmallerBlocks) {
  // Blocks of a log of uploads would hold more than their bytes: they are
  // a quarter of the size, and the scan is the one-thread scan still.
  std::string dense =
      "This callers log was started 12-20-2026 00:00:01 . <<<\r\n";
  std::string sparse = dense;
  for (int i = 0; dense.size() < (size_t{2} << 20); ++i)
    dense += "Uploaded F" + std::to_string(i) + ".ZIP at 1\r\n";
  for (int i = 0; sparse.size() < (size_t{2} << 20); ++i) {
    sparse += "Read 43 messages in Conference 3 (General Chat), replied\r\n";
    if (i % 40 == 0)
      sparse += "     Uploaded F" + std::to_string(i) + ".ZIP at 1\r\n";
  }
  constexpr size_t kBlock = size_t{256} << 10;
  for (const std::string* log : {&dense, &sparse}) {
    StringBlocks blocks(*log);
    ParallelScanStats stats;
    std::string got =
        Seen([&](RunState& state, UploaderTable& table, ScanDisplay& display) {
          ParallelScanOptions options;
          options.threads = 4;
          options.block_size = kBlock;
          options.stats = &stats;
          ParallelScanLog(ScanParts(state), blocks, log->size(), table, display,
                          options);
        });
    EXPECT_EQ(got, OneThread(*log));
    // Blocks of the size asked for, or of a quarter of it; each ends at a
    // line's end, so one more may begin.
    const double whole = static_cast<double>(log->size()) / kBlock;
    EXPECT_NEAR(static_cast<double>(stats.blocks),
                log == &dense ? 4 * whole : whole, 1.5)
        << (log == &dense ? "dense" : "sparse");
  }
}

}  // namespace
}  // namespace quillbox
