// For tests: a ScanDisplay that notes every call, one line of text each.
#ifndef QUILLBOX_LOG_RECORDING_DISPLAY_H_
#define QUILLBOX_LOG_RECORDING_DISPLAY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/scan_display.h"

namespace quillbox {

class RecordingDisplay : public ScanDisplay {
 public:
  void ShowOpeningLine(std::string_view first) override {
    shown.push_back("open:" + std::string(first));
  }
  void ShowNotStandardWarning() override { shown.push_back("warning"); }
  void ShowProgress(std::string_view name, uint64_t number,
                    std::string_view file) override {
    shown.push_back(std::string(name) + "|" + std::to_string(number) + "|" +
                    std::string(file));
  }
  std::vector<std::string> shown;
};

}  // namespace quillbox

#endif  // QUILLBOX_LOG_RECORDING_DISPLAY_H_
