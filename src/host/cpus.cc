/*
 * Settles what the scan's threads may use: their number, from the environment or the CPU affinity
 * mask, their default stack size and malloc arenas, and their share of the process's memory
 * limits. Numbers from the environment pass through ParseCount, which refuses signs, spaces and
 * suffixes. PrepareReaderThreads changes process-wide defaults, so it has to run before the
 * threads are created.
 */
#include "host/cpus.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/limits.h"

namespace quillbox {

std::optional<unsigned long long> ParseCount(std::string_view text) {
  // 19 digits stay below 10^19, which fits in 64 bits, so the loop can't overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

ThreadChoice ChooseThreads(const char* value, unsigned cpus) {
  constexpr unsigned kMostThatPay = 8;
  constexpr unsigned kMostAllowed = 256;
  ThreadChoice choice;
  choice.threads = cpus < 1 ? 1 : cpus > kMostThatPay ? kMostThatPay : cpus;
  if (value == nullptr || *value == '\0') return choice;
  std::optional<unsigned long long> asked = ParseCount(value);
  if (asked && *asked >= 1 && *asked <= kMostAllowed) {
    choice.threads = static_cast<unsigned>(*asked);
    return choice;
  }
  choice.warning = "quillbox: warning: QUILLBOX_THREADS=\"" +
                   ShownSetting(value) +
                   "\" is not a number from 1 to 256; using " +
                   std::to_string(choice.threads) + " threads";
  return choice;
}

ThreadChoice ScanThreads() {
  // Stays 1 if the affinity call fails, as it does where the kernel's mask is larger than
  // cpu_set_t.
  unsigned cpus = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    cpus = static_cast<unsigned>(CPU_COUNT(&set));
  return ChooseThreads(std::getenv("QUILLBOX_THREADS"), cpus);
}

void PrepareReaderThreads() {
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  // The new default holds for threads created later without attributes of their own; if the size
  // is refused, the old default stays.
  if (pthread_attr_setstacksize(&attributes, kWorkerStack) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

void GiveBackFreedMemory() { malloc_trim(0); }

namespace {

// What the limit on `resource` leaves, `used` bytes of it taken; no bound
// without one.
uint64_t LeftUnder(int resource, uint64_t used) {
  rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return UINT64_MAX;
  uint64_t cap = limit.rlim_cur;
  // A limit can be lowered below what is already in use, and the subtraction would then wrap
  // round.
  return used >= cap ? 0 : cap - used;
}

}  // namespace

uint64_t ReaderMemory() {
  // /proc/self/statm: the whole address space first (what ulimit -v
  // bounds), the data and stack sixth (what ulimit -d bounds), in pages.
  unsigned long long size = 0, data = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long skip = 0;
    // If fewer than six fields are read, both sizes count as 0, the same as when the file can't be
    // opened.
    if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &skip, &skip,
                    &skip, &skip, &data) != 6)
      size = data = 0;
    std::fclose(statm);
  }
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t left = std::min(LeftUnder(RLIMIT_AS, size * page),
                           LeftUnder(RLIMIT_DATA, data * page));
  // UINT64_MAX stands for no bound and is passed on undivided; 800 MiB left gives 100 MiB.
  return left == UINT64_MAX ? left : left / 8;
}

size_t TestBlockSize() {
  const char* text = std::getenv("QUILLBOX_TEST_BLOCK_SIZE");
  if (text == nullptr) return 0;
  std::optional<unsigned long long> size = ParseCount(text);
  if (!size || *size < 16 || *size > (1ull << 40)) return 0;
  return static_cast<size_t>(*size);
}

std::string TestIndexKernel() {
  const char* text = std::getenv("QUILLBOX_TEST_INDEX_KERNEL");
  // getenv gives null when the variable is unset, and a std::string can't be built from null.
  return text ? text : "";
}

}  // namespace quillbox
