// Fuzzes the cutting of the command tail into the two file names.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillbox;
  std::string text(reinterpret_cast<const char*>(data), size);
  // NULs split the text into arguments, as the shell would hand them over.
  std::vector<std::string> args;
  size_t from = 0;
  for (size_t at; (at = text.find('\0', from)) != std::string::npos;
       from = at + 1)
    args.push_back(text.substr(from, at - from));
  args.push_back(text.substr(from));
  RunState state;
  state.settings.command_tail = CommandTail(args);
  try {
    if (GetFileNames(state) == Names::kCut) {
      // Both names come out of the tail.
      if (state.settings.command_tail.find(state.settings.log_name) ==
              std::string::npos ||
          state.settings.command_tail.find(state.settings.report_name) ==
              std::string::npos)
        std::abort();
    }
  } catch (const RunError&) {
  }
  return 0;
}
