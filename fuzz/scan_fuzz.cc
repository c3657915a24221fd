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
#include "log/parallel_scan.h"
#include "log/recording_display.h"
#include "log/scan_outcome.h"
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

// What a scan leaves on a screen layout: the model's cells, cursor and
// beeps, or the redirected bytes, then the state. With a RecordingDisplay
// the calls the scan made instead.
template <typename Scan>
std::string Outcome(Scan scan, int display, const ScanAsked& asked = {}) {
  RunState state;
  UploaderTable table;
  UploadNotes notes;
  AskOf(asked, state, notes);
  RecordingDisplay recording(display == 1);
  StringSink bytes;
  std::optional<Console> console;
  if (display == 2) console.emplace(nullptr);
  if (display == 3) console.emplace(bytes);
  std::optional<ScreenLayout> layout;
  if (console) layout.emplace(*console, state.settings);
  ScanDisplay& shown = layout ? static_cast<ScanDisplay&>(*layout)
                              : static_cast<ScanDisplay&>(recording);
  std::string text, error;
  try {
    scan(state, table, shown);
  } catch (const RunError& e) {
    error = ErrorLeft(e);
  }
  for (const std::string& line : recording.shown) text += line + "\n";
  text += bytes.text();
  if (display == 2) {
    const Screen& screen = console->screen();
    for (int row = 1; row <= Screen::kRows; ++row)
      for (int col = 1; col <= Screen::kColumns; ++col) {
        text += static_cast<char>(screen.at(row, col).ch);
        text += static_cast<char>(screen.at(row, col).attr);
      }
    text += std::to_string(screen.row()) + "," +
            std::to_string(screen.column()) + "," +
            std::to_string(screen.beeps());
  }
  // The stamps, the counts and the table, as every comparison sees them.
  return text + "\n" + ScanLeft(state, table, error);
}

// The parallel scan, in small blocks, against the one-thread scan, on each
// kind of display: calls one by one, blocks of lines, the screen model
// given batches, the redirected screen's lines made by the readers; the
// report, a listing's notes (with their lines, and without, as the page and
// the bulletin keep them), a window of days, both.
void CompareParallel(const std::string& log, uint8_t how) {
  const int64_t d20 = 20807;  // 2026-12-20
  const ScanAsked asks[] = {{},
                            {std::nullopt, std::nullopt, true},
                            {d20 + 1, d20 + 2, false},
                            {d20, d20, true},
                            {std::nullopt, std::nullopt, true, false}};
  const ScanAsked& asked = asks[(how >> 5) % 5];
  for (int display = 0; display < 4; ++display) {
    std::string one = Outcome(
        [&](RunState& state, UploaderTable& table, ScanDisplay& shown) {
          StringSource source(log);
          FieldReader reader(source);
          ScanLog(ScanParts(state), reader, table, shown);
        },
        display, asked);
    std::string several = Outcome(
        [&](RunState& state, UploaderTable& table, ScanDisplay& shown) {
          StringBlocks blocks(log, 1 + (how & 7));
          ParallelScanOptions options;
          options.threads = 1 + (how & 3);
          options.block_size = 16 + (how & 0x1F) * 5;
          options.read_size = 8 + (how & 0x0F) * 3;
          ParallelScanLog(ScanParts(state), blocks, blocks.size(), table, shown,
                          options);
        },
        display, asked);
    Check(one == several);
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
  state.settings.log_name = "CALLERS.LOG";
  state.settings.report_name = "UPLOADS.TXT";
  UploaderTable table;
  StringSink screen_text;
  std::optional<Console> holder;
  if (redirected)
    holder.emplace(screen_text);
  else
    holder.emplace(nullptr);
  Console& console = *holder;
  ScreenLayout layout(console, state.settings);
  try {
    layout.ShowScanScreen();
    ScanLog(ScanParts(state), reader, table, layout);
    layout.ShowWritingScreen(state.totals);
    StringSink report;
    ByteChannel channel(report);
    WriteReport(ReportHeadOf(state), table, channel, [] { return std::tm{}; });
    layout.ShowCompleted();
    uint64_t files = 0;
    for (size_t uploader = 0; uploader < table.size(); ++uploader)
      files += table.count(uploader);
    Check(files == state.totals.file_count &&
          table.size() == state.totals.uploader_count);
    Check(report.text().ends_with(std::string(kCreditText) + "\r\n"));
  } catch (const RunError&) {
    // A failure the program reports; the screen must still be sound.
  }
  if (!redirected)
    CheckFrame(FramePainter(TerminalKind{})
                   .Paint(console.screen(), CursorShape::kHidden));
  // One input in four: the threads cost more than the rest of the run.
  if ((how & 0x18) == 0x18)
    CompareParallel(
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1), how);
}

}  // namespace
}  // namespace quillbox

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) quillbox::Run(data, size);
  return 0;
}
