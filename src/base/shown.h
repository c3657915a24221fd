// A name or a setting from outside (a log's, a report's, one typed) as it
// can be shown on a line of standard error or of --verbose: control bytes,
// the double quote and the backslash as C escapes, so that no name can
// move the cursor, end the line or hide what follows it.
#ifndef QUILLBOX_BASE_SHOWN_H_
#define QUILLBOX_BASE_SHOWN_H_

#include <string>
#include <string_view>

namespace quillbox {

/// `value` with its control bytes, '"' and '\\' as C escapes.
std::string ShownSetting(std::string_view value);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SHOWN_H_
