// Built with AVX-512BW enabled (see CMakeLists.txt); called only where the
// processor has it. Comparisons give masks, one bit per byte, directly.
#include "log/field_index.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "log/field_index_kernel.h"

namespace quillbox {
namespace {

struct Vector64 {
  using Type = __m512i;
  using Mask = __mmask64;
  static constexpr size_t kWidth = 64;
  static Type Load(const char* at) { return _mm512_loadu_si512(at); }
  static Mask Equal(Type v, char c) {
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
  }
  static Type Broadcast(char c) { return _mm512_set1_epi8(c); }
  static Mask Same(Type a, Type b) { return _mm512_cmpeq_epi8_mask(a, b); }
  static Mask Or(Mask a, Mask b) { return a | b; }
  static Mask And(Mask a, Mask b) { return a & b; }
  static Mask Zero() { return 0; }
  static uint64_t Bits(Mask m) { return m; }
};

}  // namespace

size_t IndexWords64(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps) {
  return IndexWordsFor<Vector64>(bytes, len, markers, maps);
}

}  // namespace quillbox
#endif
