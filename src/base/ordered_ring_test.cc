#include "base/ordered_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillbox {
namespace {

// Workers claim items for stage 1 and note them; the caller takes each in
// order for stage 2 and releases it. Every item is made once, in a slot of
// its own, and never more than a ring's length ahead of the caller.
TEST(OrderedRingTest, ItemsGoThroughTheirStagesInOrderWithinTheRing) {
  constexpr size_t kSlots = 3, kCount = 500;
  OrderedRing ring(kSlots, kCount, 2);
  std::vector<std::atomic<int>> made(kCount);
  std::atomic<size_t> released{0}, too_far{0};
  std::vector<std::jthread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&](std::stop_token stop) {
      while (auto claimed = ring.Claim({1}, stop)) {
        EXPECT_EQ(claimed->stage, 1);
        if (claimed->item >= released + kSlots) ++too_far;
        ++made[claimed->item];
        ring.Finish(claimed->item, 1);
      }
    });
  }
  for (size_t k = 0; k < kCount; ++k) {
    ASSERT_EQ(ring.Start(k, {2}), 2);
    ASSERT_EQ(made[k], 1) << k;
    released = k + 1;
    ring.Release(k);
  }
  ring.AwaitReleased(kCount);
  for (std::jthread& worker : workers) worker.join();  // nothing left: done
  EXPECT_EQ(too_far, 0u);
}

TEST(OrderedRingTest, AClaimTakesTheFirstStageThatHasAnItemAndPassesSkips) {
  OrderedRing ring(4, 4, 3);
  std::stop_source never;
  // Items 0 and 1 read; 0 merged and past stage 3 at once, 1 merged only.
  for (size_t k : {0, 1}) {
    ASSERT_EQ(ring.Claim({1}, never.get_token())->item, k);
    ring.Finish(k, 1);
    ASSERT_EQ(ring.Start(k, {2}), 2);
  }
  ring.Finish(0, 3);
  ring.Finish(1, 2);
  EXPECT_FALSE(ring.TryStart(2, 2));  // not read yet
  auto claimed = ring.Claim({3, 1}, never.get_token());
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->item, 1u);  // item 0 went past stage 3 unclaimed
  EXPECT_EQ(claimed->stage, 3);
  claimed = ring.Claim({3, 1}, never.get_token());
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->item, 2u);  // nothing more for stage 3: a read
  EXPECT_EQ(claimed->stage, 1);
  // The first of the stages asked for that the item may enter.
  EXPECT_EQ(ring.Start(0, {4, 3}), 4);
  EXPECT_FALSE(ring.TryStart(1, 4));  // in stage 3, a claimer's
}

TEST(OrderedRingTest, AFailureEndsEveryWaitAndAStopEndsAClaim) {
  OrderedRing ring(2, 10, 2);
  std::stop_source stop;
  std::jthread claimer([&] {
    // Items 0 and 1 fill the ring; item 2 waits for item 0's release.
    for (int i = 0; i < 2; ++i) ring.Finish(ring.Claim({1}, {})->item, 1);
    EXPECT_FALSE(ring.Claim({1}, stop.get_token()));
  });
  ASSERT_EQ(ring.Start(1, {2}), 2);
  stop.request_stop();
  claimer.join();
  std::jthread waiter([&] {
    EXPECT_THROW(ring.Start(5, {2}), std::runtime_error);
    EXPECT_THROW(ring.AwaitReleased(2), std::runtime_error);
  });
  ring.Fail(std::make_exception_ptr(std::runtime_error("writer")));
  waiter.join();
  EXPECT_FALSE(ring.Claim({1}, {}));
}

}  // namespace
}  // namespace quillbox
