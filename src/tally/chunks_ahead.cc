/*
 * Keeps up to depth_ chunks ready in ready_, which the making thread and the taker share under
 * mutex_. Make sleeps while it is full, and each chunk PopReady takes wakes it to make another.
 */
#include "tally/chunks_ahead.h"

#include <new>

#include "base/signals_blocked.h"
#include "tally/large_pages.h"

namespace quillbox {

ChunksAhead::ChunksAhead(size_t bytes, size_t depth, Allocate allocate)
    : bytes_(bytes), depth_(depth), allocate_(allocate) {
  {
    MutexLock lock(mutex_);
    // Room for all the chunks now, so that push_back on the thread never has to allocate.
    ready_.reserve(depth);
  }
  AllSignalsBlocked blocked;
  thread_ = std::jthread([this](std::stop_token stop) { Make(stop); });
}

ChunksAhead::~ChunksAhead() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  MutexLock lock(mutex_);
  for (char* chunk : ready_) FreeLarge(chunk, bytes_);
}

char* ChunksAhead::PopReady() {
  MutexLock lock(mutex_);
  if (ready_.empty()) return nullptr;
  char* chunk = ready_.back();
  ready_.pop_back();
  wanted_.notify_one();
  return chunk;
}

void ChunksAhead::Make(std::stop_token stop) {
  for (;;) {
    {
      // Held only for the wait: allocating and touching a chunk go on unlocked, so PopReady is not
      // held up by them.
      MutexLock lock(mutex_);
      wanted_.wait(lock, stop,
                   [&]() REQUIRES(mutex_) { return ready_.size() < depth_; });
      if (stop.stop_requested()) return;
    }
    char* chunk;
    try {
      chunk = static_cast<char*>(allocate_(bytes_));
    } catch (const std::bad_alloc&) {
      return;  // the table's own allocation meets the failure
    }
    // A write to every page: the system clears it now, on this thread.
    for (size_t at = 0; at < bytes_; at += 4096)
      static_cast<volatile char*>(chunk)[at] = 0;
    // Still below depth_ here, since no other thread adds chunks.
    MutexLock lock(mutex_);
    ready_.push_back(chunk);
  }
}

}  // namespace quillbox
