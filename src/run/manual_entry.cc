/*
 * Asks for two file names at fixed places on the screen and cuts each typed line into one value.
 * Each pass of a loop in AskFileNames puts the cursor and colour back before calling Prompt, since
 * an empty answer leaves the cursor on row 1. A line with text after its value is asked again
 * inside Prompt, wherever the cursor then stands. A name is stored only once its answer passes,
 * and an error thrown by the input leaves both loops.
 */
#include "run/manual_entry.h"

#include "base/errors.h"

namespace quillbox {
namespace {

// Asks one prompt until a clean, non-empty value comes; false after an
// empty one (the entry error is then on row 1).
bool Prompt(Console& console, LineInput& input, std::string_view prompt,
            std::string& value) {
  PrintChannel& out = console.channel();
  for (;;) {
    PrintText(out, prompt, kStay);
    PrintText(out, "? ", kStay);
    std::string line = input.ReadLine(console);
    out.LineEnd();
    Answer answer = AnswerIn(line);
    // This test comes before the one for an empty value: ", b.log" gives an empty value with ",
    // b.log" left over, so it gets "Redo from start" and not the entry error.
    if (!answer.clean) {
      out.LineEnd();
      PrintText(out, "Redo from start", kEndLine);
      continue;
    }
    if (answer.value.empty()) {
      console.screen().Locate(1, 5);
      console.screen().SetColour(7, 0);
      PrintText(out, " Entry Error. Please Retry.", kStay);
      return false;
    }
    value = answer.value;
    return true;
  }
}

}  // namespace

Answer AnswerIn(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  std::string_view rest;
  Answer answer;
  if (line.front() == '"') {
    size_t close = line.find('"', 1);
    answer.value =
        line.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                       : close - 1);
    if (close != std::string_view::npos) rest = line.substr(close + 1);
  } else {
    size_t comma = line.find(',');
    std::string_view value = line.substr(0, comma);
    size_t last = value.find_last_not_of(' ');
    answer.value =
        value.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // The comma stays in the rest, so "a.log," is not clean though nothing follows the comma.
    if (comma != std::string_view::npos) rest = line.substr(comma);
  }
  answer.clean = rest.find_first_not_of(' ') == std::string_view::npos;
  return answer;
}

void AskFileNames(RunState& state, Console& console, LineInput& input) {
  do {
    console.screen().Locate(5, 3);
    console.screen().SetColour(4, 0);
  } while (!Prompt(console, input, " Enter Name of Log File to Read ",
                   state.settings.log_name));
  do {
    console.screen().Locate(8, 3);
    console.screen().SetColour(4, 0);
  } while (!Prompt(console, input, " Enter Output File Name ",
                   state.settings.report_name));
  console.channel().LineEnd();
}

}  // namespace quillbox
