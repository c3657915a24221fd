#include "tally/chunks_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <semaphore>
#include <string>

#include "tally/large_pages.h"
#include "tally/uploader_table.h"

namespace quillbox {
namespace {

// The maker's allocations held at a gate: each says it has begun, and goes
// on when let through (or always, once the gate is open).
std::counting_semaphore<64> begun{0}, let_through{0};
std::atomic<bool> gate_open{false};
void* GatedAllocation(size_t bytes) {
  begun.release();
  if (!gate_open) let_through.acquire();
  return AllocateLarge(bytes);
}

TEST(ChunksAheadTest, GivesChunksMadeReadyAndNeverWaits) {
  gate_open = false;
  while (begun.try_acquire()) {
  }
  while (let_through.try_acquire()) {
  }
  ChunksAhead ahead(kLargePage, 2, &GatedAllocation);
  // Opened before the maker is stopped, whatever fails: else it would wait
  // at the gate for ever.
  struct Opening {
    ~Opening() {
      gate_open = true;
      let_through.release(8);
    }
  } opening;
  begun.acquire();  // the first chunk is being made
  // None is ready, and the one being made is not waited for (else this
  // would never return: it is held until after).
  EXPECT_EQ(ahead.PopReady(), nullptr);
  let_through.release();
  begun.acquire();  // the second is begun: the first is ready
  char* chunk = ahead.PopReady();
  ASSERT_NE(chunk, nullptr);
  std::memset(chunk, 'x', kLargePage);  // the whole chunk is the caller's
  FreeLarge(chunk, kLargePage);
  EXPECT_EQ(ahead.PopReady(), nullptr);  // the second still being made
  // What it still holds is freed with it (the sanitizer build checks).
}

TEST(ChunksAheadTest, ALargeTableIsTheSameWithChunksMadeAhead) {
  // Past the size at which chunks are made ahead (16 MiB of names).
  UploaderTable plain, ahead;
  ahead.MakeChunksAhead(true);
  std::string name(100, 'n');
  for (int i = 0; i < 200000; ++i) {
    name.replace(0, 8, std::to_string(10000000 + i));
    plain.Record(name, "F" + std::to_string(i));
    ahead.Record(name, "F" + std::to_string(i));
    if (i % 7 == 0) {
      plain.Record("again", name);
      ahead.Record("again", name);
    }
  }
  ahead.MakeChunksAhead(false);
  ASSERT_EQ(ahead.size(), plain.size());
  for (size_t uploader = 0; uploader < plain.size(); uploader += 997) {
    ASSERT_EQ(ahead.name(uploader), plain.name(uploader));
    ASSERT_EQ(ahead.count(uploader), plain.count(uploader));
  }
  std::string a, b;
  ahead.ForEachFile(1, [&](std::string_view f) { a += f; });
  plain.ForEachFile(1, [&](std::string_view f) { b += f; });
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace quillbox
