// OrderedRing: the states of a bounded ring of slots through which the items
// of a job, numbered 0, 1, 2..., pass in stages, each stage done by some
// thread. Item k lives in slot k % slots(); the slot holds item k + slots()
// once item k is released. The users keep the items' data themselves, in
// their own slots, and touch an item's data only while it is theirs: from
// the move that gives it to them to the move that hands it on.
//
// A slot's state: the item it holds, the stage the item is in or has
// finished (0: none yet), and whether a thread is in that stage. Its moves,
// each made by one thread, under one mutex:
//
//   | from                      | to                 | move              |
//   |---------------------------|--------------------|-------------------|
//   | holds k, after stage s-1  | k in stage s       | Claim, Start,     |
//   |   (s = 1: free for k)     |   (the caller's)   |   TryStart        |
//   | k in stage s              | k after stage t>=s | Finish(k, t)      |
//   | k in or after any stage   | holds k + slots(), | Release(k)        |
//   |                           |   free for it      |                   |
//
// Finish(k, t) with t > s passes the stages between (nothing to do there).
// A move lets at most one more item into a stage: it wakes one thread that
// claims, and the threads that wait for that slot's item (Start,
// AwaitReleased), if any. A wait ends with what it waits for, a stop
// request, or a Fail: after one, Start and AwaitReleased rethrow the error
// and Claim gives nothing.
//
// Contract: a thread moves an item only while it is in a stage the thread
// entered (Release: or after it); items enter a stage no earlier than the
// one before it is finished; items are released in order; every thread
// that claims asks for the same stages (so that any of them may take what a
// move lets in). Thread-safe throughout.
#ifndef QUILLBOX_BASE_ORDERED_RING_H_
#define QUILLBOX_BASE_ORDERED_RING_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/mutex.h"

namespace quillbox {

class OrderedRing {
 public:
  /// `slots` (at least 1) slots for `count` items, with stages 1 to
  /// `stages`. Throws std::bad_alloc.
  OrderedRing(size_t slots, size_t count, int stages)
      : slot_count_(slots),
        count_(count),
        slots_(slots),
        next_(static_cast<size_t>(stages) + 1, 0) {
    for (size_t i = 0; i < slots; ++i) slots_[i].item = i;
  }

  size_t slots() const { return slot_count_; }

  /// An item a Claim gave, and the stage it is now in.
  struct Claimed {
    size_t item;
    int stage;
  };
  /// For each of `stages` in turn, the lowest item not yet past it: when
  /// that item may enter it (after the stage before, no thread on it), it
  /// does, for the caller. Waits until one of them may; nothing on a stop
  /// request, after a Fail, or when no item is left for any of them. An
  /// item that went past a stage without a Claim is passed over.
  std::optional<Claimed> Claim(std::initializer_list<int> stages,
                               std::stop_token stop) {
    MutexLock lock(mutex_);
    std::optional<Claimed> claimed;
    claim_.wait(lock, stop, [&]() REQUIRES(mutex_) {
      if (error_) return true;
      bool any_left = false;
      for (int stage : stages) {
        size_t& next = next_[stage];
        while (next < count_ && Past(next, stage)) ++next;
        if (next >= count_) continue;
        any_left = true;
        if (MayEnter(next, stage)) {
          Enter(next, stage);
          claimed = Claimed{next++, stage};
          return true;
        }
      }
      return !any_left;
    });
    return claimed;
  }

  /// Waits until item k may enter one of `stages` (the first that it may)
  /// and enters it for the caller: that stage, or 0 on a stop request.
  /// Rethrows what a Fail was given.
  int Start(size_t k, std::initializer_list<int> stages,
            std::stop_token stop = {}) {
    MutexLock lock(mutex_);
    int entered = 0;
    Awaiting awaiting(SlotOf(k));
    start_.wait(lock, stop, [&]() REQUIRES(mutex_) {
      if (error_) return true;
      for (int stage : stages) {
        if (MayEnter(k, stage)) {
          entered = stage;
          return true;
        }
      }
      return false;
    });
    if (error_) std::rethrow_exception(error_);
    if (entered != 0) Enter(k, entered);
    return entered;
  }

  /// Enters item k into `stage` for the caller if it may now; false if not.
  bool TryStart(size_t k, int stage) {
    MutexLock lock(mutex_);
    if (!MayEnter(k, stage)) return false;
    Enter(k, stage);
    return true;
  }

  /// Item k, in a stage of the caller's, is after stage `stage` (that one
  /// or a later one).
  void Finish(size_t k, int stage) {
    MutexLock lock(mutex_);
    Slot& slot = SlotOf(k);
    slot.stage = stage;
    slot.busy = false;
    Moved(slot);
  }

  /// Item k is done with: its slot is free for item k + slots().
  void Release(size_t k) {
    MutexLock lock(mutex_);
    Slot& slot = SlotOf(k);
    slot.item = k + slot_count_;
    slot.stage = 0;
    slot.busy = false;
    Moved(slot);
  }

  /// Waits until every item below k is released. Rethrows what a Fail was
  /// given.
  void AwaitReleased(size_t k) {
    if (k == 0) return;
    MutexLock lock(mutex_);
    Awaiting awaiting(SlotOf(k - 1));
    // Items are released in order: the last one tells.
    start_.wait(lock, std::stop_token{}, [&]() REQUIRES(mutex_) {
      return error_ || SlotOf(k - 1).item > k - 1;
    });
    if (error_) std::rethrow_exception(error_);
  }

  /// A failure that ends the job: every wait from now on ends with it.
  void Fail(std::exception_ptr error) {
    MutexLock lock(mutex_);
    if (!error_) error_ = error;
    claim_.notify_all();
    start_.notify_all();
  }

 private:
  struct Slot {
    size_t item = 0;    // the item it holds
    int stage = 0;      // the stage the item is in or last finished
    bool busy = false;  // a thread is in that stage
    int awaited = 0;    // threads in Start or AwaitReleased for it
  };
  /// Counts a thread that waits for a slot's item, while it does.
  struct Awaiting {
    explicit Awaiting(Slot& slot) : slot(slot) { ++slot.awaited; }
    ~Awaiting() { --slot.awaited; }
    Slot& slot;
  };
  Slot& SlotOf(size_t k) REQUIRES(mutex_) { return slots_[k % slot_count_]; }
  bool MayEnter(size_t k, int stage) REQUIRES(mutex_) {
    const Slot& slot = SlotOf(k);
    return slot.item == k && slot.stage == stage - 1 && !slot.busy;
  }
  /// Item k is in `stage` or past it, or released long since.
  bool Past(size_t k, int stage) REQUIRES(mutex_) {
    const Slot& slot = SlotOf(k);
    return slot.item > k || (slot.item == k && slot.stage >= stage);
  }
  void Moved(const Slot& slot) REQUIRES(mutex_) {
    claim_.notify_one();
    if (slot.awaited > 0) start_.notify_all();
  }
  void Enter(size_t k, int stage) REQUIRES(mutex_) {
    Slot& slot = SlotOf(k);
    slot.stage = stage;
    slot.busy = true;
  }

  // Fixed at construction.
  const size_t slot_count_;
  const size_t count_;

  Mutex mutex_;
  std::condition_variable_any claim_;  // threads that Claim wait here
  std::condition_variable_any start_;  // those that Start or AwaitReleased
  std::vector<Slot> slots_ GUARDED_BY(mutex_);
  // By stage: Claim's lowest item not past it.
  std::vector<size_t> next_ GUARDED_BY(mutex_);
  std::exception_ptr error_ GUARDED_BY(mutex_);
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_ORDERED_RING_H_
