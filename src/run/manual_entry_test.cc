#include "run/manual_entry.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/errors.h"
#include "output/row_text.h"

namespace quillbox {
namespace {

TEST(ManualEntryTest, ValueRules) {
  struct Case {
    std::string line;
    std::string value;
    bool clean;
  } cases[] = {
      {"callers.log", "callers.log", true},
      {" \t Callers.Log  ", "Callers.Log", true},
      {"a.log, b.log", "a.log", false},
      {"a.log,", "a.log", false},
      {"\"my, log.txt\"", "my, log.txt", true},
      {"\"my log\"   ", "my log", true},
      {"\"my log\" x", "my log", false},
      {"\"unclosed, text", "unclosed, text", true},
      {"\"\"", "", true},
      {"   ", "", true},
      {"", "", true},
      {"a \"b\"", "a \"b\"", true},
      {"tab\tinside ", "tab\tinside", true},
  };
  for (const Case& c : cases) {
    Answer answer = AnswerIn(c.line);
    EXPECT_EQ(answer.value, c.value) << c.line;
    EXPECT_EQ(answer.clean, c.clean) << c.line;
  }
}

// Answers from a list, echoed into the model as the editor would.
class ScriptedInput : public LineInput {
 public:
  explicit ScriptedInput(std::deque<std::string> lines) : lines_(lines) {}
  std::string ReadLine(Console& console) override {
    if (lines_.empty()) throw RunError(ErrorNumber::kInputPastEndOfFile);
    std::string line = lines_.front();
    lines_.pop_front();
    PrintText(console.channel(), line, kStay);
    return line;
  }

 private:
  std::deque<std::string> lines_;
};

TEST(ManualEntryTest, PromptsAtTheirPlaces) {
  Console console(nullptr);
  RunState state;
  ScriptedInput input({"Callers.Log", "\"out, put.txt\""});
  AskFileNames(state, console, input);
  EXPECT_EQ(state.settings.log_name, "Callers.Log");
  EXPECT_EQ(state.settings.report_name, "out, put.txt");
  const Screen& s = console.screen();
  EXPECT_EQ(RowText(s, 5), "   Enter Name of Log File to Read ? Callers.Log");
  EXPECT_EQ(s.at(5, 37).ch, 'C');  // the answer starts at column 37
  EXPECT_EQ(s.at(5, 4).attr, 0x04);
  EXPECT_EQ(RowText(s, 8), "   Enter Output File Name ? \"out, put.txt\"");
  EXPECT_EQ(s.at(8, 29).ch, '"');
  EXPECT_EQ(s.row(), 10);  // the answer's line end and the final one
}

TEST(ManualEntryTest, RedoFromStartAndEntryError) {
  Console console(nullptr);
  RunState state;
  ScriptedInput input({"a.log, b.log", "   ", "x.log", "", "y.txt"});
  AskFileNames(state, console, input);
  EXPECT_EQ(state.settings.log_name, "x.log");
  EXPECT_EQ(state.settings.report_name, "y.txt");
  const Screen& s = console.screen();
  EXPECT_EQ(RowText(s, 1), "     Entry Error. Please Retry.");
  EXPECT_EQ(s.at(1, 6).attr, 0x07);
  // Nothing is cleared between the prompts: the new texts go over the old.
  EXPECT_EQ(RowText(s, 5), "   Enter Name of Log File to Read ? x.log, b.log");
  EXPECT_EQ(RowText(s, 6), "");
  EXPECT_EQ(RowText(s, 7), "Redo from start");
  // The blank answer was typed on row 8 from column 1, under "Redo"; the
  // second prompt then went over it from column 3.
  EXPECT_EQ(RowText(s, 8), " E Enter Output File Name ? y.txt");
}

TEST(ManualEntryTest, RunningOutOfInput) {
  Console console(nullptr);
  RunState state;
  ScriptedInput input({"only.log"});
  try {
    AskFileNames(state, console, input);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

}  // namespace
}  // namespace quillbox
