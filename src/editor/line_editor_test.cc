/*
 * Runs keys through LineEditor::Step and checks the line they leave and the outcomes they give.
 * The table test starts a new editor for each case and compares text and cursor at the end. The
 * other test keeps one editor throughout, so its steps rely on their order: the line must be full
 * before the refusals are checked.
 */
#include "editor/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillbox {
namespace {

using enum KeyCode;

// Lets a case mix typed text and key codes: each character of a string becomes a kChar key, and a
// code becomes a key of its own, so {"ab", kHome} gives three keys.
std::vector<Key> Keys(
    std::initializer_list<std::variant<const char*, KeyCode>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts) {
    if (auto* text = std::get_if<const char*>(&part)) {
      for (const char* c = *text; *c; ++c)
        keys.push_back({kChar, static_cast<uint8_t>(*c)});
    } else {
      keys.push_back({std::get<KeyCode>(part)});
    }
  }
  return keys;
}

struct Case {
  const char* name;
  std::vector<Key> keys;
  std::string text;
  size_t cursor;
};

TEST(LineEditorTest, KeysLeaveTheLine) {
  Case cases[] = {
      {"typing", Keys({"abc"}), "abc", 3},
      {"overwrite", Keys({"abc", kHome, "X"}), "Xbc", 1},
      {"insert", Keys({"abc", kHome, kInsert, "X"}), "Xabc", 1},
      {"insert_twice_is_overwrite", Keys({"abc", kHome, kInsert, kInsert, "X"}),
       "Xbc", 1},
      {"backspace", Keys({"abc", kLeft, kBackspace}), "ac", 1},
      {"backspace_at_start", Keys({"a", kHome, kBackspace}), "a", 0},
      {"delete", Keys({"abc", kHome, kDelete}), "bc", 0},
      {"delete_at_end", Keys({"abc", kDelete}), "abc", 3},
      {"right_at_end_adds_blank", Keys({"ab", kRight, kRight, "c"}), "ab  c",
       5},
      {"left_right", Keys({"abc", kLeft, kLeft, kRight}), "abc", 2},
      {"end", Keys({"abc", kHome, kEnd}), "abc", 3},
      {"word_left", Keys({"one two  three", kWordLeft}), "one two  three", 9},
      {"word_left_twice", Keys({"one two  three", kWordLeft, kWordLeft}),
       "one two  three", 4},
      {"word_right", Keys({"one two", kHome, kWordRight}), "one two", 4},
      {"erase_to_end", Keys({"abcdef", kLeft, kLeft, kEraseToEnd}), "abcd", 4},
      {"erase_line", Keys({"abc", kEraseLine, "x"}), "x", 1},
      {"tab_to_eight", Keys({"abc", kTab, "d"}), "abc     d", 9},
      {"tab_at_eight", Keys({"abcdefgh", kTab}), "abcdefgh        ", 16},
      {"tab_inserts", Keys({"ab", kHome, kTab}), "        ab", 8},
  };
  for (const Case& c : cases) {
    LineEditor editor;
    // Outcomes are dropped here; the table is about the state after the last key.
    for (const Key& key : c.keys) editor.Step(key);
    EXPECT_EQ(editor.text, c.text) << c.name;
    EXPECT_EQ(editor.cursor, c.cursor) << c.name;
  }
}

TEST(LineEditorTest, OutcomesAndTheLimit) {
  LineEditor editor;
  EXPECT_EQ(editor.Step({kUnknown}), LineEditor::Outcome::kBeep);
  // Neither Enter nor Break touches the text, so the same editor can go on, still empty.
  EXPECT_EQ(editor.Step({kEnter}), LineEditor::Outcome::kDone);
  EXPECT_EQ(editor.Step({kBreak}), LineEditor::Outcome::kBreak);
  // Overwrite mode is on, but the cursor stays at the end, so each key appends.
  for (size_t i = 0; i < kMaxTypedLine; ++i)
    EXPECT_EQ(editor.Step({kChar, 'x'}), LineEditor::Outcome::kEditing);
  EXPECT_EQ(editor.Step({kChar, 'y'}), LineEditor::Outcome::kBeep);
  // At the end of the text Right has to add a blank, and a full line has no room for it.
  EXPECT_EQ(editor.Step({kRight}), LineEditor::Outcome::kBeep);
  EXPECT_EQ(editor.text, std::string(kMaxTypedLine, 'x'));
  editor.Step({kHome});
  EXPECT_EQ(editor.Step({kChar, 'o'}),
            LineEditor::Outcome::kEditing);  // overwrite fits
  // The cursor is at 1 after the overwrite, so Tab would need 7 more characters.
  EXPECT_EQ(editor.Step({kTab}), LineEditor::Outcome::kBeep);
  editor.Step({kInsert});
  EXPECT_EQ(editor.Step({kChar, 'i'}), LineEditor::Outcome::kBeep);
  EXPECT_EQ(editor.text.size(), kMaxTypedLine);
}

}  // namespace
}  // namespace quillbox
