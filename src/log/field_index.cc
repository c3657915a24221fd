/*
 * Fills the bit maps of a FieldIndex, one bit per byte of the buffer, and chooses the vector
 * kernel that does most of it. Build makes room, lets the kernel fill whole words from the front,
 * finishes the rest byte by byte, then adds the notes for a last CR and for long runs without an
 * end. The chosen kernel is one atomic shared by every index in the process. Queries read the
 * caller's bytes and markers, which Build does not copy, so both must outlive them.
 */
#include "log/field_index.h"

#include <atomic>
#include <cstring>

#include "log/field_index_kernel.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace quillbox {
namespace {

constexpr uint64_t kOne = 1;

#if defined(__x86_64__)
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
  // The intrinsic inverts its first operand, so the two are swapped to give a without the bits of
  // b.
  static Type AndNot(Type a, Type b) { return _mm_andnot_si128(b, a); }
  static Type Zero() { return _mm_setzero_si128(); }
  static uint64_t Bits(Type v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
  }
  // SSE2 has no byte shuffle: the rare bytes compared one by one.
  static Type Rare(Type v) {
    return Or(Or(Equal(v, kRareBytes[0]), Equal(v, kRareBytes[1])),
              Equal(v, kRareBytes[2]));
  }
};
#endif

// The kernel every Build takes; the widest unless a test chose another.
std::atomic<IndexKernel>& Chosen() {
  static std::atomic<IndexKernel> chosen{IndexKernelsHere().back()};
  return chosen;
}

size_t IndexWords(const char* b, size_t len, Markers markers,
                  const IndexMaps& maps) {
  IndexWordsFn fill = WordsOf(Chosen().load(std::memory_order_relaxed));
  return fill ? fill(b, len, markers, maps) : 0;  // else byte by byte
}

}  // namespace

#if defined(__x86_64__)
size_t IndexWords16(const char* bytes, size_t len, Markers markers,
                    const IndexMaps& maps) {
  return IndexWordsFor<Vector16>(bytes, len, markers, maps);
}
#endif

std::vector<IndexKernel> IndexKernelsHere() {
  std::vector<IndexKernel> kernels = {IndexKernel::kPlain};
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the constructors that would
  kernels.push_back(IndexKernel::kSse2);
  if (__builtin_cpu_supports("avx2")) kernels.push_back(IndexKernel::kAvx2);
  if (__builtin_cpu_supports("avx512bw"))
    kernels.push_back(IndexKernel::kAvx512);
#elif defined(__aarch64__) || defined(__arm__)
  if (HaveNeon()) kernels.push_back(IndexKernel::kNeon);
#endif
  return kernels;
}

std::string_view NameOf(IndexKernel kernel) {
  switch (kernel) {
    case IndexKernel::kPlain:
      return "plain";
    case IndexKernel::kSse2:
      return "sse2";
    case IndexKernel::kAvx2:
      return "avx2";
    case IndexKernel::kAvx512:
      return "avx512";
    case IndexKernel::kNeon:
      return "neon";
  }
  return "";
}

bool UseIndexKernel(std::string_view name) {
  // Only kernels this processor can run are searched, so the name of one it lacks is refused
  // instead of being stored for Build to call.
  for (IndexKernel kernel : IndexKernelsHere()) {
    if (NameOf(kernel) == name) {
      Chosen().store(kernel, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

IndexWordsFn WordsOf(IndexKernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case IndexKernel::kAvx512:
      return IndexWords64;
    case IndexKernel::kAvx2:
      return IndexWords32;
    case IndexKernel::kSse2:
      return IndexWords16;
#elif defined(__aarch64__) || defined(__arm__)
    case IndexKernel::kNeon:
      return IndexWordsNeon;
#endif
    default:
      return nullptr;
  }
}

IndexKernel ChosenIndexKernel() {
  return Chosen().load(std::memory_order_relaxed);
}

void FieldIndex::Reserve(size_t len) {
  if (capacity_ >= len) return;
  // Rounded up to whole words: for len 100, words is 2 and the allocation 6 words, with ends at 0,
  // notes at 2 and marks at 4. The old maps are dropped, not copied.
  size_t words = (len + 63) / 64;
  words_.reset(new uint64_t[MapBytes(len) / sizeof(uint64_t)]);
  uint64_t* at = words_.get();
  maps_.ends = at;
  maps_.notes = at + words;
  maps_.marks = at + 2 * words;
  capacity_ = len;
}

void FieldIndex::Build(const char* b, size_t len, Markers markers) {
  // Zero until the maps are complete, so that a Reserve that throws leaves an index of size 0.
  len_ = 0;
  Reserve(len);
  size_t words = (len + 63) / 64;
  markers_ = markers;
  bytes_ = b;
  bool indexed = markers.size() <= IndexMaps::kMostMarkers;
  size_t done = indexed ? IndexWords(b, len, markers, maps_) : 0;
  size_t marked = marked_ = indexed ? markers.size() : 0;
  // Fresh memory is uninitialised and reused maps hold an earlier buffer's bits, while the loop
  // below only sets bits.
  for (size_t w = done; w < words; ++w)
    maps_.ends[w] = maps_.notes[w] = maps_.marks[w] = 0;
  for (size_t i = done * 64; i < len; ++i) {
    char c = b[i];
    uint64_t bit = kOne << (i & 63);
    size_t w = i >> 6;
    if (c == ',' || c == '\r') maps_.ends[w] |= bit;
    if (!indexed || IsRare(c) || (c == '\n' && (i == 0 || b[i - 1] != '\r')))
      maps_.notes[w] |= bit;
    for (size_t m = 0; m < marked; ++m)
      if (ScreenedAt(b + i, len - i, markers[m])) maps_.marks[w] |= bit;
  }
  if (len > 0 && b[len - 1] == '\r') Note(len - 1, true);
  // The words past the kernel's go on with its count of words without an
  // end.
  for (size_t w = done; w < words; ++w) {
    // Counts back from word w over words without an end; run <= w stops it at the buffer's first
    // word, before w - run would wrap. Every further word of a long run is noted too, so a walk
    // that starts late in it still meets a note.
    size_t run = 0;
    while (run <= kLongRunWords && run <= w && maps_.ends[w - run] == 0) ++run;
    if (run > kLongRunWords) Note(w * 64, false);
  }
  len_ = len;
}

void FieldIndex::Note(size_t at, bool no_end) {
  uint64_t bit = kOne << (at & 63);
  // LastEnd reads only the ends, so a note alone would not keep it from returning this byte.
  if (no_end) maps_.ends[at >> 6] &= ~bit;
  maps_.notes[at >> 6] |= bit;
}

unsigned FieldIndex::MarkersAt(size_t at) const {
  unsigned found = 0;
  // Several markers can begin at one byte, as when one is a prefix of another: markers 0 and 2
  // give 5.
  for (size_t m = 0; m < marked_; ++m)
    if (BeginsAt(at, m)) found |= 1u << m;
  return found;
}

}  // namespace quillbox
