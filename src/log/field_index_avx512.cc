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
  static Mask AndNot(Mask a, Mask b) { return a & ~b; }
  static Mask Zero() { return 0; }
  static uint64_t Bits(Mask m) { return m; }
  // One shuffle by the low nibble (in each 16-byte quarter), one compare.
  static Mask Rare(Type v) {
    static constexpr std::array<uint8_t, 64> kTable = [] {
      std::array<uint8_t, 64> table{};
      for (size_t i = 0; i < table.size(); ++i)
        table[i] = kRareByLowNibble[i & 15];
      return table;
    }();
    return _mm512_cmpeq_epi8_mask(
        _mm512_shuffle_epi8(_mm512_loadu_si512(kTable.data()), v), v);
  }
};

}  // namespace

size_t IndexWords64(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps) {
  return IndexWordsFor<Vector64>(bytes, len, markers, maps);
}

}  // namespace quillbox
#endif
