// How many threads the scan may use, from QUILLBOX_THREADS and the CPUs this
// process may run on. A knob's value is taken only when it is all digits
// and in range; anything else is refused with a warning, never guessed at.
#ifndef QUILLBOX_HOST_CPUS_H_
#define QUILLBOX_HOST_CPUS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/shown.h"

namespace quillbox {

/// The threads to use, and the warning line (no newline) for a refused
/// QUILLBOX_THREADS, empty when there is none.
struct ThreadChoice {
  unsigned threads = 1;
  std::string warning;
};

/// Pure: `value` is QUILLBOX_THREADS (null when unset) and `cpus` the CPUs
/// this process may run on. 1 to 256 is taken as it is; unset or empty
/// means `cpus`, at most 8, past which more threads stop paying; any other
/// value gives that default and a warning naming the value.
ThreadChoice ChooseThreads(const char* value, unsigned cpus);

/// ChooseThreads on the environment and this process's CPUs (so taskset
/// and container limits count).
ThreadChoice ScanThreads();

/// Pure: `text` as a whole number when it is 1 to 19 digits, nothing more.
std::optional<unsigned long long> ParseCount(std::string_view text);

/// Before the scan's reader threads start: small stacks (they need little)
/// and one malloc arena for all threads, so that a reader costs little
/// address space and a limit on it (ulimit -v) that one thread fits in
/// does not fail with several.
void PrepareReaderThreads();

/// What the reader threads and their blocks may take: an eighth of what
/// this process has left under its limits, the address space (ulimit -v)
/// and the data segment (ulimit -d), the smaller; no bound without either.
/// The rest stays for the table and the report.
uint64_t ReaderMemory();

/// Gives the memory freed since the scan began (the blocks, the readers'
/// buffers) back to the system, so that what the listing's writing takes
/// comes on top of the table alone.
void GiveBackFreedMemory();

/// For tests only: QUILLBOX_TEST_BLOCK_SIZE (bytes, 16 to 2^40), which also
/// makes the scan parallel on a log of any size; 0 when unset or refused.
size_t TestBlockSize();

/// For tests only: QUILLBOX_TEST_INDEX_KERNEL, the name of the field
/// index's kernel every scan is to take ("plain", "sse2", "neon", ...);
/// empty when unset.
std::string TestIndexKernel();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_CPUS_H_
