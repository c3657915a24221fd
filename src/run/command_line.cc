/*
 * Joins the program's arguments into one text and cuts the file names out of it by position.
 * GetFileNames reads settings.command_tail, finds the switches with FindSwitch and writes the
 * names back into the same settings. ShowUsage prints the help for a command line that cannot be
 * used.
 */
#include "run/command_line.h"

#include "base/errors.h"
#include "base/text.h"

namespace quillbox {
namespace {

// ASCII letters only, whatever the locale: bytes above 7Fh compare as they are.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// The text without its first three characters; shorter texts are an error,
// raised at the caller's statement.
std::string_view DropThree(std::string_view text, std::string_view cause,
                           SourceLocation where = SourceLocation::current()) {
  if (text.size() < 3)
    throw RunError(ErrorNumber::kIllegalFunctionCall, cause, where);
  return text.substr(3);
}

}  // namespace

std::string CommandTail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  size_t first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

// Goes word by word; two blanks in a row give an empty word, which is no switch. In "/I  /O" the
// words start at 1, 4 and 5, and "/O" is found at 5.
TextPosition FindSwitch(std::string_view tail, std::string_view name) {
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find(' ', start);
    if (end == std::string_view::npos) end = tail.size();
    if (SameLetters(tail.substr(start, end - start), name))
      return static_cast<TextPosition>(start) + 1;
    start = end + 1;
  }
  return 0;
}

Names GetFileNames(RunState& state) {
  std::string_view tail = state.settings.command_tail;
  TextPosition pi = FindSwitch(tail, "/I");
  TextPosition po = FindSwitch(tail, "/O");
  TextPosition pm = FindSwitch(tail, "/M");
  // "/M" wins even over names that could be cut. Neither this return nor the next sets a name.
  if (pm > 0) return Names::kManual;
  TextPosition n = static_cast<TextPosition>(tail.size());
  if (pi < 1 || po < 1 || n < 1) return Names::kUsage;
  // In "/I callers.log /O list.txt" pi is 1 and po is 16: the 14 characters from pi are "/I
  // callers.log", and without three of them "callers.log". With "/O" before "/I" the length is
  // negative, which throws.
  std::string_view log =
      DropThree(Mid(tail, pi, po - pi - 1,
                    "\"/O\" comes before \"/I\" on the command line"),
                "no room for a log name between \"/I\" and \"/O\"");
  std::string_view report = DropThree(
      Mid(tail, po, n - po + 1), "nothing after \"/O\" on the command line");
  // A word /I among the log's starts the next log's name, cut as the first:
  // the character before it and the one after it are dropped.
  state.settings.log_names.clear();
  // For "a.log /I b.log" q is 7: the first 5 characters are stored and "b.log" goes round again.
  // The text gets shorter each time, so the loop ends.
  for (TextPosition q; (q = FindSwitch(log, "/I")) > 0;) {
    state.settings.log_names.emplace_back(
        Left(log, q - 2, "no room for a log name before another \"/I\""));
    log = DropThree(log.substr(static_cast<size_t>(q - 1)),
                    "no room for a log name after the last \"/I\"");
  }
  state.settings.log_names.emplace_back(log);
  state.settings.log_name = state.settings.log_names.front();
  state.settings.report_name = report;
  return Names::kCut;
}

void ShowUsage(PrintChannel& screen) {
  constexpr std::string_view kLines[] = {
      "QUILLBOX can not proceed based upon the command line",
      "parameters that you provided. Please check you command line carefully!",
      "",
      "Example: QUILLBOX /I callers.log /O filename.txt",
      "or QUILLBOX /M for manual entry of filenames.",
  };
  for (std::string_view line : kLines) {
    if (line.empty()) {
      // No tab here, so that the empty line carries no blanks.
      screen.LineEnd();
      continue;
    }
    PrintTab(screen, 5);
    PrintText(screen, line, kEndLine);
  }
}

}  // namespace quillbox
