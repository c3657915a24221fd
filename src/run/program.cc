#include "run/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "base/errors.h"
#include "base/run_state.h"
#include "host/clock.h"
#include "host/emergency.h"
#include "host/files.h"
#include "host/report_file.h"
#include "host/stream_input.h"
#include "log/field_reader.h"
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
        AskFileNames(state, console, input);
      }
      break;
    case Names::kCut:
      break;
  }
  LogFile log(state.log_name);
  ReportFile report(state.report_name, state.log_name, log);

  UploaderTable table;
  ScreenLayout layout(console, state);
  layout.ShowScanScreen();
  FieldReader reader(log);
  ScanLog(state, reader, table, layout);

  layout.ShowWritingScreen();
  // What the screen wrote goes out before the report: the report may share
  // a descriptor with it (/O /dev/stdout).
  console.Show();
  report.Begin();
  ByteChannel report_channel(report.sink(), report.is_terminal()
                                                ? TerminalTarget()
                                                : ByteTarget::kFile);
  WriteReport(state, table, report_channel, SystemLocalTime);
  report.Commit();
  layout.ShowCompleted();
  return 0;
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
      }
    } catch (const std::bad_alloc&) {
      throw RunError(ErrorNumber::kOutOfMemory);
    }
  } catch (const RunError& error) {
    status = ErrorPath(error, *console);
  } catch (const BreakError&) {
    PrintText(console->channel(), "*Break*", kStay);
    WaitOnConsole(*console);
    status = kExitBreak;
  }
  console->Show();
  out.Flush();
  return status;
}

}  // namespace quillbox
