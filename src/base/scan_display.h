// ScanDisplay: what the scan shows while it runs. The screen layout
// implements it; tests record the calls.
#ifndef QUILLBOX_BASE_SCAN_DISPLAY_H_
#define QUILLBOX_BASE_SCAN_DISPLAY_H_

#include <cstdint>
#include <string_view>

namespace quillbox {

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
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SCAN_DISPLAY_H_
