// Key decoding: the bytes a terminal sends for a key, turned into the keys
// the line editor knows. Pure: fed one byte at a time, and told when the
// short wait after an Esc ran out, so a lone Esc is told from the start of
// a sequence. Knows the sequences of xterm, VTE, tmux, screen, rxvt, PuTTY
// and the Linux console; an unknown sequence is consumed whole as kUnknown.
#ifndef QUILLBOX_EDITOR_KEYS_H_
#define QUILLBOX_EDITOR_KEYS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillbox {

enum class KeyCode {
  kChar,  // a byte of text, in Key::ch
  kEnter,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,    // Ctrl+Left, Ctrl+B
  kWordRight,   // Ctrl+Right, Ctrl+F
  kEraseToEnd,  // Ctrl+End, Ctrl+E
  kEraseLine,   // Esc, Ctrl+U
  kInsert,      // Ins, Ctrl+R
  kTab,
  kBreak,    // Ctrl+C, Ctrl+Break
  kUnknown,  // beeps
};

struct Key {
  KeyCode code;
  uint8_t ch = 0;
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  /// Feeds one byte; a key when one is complete.
  std::optional<Key> Feed(uint8_t byte);
  /// The wait after a byte ran out: a lone Esc becomes kEraseLine; a cut-off
  /// sequence becomes kUnknown.
  std::optional<Key> Timeout();
  /// True while a sequence is open (the reader then waits only briefly).
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3 };
  Key FinishCsi(uint8_t final_byte);

  State state_ = State::kGround;
  std::string params_;
};

}  // namespace quillbox

#endif  // QUILLBOX_EDITOR_KEYS_H_
