// A mutex that clang's thread-safety analysis (-Wthread-safety) knows, and
// the marks that say which data it guards and which functions must hold
// it. With another compiler the marks are nothing and Mutex is std::mutex.
//
// A member marked GUARDED_BY(mutex_) may be read or written only while
// mutex_ is held; a function marked REQUIRES(mutex_) is called only with it
// held (a lambda too: `[&]() REQUIRES(mutex_) { ... }`, for the predicate
// of a wait, which runs with the mutex held).
#ifndef QUILLBOX_BASE_MUTEX_H_
#define QUILLBOX_BASE_MUTEX_H_

#include <mutex>

#if defined(__clang__)
#define QUILLBOX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLBOX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUILLBOX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUILLBOX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUILLBOX_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) \
  QUILLBOX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUILLBOX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUILLBOX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUILLBOX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace quillbox {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

/// Holds a Mutex for its scope. A condition_variable_any may wait on it:
/// the wait lets the mutex go and takes it again before it returns.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For the waits alone.
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  Mutex& mutex_;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_MUTEX_H_
