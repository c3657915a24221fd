// The fixed texts that more than one part of the program shows.
#ifndef QUILLBOX_BASE_TEXTS_H_
#define QUILLBOX_BASE_TEXTS_H_

#include <string_view>

namespace quillbox {

/// Shown on the screen's row 23 from column 40 and at the end of the
/// report's credit line.
inline constexpr std::string_view kCreditText =
    "Upload lister by the QUILLBOX developers";

/// In a cause: the log's lines end in LF alone. The field reader says it of
/// a field it read as one line; the diagnostic adds it where the log shows
/// it, and not twice.
inline constexpr std::string_view kLineFeedsOnly =
    "the log's lines end with line feeds only";

// Row 23 from column 40 has 41 cells: the text must fit them.
static_assert(kCreditText.size() <= 41, "the credit text must fit row 23");

}  // namespace quillbox

#endif  // QUILLBOX_BASE_TEXTS_H_
