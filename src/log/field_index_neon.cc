// The field index sixteen bytes at a time with NEON: on every arm64
// processor, and on 32-bit ARM (armhf) where the processor has it (built
// with -mfpu=neon there, see CMakeLists.txt, and called only then).
#include "log/field_index.h"

#if defined(__aarch64__) || defined(__arm__)
#include <arm_neon.h>
#include <sys/auxv.h>

#include "log/field_index_kernel.h"

namespace quillbox {
namespace {

struct VectorNeon {
  using Type = uint8x16_t;
  static constexpr size_t kWidth = 16;
  static Type Load(const char* at) {
    return vld1q_u8(reinterpret_cast<const uint8_t*>(at));
  }
  static Type Broadcast(char c) { return vdupq_n_u8(static_cast<uint8_t>(c)); }
  static Type Equal(Type v, char c) { return vceqq_u8(v, Broadcast(c)); }
  static Type Same(Type a, Type b) { return vceqq_u8(a, b); }
  static Type Or(Type a, Type b) { return vorrq_u8(a, b); }
  static Type And(Type a, Type b) { return vandq_u8(a, b); }
  static Type AndNot(Type a, Type b) { return vbicq_u8(a, b); }
  static Type Zero() { return vdupq_n_u8(0); }
  /// One bit per lane (each 00h or FFh), the lowest lane first: each lane
  /// keeps its own bit, and three pairwise sums gather each half's eight.
  static uint64_t Bits(Type v) {
    static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                         1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t own = vandq_u8(v, vld1q_u8(kBit));
    uint8x8_t sums = vpadd_u8(vget_low_u8(own), vget_high_u8(own));
    sums = vpadd_u8(sums, sums);
    sums = vpadd_u8(sums, sums);
    return vget_lane_u8(sums, 0) | uint64_t{vget_lane_u8(sums, 1)} << 8;
  }
#if defined(__aarch64__)
  // One table lookup by the low nibble (a lane of 80h or more looks up
  // past the table, which gives 0), one compare.
  static Type Rare(Type v) {
    const Type table = vld1q_u8(kRareByLowNibble.data());
    return vceqq_u8(vqtbl1q_u8(table, vandq_u8(v, vdupq_n_u8(0x8F))), v);
  }
#else
  // 32-bit ARM has no lookup of sixteen lanes: the rare bytes compared one
  // by one.
  static Type Rare(Type v) {
    return Or(Or(Equal(v, kRareBytes[0]), Equal(v, kRareBytes[1])),
              Equal(v, kRareBytes[2]));
  }
#endif
};

}  // namespace

bool HaveNeon() {
#if defined(__aarch64__)
  return true;
#else
  constexpr unsigned long kHwcapNeon = 1 << 12;  // HWCAP_NEON of 32-bit ARM
  return (getauxval(AT_HWCAP) & kHwcapNeon) != 0;
#endif
}

size_t IndexWordsNeon(const char* bytes, size_t len, Markers markers,
                      const IndexMaps& maps) {
  return IndexWordsFor<VectorNeon>(bytes, len, markers, maps);
}

}  // namespace quillbox
#endif
