#include "host/cpus.h"

#include <sched.h>

#include <cstdlib>
#include <string>

namespace quillbox {
namespace {

// A whole number from the environment, or 0.
size_t FromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' ? static_cast<size_t>(value) : 0;
}

}  // namespace

unsigned ScanThreads() {
  constexpr unsigned kMostThatPay = 8;
  size_t asked = FromEnvironment("QUILLBOX_THREADS");
  if (asked >= 1 && asked <= 256) return static_cast<unsigned>(asked);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  unsigned count = static_cast<unsigned>(CPU_COUNT(&cpus));
  return count < 1 ? 1 : count > kMostThatPay ? kMostThatPay : count;
}

size_t TestBlockSize() {
  size_t size = FromEnvironment("QUILLBOX_TEST_BLOCK_SIZE");
  return size >= 16 ? size : 0;
}

}  // namespace quillbox
