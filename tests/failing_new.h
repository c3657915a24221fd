// For tests: the test binary's operator new, which can be made to fail on
// every thread but a test's own once a countdown runs out: a worker thread
// that runs out of memory. The sanitizers bring their own allocator, so
// the countdown is there in the plain build alone (QUILLBOX_FAILING_NEW).
#ifndef QUILLBOX_TESTS_FAILING_NEW_H_
#define QUILLBOX_TESTS_FAILING_NEW_H_

#include <atomic>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUILLBOX_FAILING_NEW 1
#endif

namespace quillbox::testing {

/// Allocations on other threads than those marked below fail once this
/// many more have been made; -1 (the start value): never.
extern std::atomic<long> allocations_left;
/// Set on a test's own thread: its allocations never fail.
extern thread_local bool on_test_thread;

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_FAILING_NEW_H_
