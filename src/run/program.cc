#include "run/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "base/run_state.h"
#include "host/clock.h"
#include "host/cpus.h"
#include "host/emergency.h"
#include "host/files.h"
#include "host/report_file.h"
#include "host/stream_input.h"
#include "log/field_reader.h"
#include "log/parallel_scan.h"
#include "log/scanner.h"
#include "output/console.h"
#include "output/layout.h"
#include "report/report_writer.h"
#include "run/command_line.h"
#include "run/manual_entry.h"
#include "tally/uploader_table.h"
#include "term/keyboard.h"
#include "term/terminal.h"
#include "term/terminal_input.h"

namespace quillbox {
namespace {

// How plain text is sent to a terminal: as glyphs, never as control codes.
ByteTarget TerminalTarget() {
  return LocaleIsUtf8() ? ByteTarget::kTerminalUtf8
                        : ByteTarget::kTerminalAscii;
}

// Runs `step`; a RunError from it concerns `file`, at the byte `where`
// tells when there is one.
template <typename Step>
void Concerning(const std::string& file, Step step,
                const uint64_t* where = nullptr) {
  try {
    step();
  } catch (RunError& error) {
    error.set_file(file, where ? static_cast<int64_t>(*where) : -1);
    throw;
  }
}

// Below this size a log is scanned by one thread: threads would not pay.
constexpr uint64_t kParallelFrom = uint64_t{8} << 20;

// Scans the log, in parallel where that pays; `field_start` tells where the
// field of an error starts.
void Scan(RunState& state, LogFile& log, UploaderTable& table,
          ScreenLayout& layout, uint64_t& field_start) {
  ParallelScanOptions options;
  options.threads = ScanThreads();
  size_t test_block = TestBlockSize();
  if (test_block > 0) options.block_size = test_block;
  if (log.regular() && options.threads > 1 &&
      (log.size() >= kParallelFrom || test_block > 0)) {
    ParallelScanLog(state, log, log.size(), table, layout, options,
                    field_start);
    return;
  }
  FieldReader reader(log);
  try {
    ScanLog(state, reader, table, layout);
  } catch (...) {
    field_start = reader.field_start();
    throw;
  }
}

// The phases from the file names to the completed screen. Throws RunError
// or BreakError.
int RunPhases(RunState& state, Console& console, Terminal* terminal) {
  switch (GetFileNames(state)) {
    case Names::kUsage:
      ShowUsage(console.channel());
      return kExitUsage;
    case Names::kManual:
      if (terminal != nullptr && isatty(STDIN_FILENO)) {
        TerminalLineInput input(*terminal, STDIN_FILENO);
        AskFileNames(state, console, input);
      } else {
        StreamLineInput input(STDIN_FILENO);
        Concerning("standard input",
                   [&] { AskFileNames(state, console, input); });
      }
      break;
    case Names::kCut:
      break;
  }
  const std::string& log_name = state.log_name;
  const std::string& report_name = state.report_name;
  std::optional<LogFile> log;
  Concerning(log_name, [&] { log.emplace(log_name); });
  std::optional<ReportFile> report;
  Concerning(report_name, [&] { report.emplace(report_name, log_name, *log); });

  UploaderTable table;
  ScreenLayout layout(console, state);
  layout.ShowScanScreen();
  log->set_wait_hook(&console);
  uint64_t field_start = 0;
  Concerning(
      log_name, [&] { Scan(state, *log, table, layout, field_start); },
      &field_start);

  layout.ShowWritingScreen();
  // What the screen wrote goes out before the report: the report may share
  // a descriptor with it (/O /dev/stdout).
  console.Show();
  Concerning(report_name, [&] {
    report->Begin();
    ByteChannel report_channel(report->sink(), report->is_terminal()
                                                   ? TerminalTarget()
                                                   : ByteTarget::kFile);
    WriteReport(state, table, report_channel, SystemLocalTime);
    report->Commit();
  });
  layout.ShowCompleted();
  return 0;
}

// The line for standard error: the log's line where a line can be had.
std::string Diagnostic(const RunError& error) {
  int64_t line = 0;
  if (error.offset() >= 0)
    line = LineAt(error.file(), static_cast<uint64_t>(error.offset()));
  return DiagnosticText(error, line) + "\n";
}

// The end of the error path, once the files are closed (the temporary
// report removed): the key wait on a console.
void WaitOnConsole(Console& console) {
  PrintChannel& out = console.channel();
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    out.LineEnd();
    PrintText(out, "Hit any key to return to system", kStay);
    console.Show();
    WaitForKey(STDIN_FILENO);
    out.LineEnd();
  }
}

// The error path: the error line at the cursor, then the key wait.
int ErrorPath(const RunError& error, Console& console) {
  PrintChannel& out = console.channel();
  out.LineEnd();
  PrintText(out, ErrorText(error.number(), error.site()), kEndLine);
  WaitOnConsole(console);
  return error.number();
}

}  // namespace

int RunProgram(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "QUILLBOX 3.1\n";
    return 0;
  }
  // No file the run opens may take the place of a closed standard
  // descriptor, where the screen text would go into it.
  OpenClosedStandardDescriptors();
  InstallSignalHandlers();
  FdSink out(STDOUT_FILENO, /*quiet=*/true);
  // Into a pipe, the screen text of a busy log is a hundred megabytes; a
  // larger pipe saves most of the switches to the reader. Elsewhere this
  // fails and changes nothing.
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  std::unique_ptr<Terminal> terminal;
  try {
    terminal = Terminal::Open();
  } catch (const std::bad_alloc&) {
    // Without memory for the terminal's frames the text goes out plain.
  }
  std::optional<Console> console;
  if (terminal)
    console.emplace(terminal.get());
  else if (isatty(STDOUT_FILENO))
    console.emplace(out, TerminalTarget());
  else
    console.emplace(out);

  int status;
  std::string diagnostic;  // for standard error, once the screen is done
  try {
    console->screen().ClearScreen(ClearArea::kWhole);
    RunState state;
    state.command_tail = CommandTail(args);
    try {
      if (args.size() == 1 && args[0] == "--help") {
        ShowUsage(console->channel());
        status = 0;
      } else {
        status = RunPhases(state, *console, terminal.get());
        if (status == kExitUsage)
          diagnostic =
              "quillbox: the command line names no log and report (/I LOG "
              "/O REPORT, or /M); see 'quillbox --help'\n";
      }
    } catch (const std::bad_alloc&) {
      throw RunError(ErrorNumber::kOutOfMemory, "no memory left");
    }
  } catch (const RunError& error) {
    diagnostic = Diagnostic(error);
    status = ErrorPath(error, *console);
  } catch (const BreakError&) {
    PrintText(console->channel(), "*Break*", kStay);
    WaitOnConsole(*console);
    status = kExitBreak;
  }
  console->Show();
  out.Flush();
  console.reset();
  terminal.reset();  // the terminal given back: the line goes below it
  // A failure to write it has nowhere to be told.
  if (!diagnostic.empty())
    WriteAll(STDERR_FILENO, diagnostic.data(), diagnostic.size());
  return status;
}

}  // namespace quillbox
