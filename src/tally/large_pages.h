// Memory for the uploader table's large arrays, where a lookup lands at
// random: its index and its arena. A block of 2 MiB or more is asked of the
// system on large pages where it gives them (transparent huge pages on
// madvise), so that a lookup among a million callers does not also miss the
// address cache; anything smaller, or a system without them, is ordinary
// memory.
#ifndef QUILLBOX_TALLY_LARGE_PAGES_H_
#define QUILLBOX_TALLY_LARGE_PAGES_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quillbox {

inline constexpr size_t kLargePage = size_t{2} << 20;

/// `bytes` of memory, on large pages from kLargePage up. Throws
/// std::bad_alloc.
inline void* AllocateLarge(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
  madvise(block, rounded, MADV_HUGEPAGE);  // a hint: refused, it is ordinary
  return block;
}

/// Gives back what AllocateLarge gave for the same `bytes`.
inline void FreeLarge(void* block, size_t bytes) {
  if (bytes < kLargePage)
    ::operator delete(block);
  else
    std::free(block);
}

/// An allocator for std::vector on AllocateLarge.
template <typename T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) { FreeLarge(p, n * sizeof(T)); }
  bool operator==(const LargePageAllocator&) const = default;
};

}  // namespace quillbox

#endif  // QUILLBOX_TALLY_LARGE_PAGES_H_
