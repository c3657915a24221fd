// Fuzzes the key decoder and the line editor on arbitrary key bytes; FFh
// followed by any byte stands for the pause after which an Esc is alone.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "editor/keys.h"
#include "editor/line_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillbox;
  KeyDecoder decoder;
  LineEditor editor;
  auto step = [&](const Key& key) {
    LineEditor::Outcome outcome = editor.Step(key);
    if (editor.cursor > editor.text.size() ||
        editor.text.size() > kMaxTypedLine)
      std::abort();
    if (outcome == LineEditor::Outcome::kDone ||
        outcome == LineEditor::Outcome::kBreak)
      editor = LineEditor{};
  };
  for (size_t i = 0; i < size; ++i) {
    std::optional<Key> key;
    if (data[i] == 0xFF && i + 1 < size) {
      ++i;
      key = decoder.Timeout();
    } else {
      key = decoder.Feed(data[i]);
    }
    if (key) step(*key);
  }
  if (std::optional<Key> key = decoder.Timeout()) step(*key);
  if (decoder.pending()) std::abort();  // a pause always closes a sequence
  return 0;
}
