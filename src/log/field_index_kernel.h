// The loop of FieldIndex::Build, written once for any vector width. `V`
// gives Load, Broadcast, Equal (to a byte), Same (lane by lane), Or, And,
// Zero and Bits (one bit per lane, the lowest lane first); Equal and Same
// may give a vector or a mask, as long as Or, And and Bits take it.
// Included only by the files that instantiate it.
#ifndef QUILLBOX_LOG_FIELD_INDEX_KERNEL_H_
#define QUILLBOX_LOG_FIELD_INDEX_KERNEL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/limits.h"
#include "log/field_index.h"

namespace quillbox {

/// A word without an end that follows this many words without one has its
/// first byte noted: the field it is in is left to the full rules. A field
/// longer than the limit spans more whole words than this, so it is never
/// passed over.
inline constexpr size_t kLongRunWords = 499;
static_assert((kMaxTextLength + 1) / 64 - 1 > kLongRunWords);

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

// N is the number of markers, fixed so that the marker screen unrolls.
template <class V, size_t N>
size_t KernelFor(const char* b, size_t len, Markers markers,
                 const IndexMaps& maps) {
  constexpr size_t kWidth = V::kWidth;
  constexpr size_t kRoom = N > 0 ? N : 1;
  // All in locals, so that the stores to the maps reload nothing.
  typename V::Type first[kRoom], last[kRoom];
  size_t last_offset[kRoom];
  std::string_view marker[kRoom];
  uint64_t* marks[kRoom];
  size_t reach = 0;  // how far past a byte its markers' last bytes lie
  for (size_t m = 0; m < N; ++m) {
    marker[m] = markers[m];
    first[m] = V::Broadcast(marker[m].front());
    last[m] = V::Broadcast(marker[m].back());
    last_offset[m] = marker[m].size() - 1;
    marks[m] = maps.marks[m];
    reach = std::max(reach, last_offset[m]);
  }
  uint64_t* const ends = maps.ends;
  uint64_t* const notes = maps.notes;
  uint64_t* const notable = maps.notable;
  uint64_t cr_before = 0;  // the previous word ended with a CR
  size_t run = 0;          // words without an end before this one
  size_t w = 0;
  for (; w * 64 + 64 + reach <= len; ++w) {
    const char* word = b + w * 64;
    uint64_t cr = 0, end = 0, lf = 0, note = 0, candidates[kRoom] = {};
    for (size_t k = 0; k < 64; k += kWidth) {
      auto v = V::Load(word + k);
      auto cr_bytes = V::Equal(v, '\r');
      cr |= V::Bits(cr_bytes) << k;
      end |= V::Bits(V::Or(cr_bytes, V::Equal(v, ','))) << k;
      lf |= V::Bits(V::Equal(v, '\n')) << k;
      note |= V::Bits(V::Or(V::Or(V::Equal(v, '"'), V::Equal(v, '\0')),
                            V::Equal(v, 0x1A)))
              << k;
      // Markers: screened by their first and last byte, then compared whole.
      for (size_t m = 0; m < N; ++m)
        candidates[m] |=
            V::Bits(
                V::And(V::Same(v, first[m]),
                       V::Same(V::Load(word + k + last_offset[m]), last[m])))
            << k;
    }
    note |= lf & ~((cr << 1) | cr_before);
    cr_before = cr >> 63;
    if (end != 0) {
      run = 0;
    } else if (++run > kLongRunWords) {
      note |= 1;
    }
    uint64_t any = 0;
    for (size_t m = 0; m < N; ++m) {
      marks[m][w] = candidates[m];
      any |= candidates[m];
    }
    ends[w] = end;
    notes[w] = note;
    notable[w] = note | any;
  }
  // The candidates compared whole, apart from the loop above: a call there
  // would cost it the vectors it keeps in registers.
  for (size_t v = 0; v < w; ++v) {
    if ((notable[v] & ~notes[v]) == 0) continue;
    const char* word = b + v * 64;
    uint64_t any = 0;
    for (size_t m = 0; m < N; ++m) {
      uint64_t found = 0;
      for (uint64_t bits = marks[m][v]; bits != 0; bits &= bits - 1)
        if (MarkerAt(word + __builtin_ctzll(bits), marker[m]))
          found |= bits & (0 - bits);
      marks[m][v] = found;
      any |= found;
    }
    notable[v] = notes[v] | any;
  }
  return w;
}

template <class V>
size_t IndexWordsFor(const char* b, size_t len, Markers markers,
                     const IndexMaps& maps) {
  static_assert(IndexMaps::kMostMarkers == 3);
  switch (markers.size()) {
    case 0:
      return KernelFor<V, 0>(b, len, markers, maps);
    case 1:
      return KernelFor<V, 1>(b, len, markers, maps);
    case 2:
      return KernelFor<V, 2>(b, len, markers, maps);
    case 3:
      return KernelFor<V, 3>(b, len, markers, maps);
    default:
      return 0;  // more markers than are indexed: all byte by byte
  }
}

}  // namespace quillbox

#endif  // QUILLBOX_LOG_FIELD_INDEX_KERNEL_H_
