#include "base/upload_notes.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

// Every time of a day, written either way, comes back from its packing
// and from a note that keeps it beside a day, a node and a line.
TEST(UploadNotesTest, EveryTimeOfADayComesBack) {
  for (int32_t seconds = 0; seconds < 86400; ++seconds)
    for (bool written : {false, true}) {
      const ClockTime time{seconds, written};
      ASSERT_EQ(PackedTime(time).get(), time);
      ASSERT_EQ(PackedTime::FromBits(PackedTime(time).bits()).get(), time);
      const UploadNote note(7, {20807, time, 0, (uint64_t{1} << 40) + 3});
      ASSERT_EQ(note.time(), time);
      ASSERT_EQ(note.day(), 20807);
      ASSERT_EQ(note.node(), 0);
      ASSERT_EQ(note.line(), (uint64_t{1} << 40) + 3);
    }
  EXPECT_FALSE(PackedTime().get());
  EXPECT_FALSE(PackedTime(std::nullopt).get());
  const UploadNote none(1, UploadFacts{});
  EXPECT_FALSE(none.time() || none.day() || none.node());
  EXPECT_EQ(none.line(), 0u);
}

}  // namespace
}  // namespace quillbox
