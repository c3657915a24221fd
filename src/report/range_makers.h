// Ranges of a listing made into bytes by threads ahead of the writing, and
// written in order by the caller's thread: the report's sections and the
// listing's uploaders both. A ring of pieces bounds the bytes in flight. A
// range's stages: 1, made (by a maker, or failed: then the caller makes
// it), 2, written (the caller's).
//
// Contract: AwaitMade(k) for k = 0, 1, ... in order, each followed by Done(k),
// gives the bytes make(k, sink) gives, whatever the threads do; a maker
// that fails hands back nothing, and the caller's thread makes that range.
#ifndef QUILLBOX_REPORT_RANGE_MAKERS_H_
#define QUILLBOX_REPORT_RANGE_MAKERS_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/limits.h"
#include "base/ordered_ring.h"
#include "base/signals_blocked.h"
#include "base/sink.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// The most threads that make ranges, whatever the readers' count.
inline constexpr unsigned kMostRangeMakers = 16;

/// How many threads make `ranges` ranges of about `range_bytes` bytes
/// each: no more than `threads` (however many read the log), than there
/// are ranges, than `most` (what the ring's bytes in flight are worth),
/// nor than `memory` pays for, each taking its stack and two ranges in
/// flight.
constexpr unsigned RangeMakersFor(unsigned threads, size_t ranges,
                                  uint64_t most, uint64_t memory,
                                  uint64_t range_bytes) {
  const uint64_t cost = kWorkerStack + 2 * range_bytes;
  return static_cast<unsigned>(
      std::min<uint64_t>({threads, ranges, most, memory / cost}));
}

/// A part of an uploader's files, [from, to).
struct FileRun {
  size_t uploader;
  uint64_t from, to;
  UploaderTable::FilePlace place;  // that of the file numbered `from`
};

/// Where a range may end.
enum class RangeCut {
  kBetweenUploaders,  // after the uploader that brings it to its size
  kAtItsSize,         // at exactly its size, within an uploader if need be
};

/// Cuts the uploaders of `table`, in their order, into ranges of
/// `per_range` files: run(FileRun) for each part of an uploader's files in
/// a range, in order, and end() after each range's last part. An uploader
/// of more than `alone_over` files is a range of its own, one part.
template <typename Run, typename End>
void CutIntoRanges(const UploaderTable& table, uint64_t per_range, RangeCut cut,
                   uint64_t alone_over, Run run, End end) {
  uint64_t held = 0;  // files in the range being cut
  auto close = [&] {
    if (held > 0) end();
    held = 0;
  };
  for (size_t uploader = 0; uploader < table.size(); ++uploader) {
    const uint64_t count = table.count(uploader);
    UploaderTable::FilePlace place = table.FirstPlace(uploader);
    if (count > alone_over) {
      close();
      run(FileRun{uploader, 0, count, place});
      held = count;
      close();
      continue;
    }
    for (uint64_t from = 0; from < count;) {
      const uint64_t take = cut == RangeCut::kAtItsSize
                                ? std::min(count - from, per_range - held)
                                : count - from;
      run(FileRun{uploader, from, from + take, place});
      from += take;
      held += take;
      if (from < count)
        table.VisitFiles(uploader, place, from, [](std::string_view) {});
      if (held >= per_range) close();
    }
  }
  close();
}

class RangeMakers {
 public:
  /// make(k, into): the bytes of range k into `into` (empty at the call);
  /// it may run on any thread, and throw (no memory).
  using Make = std::function<void(size_t, StringSink&)>;

  /// `ranges` ranges, made by up to `threads` threads.
  RangeMakers(size_t ranges, unsigned threads, Make make)
      : make_(std::move(make)),
        ring_(size_t{2} * threads, ranges, 2),
        pieces_(ring_.slots()) {
    AllSignalsBlocked blocked;
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
      } catch (const std::system_error&) {  // no thread: fewer threads;
        break;                           // with none, the caller makes them all
      } catch (const std::bad_alloc&) {  // no memory for one: the same
        break;
      }
    }
  }
  ~RangeMakers() {
    for (std::jthread& thread : threads_) thread.request_stop();
  }

  /// The bytes of range k, made by a thread or, failing that, here; to be
  /// given back with Done before the next is asked for.
  const std::string& AwaitMade(size_t k) {
    Piece& piece = pieces_[k % pieces_.size()];
    if (!threads_.empty()) {
      ring_.Start(k, {2});
      if (piece.made) return piece.bytes.text();
    }
    // No thread made it: the caller's own.
    own_.Clear();
    make_(k, own_);
    return own_.text();
  }
  void Done(size_t k) {
    if (!threads_.empty()) ring_.Release(k);
  }

 private:
  struct Piece {
    bool made = false;
    StringSink bytes;
  };
  void Work(std::stop_token stop) {
    while (std::optional<OrderedRing::Claimed> claimed =
               ring_.Claim({1}, stop)) {
      size_t k = claimed->item;
      Piece& piece = pieces_[k % pieces_.size()];
      piece.made = true;
      try {
        piece.bytes.Clear();
        make_(k, piece.bytes);
      } catch (const std::bad_alloc&) {
        piece.made = false;  // no memory: the caller makes it
      }
      ring_.Finish(k, 1);
    }
  }

  Make make_;
  OrderedRing ring_;
  std::vector<Piece> pieces_;
  StringSink own_;
  std::vector<std::jthread> threads_;  // last: stopped and joined first
};

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_RANGE_MAKERS_H_
