// ScanDisplay: what the scan shows while it runs. The screen layout
// implements it; tests record the calls.
//
// A display whose progress lines are plain bytes that depend on nothing
// but the upload (the screen sent to a file or a pipe) also offers a
// ProgressFormat, so that the scan's reader threads can make the lines of
// a block of uploads, and takes them back in order with ShowProgressText:
// the same bytes and the same state as ShowProgress for each.
#ifndef QUILLBOX_BASE_SCAN_DISPLAY_H_
#define QUILLBOX_BASE_SCAN_DISPLAY_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

/// One upload as a block of them is shown: the uploader, its number for
/// them, the file.
struct ProgressItem {
  std::string_view name;
  uint64_t number;
  std::string_view file;
};

/// Makes the bytes of progress lines; safe to use from any thread at once.
class ProgressFormat {
 public:
  virtual ~ProgressFormat() = default;
  /// Appends the bytes ShowProgress writes for this upload to `out`.
  virtual void AppendLine(std::string& out, std::string_view name,
                          uint64_t number, std::string_view file) const = 0;
};

class ScanDisplay {
 public:
  virtual ~ScanDisplay() = default;
  /// The log's first value, from a standard log.
  virtual void ShowOpeningLine(std::string_view first_value) = 0;
  /// The first value was not a standard opening line.
  virtual void ShowNotStandardWarning() = 0;
  /// An upload was stored: the uploader, its number for them, the file.
  virtual void ShowProgress(std::string_view name, uint64_t number,
                            std::string_view file) = 0;
  /// Shows the uploads in order: the display is left as ShowProgress for
  /// each would leave it, though what is drawn meanwhile may be less.
  virtual void ShowProgressBatch(std::span<const ProgressItem> items) {
    for (const ProgressItem& item : items)
      ShowProgress(item.name, item.number, item.file);
  }
  /// The format of this display's progress lines, or null where they are
  /// not plain bytes (a terminal's screen).
  virtual const ProgressFormat* progress_format() const { return nullptr; }
  /// Shows `count` uploads whose lines progress_format() made, joined in
  /// `text`, as ShowProgress would one by one.
  virtual void ShowProgressText(std::string_view text, uint64_t count) {
    (void)text, (void)count;
  }
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SCAN_DISPLAY_H_
