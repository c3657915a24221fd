// Fuzzes the whole job in memory: arbitrary log bytes through the field
// reader, the scanner and the uploader table onto the screen model (or the
// redirected screen), then the report. The first byte picks how the bytes
// arrive and where the screen goes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/texts.h"
#include "log/field_reader.h"
#include "log/scanner.h"
#include "output/console.h"
#include "output/layout.h"
#include "report/report_writer.h"
#include "tally/uploader_table.h"
#include "term/terminal.h"

namespace quillbox {
namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The frame holds the painter's own sequences, its beeps (BEL) and
// printable glyphs only.
void CheckFrame(const std::string& frame) {
  for (size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == '\x1b') {
      i = frame.find_first_of("HJmlhq", i + 2);
      Check(i != std::string::npos);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(frame[i]);
    Check((c >= 0x20 && c != 0x7F) || c == 0x07);
  }
}

void Run(const uint8_t* data, size_t size) {
  uint8_t how = data[0];
  size_t chunk = how & 0x80 ? SIZE_MAX : 1 + (how & 0x1F);
  size_t block = how & 0x40 ? 1 << 20 : 64 + (how & 0x1F) * 7;
  bool redirected = how & 0x20;
  StringSource source(
      std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
  FieldReader reader(source, block);
  RunState state;
  state.log_name = "CALLERS.LOG";
  state.report_name = "UPLOADS.TXT";
  UploaderTable table;
  StringSink screen_text;
  std::optional<Console> holder;
  if (redirected)
    holder.emplace(screen_text);
  else
    holder.emplace(nullptr);
  Console& console = *holder;
  ScreenLayout layout(console, state);
  try {
    layout.ShowScanScreen();
    ScanLog(state, reader, table, layout);
    layout.ShowWritingScreen();
    StringSink report;
    ByteChannel channel(report);
    WriteReport(state, table, channel, [] { return std::tm{}; });
    layout.ShowCompleted();
    uint64_t files = 0;
    for (size_t slot = 0; slot < table.size(); ++slot)
      files += table.count(slot);
    Check(files == state.file_count && table.size() == state.uploader_count);
    Check(report.text().ends_with(std::string(kCreditText) + "\r\n"));
  } catch (const RunError&) {
    // A failure the program reports; the screen must still be sound.
  }
  if (!redirected)
    CheckFrame(FramePainter(TerminalKind{})
                   .Paint(console.screen(), CursorShape::kHidden));
}

}  // namespace
}  // namespace quillbox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) quillbox::Run(data, size);
  return 0;
}
