// How many threads the scan may use.
#ifndef QUILLBOX_HOST_CPUS_H_
#define QUILLBOX_HOST_CPUS_H_

#include <cstddef>

namespace quillbox {

/// QUILLBOX_THREADS when it is set to 1 to 256; otherwise the CPUs this
/// process may run on (so taskset and container limits count), at most 8,
/// past which more threads stop paying.
unsigned ScanThreads();

/// For tests only: QUILLBOX_TEST_BLOCK_SIZE (bytes, 16 or more), which also
/// makes the scan parallel on a log of any size; 0 when unset.
size_t TestBlockSize();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_CPUS_H_
