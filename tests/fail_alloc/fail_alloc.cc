// A library to preload (LD_PRELOAD) into a run of quillbox that fails one
// allocation, or every one from some point on, as a machine out of memory
// does: malloc, calloc, realloc, the aligned allocations and anonymous mmap
// return null (MAP_FAILED) with ENOMEM.
//
//   QUILLBOX_FAIL_ALLOC=N    fails the Nth allocation of the process only;
//   QUILLBOX_FAIL_ALLOC=N+   fails the Nth and every one after it;
//   QUILLBOX_ALLOC_COUNT=F   at exit, writes how many allocations were made
//                            to the file F (for choosing the N to sweep).
//   QUILLBOX_TERM_AT_NAME=1  sends the process SIGTERM right after each
//                            rename or link that succeeds (the report put
//                            in place), as a stop request at that instant.
//
// Allocations are counted from the first one made after the library was
// loaded, in every thread, in the order they happen. It uses glibc's own
// entry points (__libc_malloc, ...) and the raw mmap system call, so that
// it needs no dlsym, which itself allocates.
// It defines the C library's own names: with 64-bit offsets asked for, the
// headers would rename mmap to mmap64, which it defines as well.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>

// glibc's own allocator, under the names it exports them by.
extern "C" {
void* __libc_malloc(size_t size);  // NOLINT(bugprone-reserved-identifier)
void* __libc_calloc(size_t count,  // NOLINT(bugprone-reserved-identifier)
                    size_t size);
void* __libc_realloc(void* old,  // NOLINT(bugprone-reserved-identifier)
                     size_t size);
void* __libc_memalign(size_t alignment,  // NOLINT(bugprone-reserved-identifier)
                      size_t size);
}

namespace {

std::atomic<uint64_t> made{0};
uint64_t fail_at = 0;  // 0: never
bool fail_after = false;
const char* count_file = nullptr;
bool term_at_name = false;

// Reads the settings before main, from the environment as it stands.
__attribute__((constructor)) void ReadSettings() {
  const char* at = getenv("QUILLBOX_FAIL_ALLOC");
  if (at != nullptr) {
    char* end = nullptr;
    fail_at = strtoull(at, &end, 10);
    fail_after = end != nullptr && *end == '+';
  }
  count_file = getenv("QUILLBOX_ALLOC_COUNT");
  term_at_name = getenv("QUILLBOX_TERM_AT_NAME") != nullptr;
}

// A name given: the signal, when asked for.
int Named(long result) {
  if (result < 0) {
    errno = static_cast<int>(-result);
    return -1;
  }
  if (term_at_name) kill(getpid(), SIGTERM);
  return 0;
}

__attribute__((destructor)) void WriteCount() {
  if (count_file == nullptr) return;
  int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int n = snprintf(text, sizeof text, "%llu\n",
                   static_cast<unsigned long long>(made.load()));
  if (n > 0 && write(fd, text, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

// Counts one allocation; true when it is to fail.
bool Fails() {
  uint64_t number = made.fetch_add(1, std::memory_order_relaxed) + 1;
  if (fail_at == 0) return false;
  if (number == fail_at || (fail_after && number > fail_at)) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Fails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return Fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
  if (old == nullptr || size > 0) {
    if (Fails()) return nullptr;
  }
  return __libc_realloc(old, size);
}

void* memalign(size_t alignment, size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** into, size_t alignment, size_t size) {
  if (Fails()) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *into = p;
  return 0;
}

// The kernel's call: mmap2, in pages of 4 KiB, where the system has it (32
// bits), else mmap.
static void* Map(void* address, size_t length, int protection, int flags,
                 int fd, off64_t offset) {
  if ((flags & MAP_ANONYMOUS) != 0 && Fails()) return MAP_FAILED;
#ifdef SYS_mmap2
  long got = syscall(SYS_mmap2, address, length, protection, flags, fd,
                     static_cast<long>(offset >> 12));
#else
  long got = syscall(SYS_mmap, address, length, protection, flags, fd, offset);
#endif
  if (got < 0 && got > -4096) {
    errno = static_cast<int>(-got);
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(got);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd,
           off_t offset) {
  return Map(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd,
             off64_t offset) {
  return Map(address, length, protection, flags, fd, offset);
}

int rename(const char* from, const char* to) {
  return Named(
      syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0) < 0 ? -errno : 0);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) {
  return Named(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags) < 0
                   ? -errno
                   : 0);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) {
  return Named(
      syscall(SYS_linkat, from_dir, from, to_dir, to, flags) < 0 ? -errno : 0);
}

}  // extern "C"
