// Stage one of reading a buffer of the log: the bytes that matter, found a
// vector at a time and kept as bits, one per byte, so that the field reader
// walks from field to field without looking at the bytes between.
//
// Most of a callers log is fields the scan never looks at: in a stretch
// without quotes, NULs, Ctrl-Z and LFs other than the one after a CR, a
// field is simply the bytes between two commas or CRs, and its value holds
// a marker only where those bytes do. The index says, for each byte, whether
// it ends such a field (a comma or a CR), whether one of the markers may
// begin there (a candidate: its first two bytes are there), and whether the
// field it is in needs the full field rules:
//
//   - a double quote, a NUL, a Ctrl-Z, an LF not right after a CR (an LF at
//     the buffer's first byte counts as one: what came before is unknown);
//   - a CR as the buffer's last byte (whether an LF follows is unknown);
//   - a field that has run 499 words of 64 bytes without an end, about
//     32,000 bytes (the limit on a field is the full rules' to tell).
//
// A field that runs past the buffer's end has no end in it, so it is never
// passed over nor read from the index alone; a marker that would run past
// the end is therefore never needed, and a candidate there is none.
#ifndef QUILLBOX_LOG_FIELD_INDEX_H_
#define QUILLBOX_LOG_FIELD_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quillbox {

/// At most IndexMaps::kMostMarkers (with more, none is indexed and every
/// field is said to need the full rules), each 1 to 64 bytes without a comma,
/// CR, LF, quote or NUL.
using Markers = std::span<const std::string_view>;

/// The maps of an index, one word per 64 bytes each: the bytes that end a
/// field, those that need the full rules, and the candidates, where one of
/// the markers may begin: its first two bytes are there (which one begins,
/// if any, the bytes there tell: FieldIndex::MarkersAt).
struct IndexMaps {
  static constexpr size_t kMostMarkers = 3;
  uint64_t* ends;
  uint64_t* notes;
  uint64_t* marks;
};

/// The bytes that need the full rules wherever they are: a double quote,
/// a NUL, a Ctrl-Z (an LF not after a CR needs them too). Their low nibbles
/// differ, so that one table lookup by the low nibble tells them.
inline constexpr char kRareBytes[] = {'"', '\0', 0x1A};
inline constexpr bool IsRare(char c) {
  return c == kRareBytes[0] || c == kRareBytes[1] || c == kRareBytes[2];
}

/// Whether `marker` begins at `at`, whose bytes are all readable.
inline bool MarkerAt(const char* at, std::string_view marker) {
  if (marker.size() >= 8) {
    uint64_t head, want;
    std::memcpy(&head, at, 8);
    std::memcpy(&want, marker.data(), 8);
    return head == want &&
           (marker.size() == 8 ||
            std::memcmp(at + 8, marker.data() + 8, marker.size() - 8) == 0);
  }
  return std::memcmp(at, marker.data(), marker.size()) == 0;
}

class FieldIndex {
 public:
  /// Room for `len` bytes, so that Build up to that length never needs
  /// memory. Throws std::bad_alloc.
  void Reserve(size_t len);
  /// The memory the maps of `len` bytes take.
  static constexpr size_t MapBytes(size_t len) {
    return (len + 63) / 64 * 3 * sizeof(uint64_t);
  }
  /// Indexes bytes[0, len) for `markers`. Looks at no byte at or past
  /// `len`. Throws std::bad_alloc (and then indexes nothing).
  void Build(const char* bytes, size_t len, Markers markers);

  /// The bytes indexed.
  size_t size() const { return len_; }

  /// (A field start is never an LF: one there is a lone LF, which the
  /// index may not know as one, so the caller leaves it to the full rules.)
  /// From `from`, a field start: the first position at or after it, and
  /// below `to` (at most size()), of a byte that needs the full rules or
  /// of a candidate, where a marker may begin; `to` when there is none.
  size_t NextNotable(size_t from, size_t to) const;
  /// The last comma or CR in [from, to), or SIZE_MAX when there is none.
  size_t LastEnd(size_t from, size_t to) const;
  /// The comma or CR that ends the field starting at `from` when the field
  /// needs no more than that (no byte of it needs the full rules); SIZE_MAX
  /// when it does, or when its end is not in the buffer.
  size_t PlainEnd(size_t from) const;
  /// Bit k set where markers[k] begins somewhere in [from, to) (none
  /// with more markers than are indexed).
  unsigned MarkersIn(size_t from, size_t to) const;
  /// Bit k set where markers[k] begins at `at` (below size()), compared
  /// whole: where a candidate is one.
  unsigned MarkersAt(size_t at) const;
  /// Whether markers[m] begins at `at` (below size()).
  bool BeginsAt(size_t at, size_t m) const {
    return len_ - at >= markers_[m].size() &&
           MarkerAt(bytes_ + at, markers_[m]);
  }

  /// The markers indexed.
  Markers markers() const { return markers_; }
  /// The maps, for a walk that reads them word by word, and how many of
  /// the markers have one.
  const IndexMaps& maps() const { return maps_; }
  size_t marked() const { return marked_; }

 private:
  /// Bits of `word` (for bytes base..base+63) at or past `from`.
  static uint64_t From(uint64_t word, size_t base, size_t from) {
    return from <= base ? word : word & (~uint64_t{0} << (from - base));
  }
  /// Notes the byte at `at` for the full rules; `no_end`: it ends no field.
  void Note(size_t at, bool no_end);
  std::unique_ptr<uint64_t[]> words_;  // the maps, in one allocation
  size_t capacity_ = 0;                // bytes the maps have room for
  IndexMaps maps_{};
  const char* bytes_ = nullptr;  // those indexed, kept by the index's owner
  size_t len_ = 0;
  size_t marked_ = 0;  // the markers with maps
  Markers markers_;
};

// The queries, walked for every field: inline.

inline size_t FieldIndex::NextNotable(size_t from, size_t to) const {
  for (size_t w = from >> 6; w * 64 < to; ++w) {
    uint64_t bits =
        FieldIndex::From(maps_.notes[w] | maps_.marks[w], w * 64, from);
    if (bits != 0) {
      size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      return at < to ? at : to;
    }
  }
  return to;
}

inline size_t FieldIndex::LastEnd(size_t from, size_t to) const {
  if (to <= from) return SIZE_MAX;
  size_t w = (to - 1) >> 6;
  uint64_t bits = maps_.ends[w];
  size_t below = to - w * 64;  // 1..64
  if (below < 64) bits &= (uint64_t{1} << below) - 1;
  for (;;) {
    bits = FieldIndex::From(bits, w * 64, from);
    if (bits != 0)
      return w * 64 + 63 - static_cast<size_t>(__builtin_clzll(bits));
    if (w * 64 <= from) return SIZE_MAX;
    bits = maps_.ends[--w];
  }
}

inline size_t FieldIndex::PlainEnd(size_t from) const {
  // The first end or note from `from` on: the first word masked, the rest
  // whole.
  const size_t words = (len_ + 63) >> 6;
  size_t w = from >> 6;
  if (w >= words) return SIZE_MAX;
  uint64_t stop =
      (maps_.ends[w] | maps_.notes[w]) & (~uint64_t{0} << (from & 63));
  while (stop == 0) {
    if (++w >= words) return SIZE_MAX;
    stop = maps_.ends[w] | maps_.notes[w];
  }
  if (maps_.notes[w] & stop & (0 - stop)) return SIZE_MAX;
  size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(stop));
  return at < len_ ? at : SIZE_MAX;
}

inline unsigned FieldIndex::MarkersIn(size_t from, size_t to) const {
  unsigned found = 0;
  if (to <= from) return found;
  size_t first = from >> 6, last = (to - 1) >> 6;
  for (size_t w = first; w <= last; ++w) {
    uint64_t mask = ~uint64_t{0};
    if (w == first) mask <<= from & 63;
    if (w == last) mask &= ~uint64_t{0} >> (63 - ((to - 1) & 63));
    for (uint64_t bits = maps_.marks[w] & mask; bits != 0; bits &= bits - 1)
      found |= MarkersAt(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
  }
  return found;
}

// The kernels of Build, for the tests: they fill the maps' words for the
// whole words whose every load lies below `len`, and return how many words
// they filled; Build does the rest byte by byte, and notes a CR as the last
// byte and a long field. None is called with more than three markers.
// Each finds the markers by their first two bytes and compares only those
// candidates whole (with a marker of one byte, none fills a word).
/// On any x86-64 processor, sixteen bytes at a time...
size_t IndexWords16(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps);
/// ... thirty-two where AVX2 is present, sixty-four where AVX-512BW is
/// (never call one where it is not).
size_t IndexWords32(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps);
size_t IndexWords64(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps);
/// On ARM, sixteen bytes at a time with NEON: every arm64 processor has it,
/// a 32-bit one where HaveNeon says so (never call it where it does not).
size_t IndexWordsNeon(const char* bytes, size_t len, Markers markers,
                      const IndexMaps& maps);
bool HaveNeon();

/// The ways Build may fill the maps: byte by byte (the plain path) or with
/// one of the vector kernels. All give the same maps.
enum class IndexKernel { kPlain, kSse2, kAvx2, kAvx512, kNeon };
/// The kernels this processor can run: the plain path first, the one Build
/// takes unless told otherwise (the widest) last.
std::vector<IndexKernel> IndexKernelsHere();
/// "plain", "sse2", "avx2", "avx512", "neon".
std::string_view NameOf(IndexKernel kernel);
/// For tests, so that every kernel is run end to end on the machine: every
/// Build from now on, on any thread, takes the kernel named (one of
/// IndexKernelsHere's). False, and nothing changed, for any other name.
bool UseIndexKernel(std::string_view name);
/// The kernel Build takes now.
IndexKernel ChosenIndexKernel();
/// A kernel's fill of the maps' whole words (IndexWords16 and the like,
/// for this processor's kernels only); null for the plain path, and for a
/// kernel of another processor.
using IndexWordsFn = size_t (*)(const char*, size_t, Markers, const IndexMaps&);
IndexWordsFn WordsOf(IndexKernel kernel);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_FIELD_INDEX_H_
