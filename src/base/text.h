// Text operations with the program's conventions: positions count from 1,
// 0 means "not found", and an impossible start or length is an error
// ("Illegal function call") rather than a silent clamp.
#ifndef QUILLBOX_BASE_TEXT_H_
#define QUILLBOX_BASE_TEXT_H_

#include <cstdint>
#include <string_view>

#include "base/errors.h"

namespace quillbox {

/// A 1-based position in a text, or a length computed from positions; 0 is
/// "not found", and the arithmetic of the takers may make it negative.
using TextPosition = int64_t;

/// 1-based position of the first `needle` in `text`; 0 when absent.
inline TextPosition InStr(std::string_view text, std::string_view needle) {
  size_t at = text.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<TextPosition>(at) + 1;
}

/// The text from 1-based position `start`, `length` characters (fewer when
/// the text is shorter). A start below 1 or a negative length is an error,
/// "Illegal function call" with `cause`, raised at the caller's statement.
inline std::string_view Mid(std::string_view text, TextPosition start,
                            TextPosition length, std::string_view cause = {},
                            SourceLocation where = SourceLocation::current()) {
  if (start < 1 || length < 0)
    throw RunError(ErrorNumber::kIllegalFunctionCall, cause, where);
  if (static_cast<uint64_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1),
                     static_cast<size_t>(length));
}

/// The first `length` characters; a negative length is an error, as Mid.
inline std::string_view Left(std::string_view text, TextPosition length,
                             std::string_view cause = {},
                             SourceLocation where = SourceLocation::current()) {
  return Mid(text, 1, length, cause, where);
}

}  // namespace quillbox

#endif  // QUILLBOX_BASE_TEXT_H_
