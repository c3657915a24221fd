// The loop of FieldIndex::Build, written once for any vector width. `V`
// gives Load, Broadcast, Equal (to a byte), Same (lane by lane), Or, And,
// AndNot (the first without the second), Zero, Bits (one bit per lane, the
// lowest lane first) and Rare (the lanes that hold one of kRareBytes);
// Equal, Same and Rare may give a vector or a mask, as long as Or, And,
// AndNot and Bits take it. Included only by the files that instantiate it.
#ifndef QUILLBOX_LOG_FIELD_INDEX_KERNEL_H_
#define QUILLBOX_LOG_FIELD_INDEX_KERNEL_H_

#include <array>
#include <cstdint>
#include <iterator>

#include "base/limits.h"
#include "log/field_index.h"

namespace quillbox {

/// A word without an end that follows this many words without one has its
/// first byte noted: the field it is in is left to the full rules. A field
/// longer than the limit spans more whole words than this, so it is never
/// passed over.
inline constexpr size_t kLongRunWords = 499;
static_assert((kMaxTextLength + 1) / 64 - 1 > kLongRunWords);

/// For a byte shuffle by the low nibble: each rare byte at its low
/// nibble, and at every other place a byte of 80h or more, which no lane
/// below 80h equals (a shuffle gives 0 for a lane of 80h or more, which
/// equals no such lane either). A lane equals its lookup just where it
/// holds a rare byte.
inline constexpr std::array<uint8_t, 16> kRareByLowNibble = [] {
  std::array<uint8_t, 16> table{};
  table.fill(0xFF);
  for (char c : kRareBytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    table[byte & 15] = byte;
  }
  return table;
}();
static_assert(std::size(kRareBytes) == 3 &&
              (kRareBytes[0] & 15) != (kRareBytes[1] & 15) &&
              (kRareBytes[0] & 15) != (kRareBytes[2] & 15) &&
              (kRareBytes[1] & 15) != (kRareBytes[2] & 15) &&
              static_cast<uint8_t>(kRareBytes[0]) < 0x80 &&
              static_cast<uint8_t>(kRareBytes[1]) < 0x80 &&
              static_cast<uint8_t>(kRareBytes[2]) < 0x80);

/// Whether `marker` may begin at `at`, `left` bytes from the end: its
/// first two bytes are there (its one byte, for a marker of one).
inline bool ScreenedAt(const char* at, size_t left, std::string_view marker) {
  if (marker.size() == 1) return at[0] == marker[0];
  return left >= 2 && at[0] == marker[0] && at[1] == marker[1];
}

// N is the number of markers, fixed so that the marker screen unrolls.
template <class V, size_t N>
size_t KernelFor(const char* b, size_t len, Markers markers,
                 const IndexMaps& maps) {
  constexpr size_t kWidth = V::kWidth;
  constexpr size_t kRoom = N > 0 ? N : 1;
  // All in locals, so that the stores to the maps reload nothing.
  typename V::Type first[kRoom], second[kRoom];
  for (size_t m = 0; m < N; ++m) {
    first[m] = V::Broadcast(markers[m][0]);
    second[m] = V::Broadcast(markers[m][1]);
  }
  uint64_t* const ends = maps.ends;
  uint64_t* const notes = maps.notes;
  uint64_t* const marks = maps.marks;
  // Each lane looks at its byte and the one after it (the marker screen's
  // second byte; whether the next byte needs the full rules, an LF of them
  // where this byte is no CR): the loads reach one byte past the word. The
  // notes are found for the byte after each, one place late: a word's
  // last lane tells the next word's first byte, and the log's first byte
  // is told here (an LF there counts as one not after a CR).
  uint64_t carried = 0;  // the note of this word's first byte
  if (len > 64) carried = b[0] == '\n' || IsRare(b[0]);
  size_t run = 0;  // words without an end before this one
  size_t w = 0;
  for (; w * 64 + 65 <= len; ++w) {
    const char* word = b + w * 64;
    uint64_t end = 0, late = 0, candidates = 0;
    for (size_t k = 0; k < 64; k += kWidth) {
      auto v = V::Load(word + k);
      auto next = V::Load(word + k + 1);
      auto cr_bytes = V::Equal(v, '\r');
      end |= V::Bits(V::Or(cr_bytes, V::Equal(v, ','))) << k;
      late |= V::Bits(V::Or(V::Rare(next),
                            V::AndNot(V::Equal(next, '\n'), cr_bytes)))
              << k;
      // Markers: screened together by their first two bytes; a candidate
      // is compared whole where it is met (FieldIndex::MarkersAt).
      if constexpr (N > 0) {
        auto screen = [&](size_t m) {
          return V::And(V::Same(v, first[m]), V::Same(next, second[m]));
        };
        auto found = screen(0);
        for (size_t m = 1; m < N; ++m) found = V::Or(found, screen(m));
        candidates |= V::Bits(found) << k;
      }
    }
    uint64_t note = (late << 1) | carried;
    carried = late >> 63;
    if (end != 0) {
      run = 0;
    } else if (++run > kLongRunWords) {
      note |= 1;
    }
    ends[w] = end;
    notes[w] = note;
    marks[w] = candidates;
  }
  return w;
}

template <class V>
size_t IndexWordsFor(const char* b, size_t len, Markers markers,
                     const IndexMaps& maps) {
  static_assert(IndexMaps::kMostMarkers == 3);
  // A marker of one byte has no second to screen by: all byte by byte.
  for (std::string_view marker : markers)
    if (marker.size() < 2) return 0;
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
