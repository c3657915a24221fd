// The loop of SkipPlainFields, written once for any vector width. `V` gives
// Load, Broadcast, Equal (to a byte), Same (lane by lane), Or, And, Zero and
// Bits (one bit per lane).
// Included only by the files that instantiate it.
#ifndef QUILLBOX_LOG_PLAIN_FIELDS_KERNEL_H_
#define QUILLBOX_LOG_PLAIN_FIELDS_KERNEL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "log/plain_fields.h"

namespace quillbox {

// N is the number of markers, fixed so that the marker screen unrolls.
template <class V, size_t N>
inline size_t PlainFieldsKernel(const char* b, size_t from, size_t len,
                                Markers markers) {
  constexpr size_t kWidth = V::kWidth;
  constexpr size_t kLongestSkipped = 32000;  // well below the field limit
  size_t longest = 0;
  constexpr size_t kRoom = N > 0 ? N : 1;
  typename V::Type first[kRoom], last[kRoom];
  size_t last_offset[kRoom];
  for (size_t k = 0; k < N; ++k) {
    longest = std::max(longest, markers[k].size());
    first[k] = V::Broadcast(markers[k].front());
    last[k] = V::Broadcast(markers[k].back());
    last_offset[k] = markers[k].size() - 1;
  }
  // Bytes kept after the last vector: the longest marker's tail, and at
  // least one, so that the byte after a CR can always be looked at.
  const size_t margin = std::max<size_t>(longest, 1);
  size_t last_separator = SIZE_MAX;
  uint64_t cr_before = 0;  // the previous vector ended with a CR
  for (size_t i = from; i + kWidth + margin <= len; i += kWidth) {
    auto v = V::Load(b + i);
    auto cr_bytes = V::Equal(v, '\r');
    uint64_t cr = V::Bits(cr_bytes);
    uint64_t separators = V::Bits(V::Or(cr_bytes, V::Equal(v, ',')));
    uint64_t lone_lf = V::Bits(V::Equal(v, '\n')) & ~((cr << 1) | cr_before);
    cr_before = cr >> (kWidth - 1);
    auto maybe =
        V::Or(V::Or(V::Equal(v, '"'), V::Equal(v, '\0')), V::Equal(v, 0x1A));
    uint64_t stops = lone_lf | V::Bits(maybe);
    // Markers: screened by their first and last byte, then compared whole.
    auto candidates = V::Zero();
    for (size_t k = 0; k < N; ++k)
      candidates =
          V::Or(candidates,
                V::And(V::Same(v, first[k]),
                       V::Same(V::Load(b + i + last_offset[k]), last[k])));
    for (uint64_t bits = V::Bits(candidates); bits != 0; bits &= bits - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctzll(bits));
      for (std::string_view marker : markers)
        if (std::memcmp(b + at, marker.data(), marker.size()) == 0)
          stops |= bits & (0 - bits);
    }
    if (stops != 0) separators &= (stops & (0 - stops)) - 1;
    if (separators != 0)
      last_separator =
          i + 63 - static_cast<size_t>(__builtin_clzll(separators));
    size_t field_start = last_separator == SIZE_MAX ? from : last_separator + 1;
    if (stops != 0 || i + kWidth - field_start > kLongestSkipped) break;
  }
  if (last_separator == SIZE_MAX) return from;
  size_t next = last_separator + 1;  // below len: the loop kept a margin
  if (b[last_separator] == '\r' && b[next] == '\n') ++next;
  return next;
}

template <class V>
inline size_t PlainFieldsFor(const char* b, size_t from, size_t len,
                             Markers markers) {
  switch (markers.size()) {
    case 0:
      return PlainFieldsKernel<V, 0>(b, from, len, markers);
    case 1:
      return PlainFieldsKernel<V, 1>(b, from, len, markers);
    case 2:
      return PlainFieldsKernel<V, 2>(b, from, len, markers);
    case 3:
      return PlainFieldsKernel<V, 3>(b, from, len, markers);
    default:
      return from;  // more markers than anyone asks for: nothing skipped
  }
}

}  // namespace quillbox

#endif  // QUILLBOX_LOG_PLAIN_FIELDS_KERNEL_H_
