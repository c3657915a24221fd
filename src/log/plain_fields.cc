/*
 * Gives the PlainFieldsFor loop its sixteen-byte vector operations and picks the loop to run. On
 * x86-64 a call goes to the AVX2 loop or the sixteen-byte one, both under the same contract;
 * elsewhere it returns `from` at once.
 */
#include "log/plain_fields.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include "log/plain_fields_kernel.h"
#endif

namespace quillbox {

#if defined(__x86_64__)
namespace {

struct Vector16 {
  using Type = __m128i;
  static constexpr size_t kWidth = 16;
  static Type Load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static Type Equal(Type v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
  }
  static Type Broadcast(char c) { return _mm_set1_epi8(c); }
  static Type Same(Type a, Type b) { return _mm_cmpeq_epi8(a, b); }
  static Type Or(Type a, Type b) { return _mm_or_si128(a, b); }
  static Type And(Type a, Type b) { return _mm_and_si128(a, b); }
  static Type Zero() { return _mm_setzero_si128(); }
  // Lane k becomes bit k and the bits above 15 stay zero: a comma three bytes in gives 8, which
  // the loop turns back into i + 63 - 60 = i + 3.
  static uint64_t Bits(Type v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
  }
};

}  // namespace

size_t SkipPlainFields16(const char* bytes, size_t from, size_t len,
                         Markers markers) {
  return PlainFieldsFor<Vector16>(bytes, from, len, markers);
}

size_t SkipPlainFields(const char* bytes, size_t from, size_t len,
                       Markers markers) {
  // Asked once, at the first call, then kept for later ones.
  static const bool kHasAvx2 = __builtin_cpu_supports("avx2");
  return kHasAvx2 ? SkipPlainFields32(bytes, from, len, markers)
                  : SkipPlainFields16(bytes, from, len, markers);
}
#else
// Elsewhere nothing is skipped: the field reader reads every field.
size_t SkipPlainFields(const char*, size_t from, size_t, Markers) {
  return from;
}
#endif

}  // namespace quillbox
