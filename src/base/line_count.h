// Counts the lines of a log's bytes, given them in order, for a diagnostic
// and a listing's lines. A line ends at an LF, alone or after a CR, or at a
// CR that no LF follows: the lines so far are one more than the LFs and the
// CRs, less the CR LF pairs. A CR as the last byte given ends its line
// whatever follows it.
#ifndef QUILLBOX_BASE_LINE_COUNT_H_
#define QUILLBOX_BASE_LINE_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillbox {

class LineCount {
 public:
  /// Counting from the start of the line `first` (1: the log's start).
  explicit LineCount(int64_t first = 1)
      : lfs_(static_cast<uint64_t>(first - 1)) {}
  void Count(const char* at, size_t count) {
    if (count == 0) return;
    if (last_was_cr_ && at[0] == '\n') ++pairs_;
    uint64_t lfs = 0, crs = 0, pairs = 0;
    size_t i = 0;
    // Whole chunks of 128 bytes, then of 16 (each with the byte after it,
    // for a pair): loops of a fixed count without branches, which the
    // compilers make vector loops even at -O2; then the rest byte by byte.
    for (; i + 129 <= count; i += 128) Chunk<128>(at + i, lfs, crs, pairs);
    for (; i + 17 <= count; i += 16) Chunk<16>(at + i, lfs, crs, pairs);
    for (; i + 1 < count; ++i) {
      bool cr = at[i] == '\r';
      lfs += at[i] == '\n';
      crs += cr;
      pairs += cr & (at[i + 1] == '\n');
    }
    lfs_ += lfs + (at[count - 1] == '\n');
    crs_ += crs + (at[count - 1] == '\r');
    pairs_ += pairs;
    last_was_cr_ = at[count - 1] == '\r';
  }
  /// The line the next byte is on.
  int64_t line() const {
    return static_cast<int64_t>(1 + lfs_ + crs_ - pairs_);
  }

 private:
  template <size_t kBytes>
  static void Chunk(const char* chunk, uint64_t& lfs, uint64_t& crs,
                    uint64_t& pairs) {
    // Sums of 16 bits: g++ 12 at -O3 miscompiles this loop with 8-bit ones.
    uint16_t l = 0, c = 0, p = 0;
    for (size_t j = 0; j < kBytes; ++j) {
      uint16_t cr = chunk[j] == '\r';
      l += chunk[j] == '\n';
      c += cr;
      p += cr & (chunk[j + 1] == '\n');
    }
    lfs += l;
    crs += c;
    pairs += p;
  }
  uint64_t lfs_, crs_ = 0, pairs_ = 0;
  bool last_was_cr_ = false;
};

/// The length of the start of `bytes` that ends with a line end no later
/// byte can change, for a log still being written: the last CR LF, or a CR
/// that a byte other than LF follows (that byte too, so that a reader of
/// the start knows the line ended, unless it is a comma, which would end a
/// field of its own). 0 where no line has ended yet.
inline size_t WholeLinesLength(std::string_view bytes) {
  for (size_t at = bytes.size(); at-- > 0;) {
    if (bytes[at] == '\n' && at > 0 && bytes[at - 1] == '\r') return at + 1;
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] != '\n')
      return bytes[at + 1] == ',' ? at + 1 : at + 2;
  }
  return 0;
}

}  // namespace quillbox

#endif  // QUILLBOX_BASE_LINE_COUNT_H_
