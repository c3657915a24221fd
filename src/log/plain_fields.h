// Passing over plain fields fast. Most of a callers log is fields the scan
// never looks at: in a stretch without quotes, NULs, Ctrl-Z and LFs other
// than the one after a CR, a field is simply the bytes between two commas or
// CRs, and its value holds a marker only where those bytes do. Such a
// stretch is screened a vector at a time, with no field built.
#ifndef QUILLBOX_LOG_PLAIN_FIELDS_H_
#define QUILLBOX_LOG_PLAIN_FIELDS_H_

#include <cstddef>
#include <span>
#include <string_view>

namespace quillbox {

/// At most three markers (with more, nothing is skipped), each 1 to 64
/// bytes without a comma, CR, LF, quote or NUL.
using Markers = std::span<const std::string_view>;

/// From `from`, a field start in bytes[0, len): the position just after the
/// last comma, or CR (and its LF), before the first byte that needs the full
/// field rules or begins one of `markers`; `from` when there is none. Looks
/// at no byte at or past `len`, and stops short of the end, and of any field
/// longer than 32,000 bytes, so that the full rules decide those.
size_t SkipPlainFields(const char* bytes, size_t from, size_t len,
                       Markers markers);

// On x86-64 (elsewhere SkipPlainFields passes nothing over):
/// The same, sixteen bytes at a time on any x86-64 processor...
size_t SkipPlainFields16(const char* bytes, size_t from, size_t len,
                         Markers markers);
/// ... and thirty-two at a time where AVX2 is present (never call it where
/// it is not).
size_t SkipPlainFields32(const char* bytes, size_t from, size_t len,
                         Markers markers);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_PLAIN_FIELDS_H_
