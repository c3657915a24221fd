/*
 * Replaces global new and delete with malloc and free, sending both forms of new through one
 * countdown check.
 */
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace quillbox::testing {

std::atomic<long> allocations_left{-1};
thread_local bool on_test_thread = false;

}  // namespace quillbox::testing

#if QUILLBOX_FAILING_NEW
namespace {

void* Allocate(size_t size) {
  using quillbox::testing::allocations_left;
  // With 2 left, two allocations pass; the third throws and leaves -1, which switches the
  // countdown off.
  if (!quillbox::testing::on_test_thread && allocations_left.load() >= 0 &&
      allocations_left.fetch_sub(1) <= 0)
    throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhaustion here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif
