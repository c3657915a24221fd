// The sizes that several parts of the program rely on alike, in one place,
// each tied by a static_assert to those it depends on.
#ifndef QUILLBOX_BASE_LIMITS_H_
#define QUILLBOX_BASE_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace quillbox {

/// The longest text the program holds: a longer log field is "Illegal
/// function call".
inline constexpr size_t kMaxTextLength = 32767;

/// The longest name or file name the uploader table keeps: an entry's
/// length takes one byte below 80h, else two (80h + high, low).
inline constexpr size_t kMaxEntryLength = 0x7FFF;
static_assert(kMaxEntryLength < (size_t{1} << 15),
              "an entry's length must fit its two-byte form");
static_assert(kMaxTextLength <= kMaxEntryLength,
              "every name and file cut from a field must fit an entry");

/// The stack of a thread that reads blocks or makes report sections: they
/// need little, and under a limit on memory they cost what it says.
inline constexpr size_t kWorkerStack = size_t{512} << 10;

/// How far past a block's nominal start its first line end is looked for.
inline constexpr size_t kStartWindow = size_t{1} << 16;

/// The field reader's buffer: reads are rare, the buffer stays in the cache.
inline constexpr size_t kReadBuffer = size_t{1} << 16;

}  // namespace quillbox

#endif  // QUILLBOX_BASE_LIMITS_H_
