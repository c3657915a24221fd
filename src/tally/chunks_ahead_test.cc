#include "tally/chunks_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tally/large_pages.h"
#include "tally/uploader_table.h"

namespace quillbox {
namespace {

TEST(ChunksAheadTest, GivesChunksMadeReadyAndNeverWaits) {
  ChunksAhead ahead(kLargePage, 2);
  int taken = 0;
  for (int tries = 0; taken < 5 && tries < 5000; ++tries) {
    char* chunk = ahead.PopReady();  // null while none is ready: no wait
    if (chunk == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::memset(chunk, 'x', kLargePage);  // the whole chunk is the caller's
    FreeLarge(chunk, kLargePage);
    ++taken;
  }
  EXPECT_EQ(taken, 5);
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
