// Built with AVX2 enabled (see CMakeLists.txt); called only where the
// processor has it.
#include "log/field_index.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "log/field_index_kernel.h"

namespace quillbox {
namespace {

struct Vector32 {
  using Type = __m256i;
  static constexpr size_t kWidth = 32;
  static Type Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static Type Equal(Type v, char c) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
  }
  static Type Broadcast(char c) { return _mm256_set1_epi8(c); }
  static Type Same(Type a, Type b) { return _mm256_cmpeq_epi8(a, b); }
  static Type Or(Type a, Type b) { return _mm256_or_si256(a, b); }
  static Type And(Type a, Type b) { return _mm256_and_si256(a, b); }
  static Type AndNot(Type a, Type b) { return _mm256_andnot_si256(b, a); }
  static Type Zero() { return _mm256_setzero_si256(); }
  static uint64_t Bits(Type v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  }
  // One shuffle by the low nibble (in each 16-byte half), one compare.
  static Type Rare(Type v) {
    const Type table = _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i*>(kRareByLowNibble.data())));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
  }
};

}  // namespace

size_t IndexWords32(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps) {
  return IndexWordsFor<Vector32>(bytes, len, markers, maps);
}

}  // namespace quillbox
#endif
