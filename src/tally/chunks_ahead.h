// Chunks of the uploader table's arena made ready ahead, on a thread of
// their own: each is taken from the system and its pages touched there, so
// that the thread that fills the table does not wait while the system
// clears fresh memory (on a table of a million callers, a fifth of that
// thread's time).
//
// Contract: PopReady never waits; it gives a chunk made ready, or null when
// none is (the caller makes its own). At most `depth` chunks are held ready
// beyond those taken. The thread starts with every signal blocked; when it
// cannot have memory it stops making chunks, and the caller's own
// allocation meets the failure as it would have.
#ifndef QUILLBOX_TALLY_CHUNKS_AHEAD_H_
#define QUILLBOX_TALLY_CHUNKS_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "tally/large_pages.h"

namespace quillbox {

class ChunksAhead {
 public:
  /// How the thread takes a chunk from the system: AllocateLarge, or a
  /// test's own way of it.
  using Allocate = void* (*)(size_t bytes);

  /// Starts the thread, for chunks of `bytes` (AllocateLarge's). Throws
  /// std::system_error or std::bad_alloc when no thread can be had.
  ChunksAhead(size_t bytes, size_t depth, Allocate allocate = &AllocateLarge);
  /// Stops the thread and frees the chunks it holds.
  ~ChunksAhead();
  ChunksAhead(const ChunksAhead&) = delete;
  ChunksAhead& operator=(const ChunksAhead&) = delete;

  /// A chunk made ready, now the caller's (freed with FreeLarge), or null.
  char* PopReady() EXCLUDES(mutex_);

 private:
  void Make(std::stop_token stop) EXCLUDES(mutex_);

  // Fixed at construction.
  const size_t bytes_, depth_;
  const Allocate allocate_;

  Mutex mutex_;
  std::condition_variable_any wanted_;  // the thread waits for room here
  std::vector<char*> ready_ GUARDED_BY(mutex_);
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace quillbox

#endif  // QUILLBOX_TALLY_CHUNKS_AHEAD_H_
