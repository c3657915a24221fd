// For tests: a ScanDisplay that notes every call, one line of text each.
// Made with `lines`, it also offers a ProgressFormat, so that a parallel
// scan hands it blocks of lines made by its readers; the lines it is
// given are noted as ShowProgress notes its calls.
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
  explicit RecordingDisplay(bool lines = false) : lines_(lines) {}
  void ShowOpeningLine(std::string_view first) override {
    shown.push_back("open:" + std::string(first));
  }
  void ShowNotStandardWarning() override { shown.push_back("warning"); }
  void ShowProgress(std::string_view name, uint64_t number,
                    std::string_view file) override {
    shown.push_back(Line(name, number, file));
  }
  const ProgressFormat* progress_format() const override {
    return lines_ ? &format_ : nullptr;
  }
  // Each line ends in a NUL, which no field holds.
  void ShowProgressText(std::string_view text, uint64_t count) override {
    uint64_t lines = 0;
    for (size_t end; (end = text.find('\0')) != std::string_view::npos;
         text.remove_prefix(end + 1), ++lines)
      shown.emplace_back(text.substr(0, end));
    if (lines != count || !text.empty())
      shown.push_back("a block of " + std::to_string(count) + " lines held " +
                      std::to_string(lines));
  }
  std::vector<std::string> shown;

 private:
  static std::string Line(std::string_view name, uint64_t number,
                          std::string_view file) {
    return std::string(name) + "|" + std::to_string(number) + "|" +
           std::string(file);
  }
  class Format : public ProgressFormat {
   public:
    void AppendLine(std::string& out, std::string_view name, uint64_t number,
                    std::string_view file) const override {
      out += Line(name, number, file);
      out += '\0';
    }
  };
  bool lines_;
  Format format_;
};

}  // namespace quillbox

#endif  // QUILLBOX_LOG_RECORDING_DISPLAY_H_
