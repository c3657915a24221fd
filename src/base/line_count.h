// Counts the lines of a log's bytes, given them in order, for a diagnostic
// and a listing's lines. A line ends at an LF, alone or after a CR, or at a
// CR that no LF follows: the lines so far are one more than the LFs and the
// CRs, less the CR LF pairs. A CR as the last byte given ends its line
// whatever follows it.
#ifndef QUILLBOX_BASE_LINE_COUNT_H_
#define QUILLBOX_BASE_LINE_COUNT_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillbox {

class LineCount {
 public:
  /// Counting from the start of the line `first` (1: the log's start).
  explicit LineCount(int64_t first = 1)
      : lfs_(static_cast<uint64_t>(first - 1)) {}
  void Take(const char* at, size_t count) {
    if (count == 0) return;
    if (last_was_cr_ && at[0] == '\n') ++pairs_;
    lfs_ += static_cast<uint64_t>(std::count(at, at + count, '\n'));
    const char* end = at + count;
    for (auto* cr = static_cast<const char*>(std::memchr(at, '\r', count));
         cr != nullptr; cr = static_cast<const char*>(std::memchr(
                            cr + 1, '\r', static_cast<size_t>(end - cr - 1)))) {
      ++crs_;
      if (cr + 1 < end && cr[1] == '\n') ++pairs_;
    }
    last_was_cr_ = end[-1] == '\r';
  }
  /// The line the next byte is on.
  int64_t line() const {
    return static_cast<int64_t>(1 + lfs_ + crs_ - pairs_);
  }

 private:
  uint64_t lfs_, crs_ = 0, pairs_ = 0;
  bool last_was_cr_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_LINE_COUNT_H_
