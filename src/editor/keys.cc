#include "editor/keys.h"

#include <algorithm>

namespace quillbox {
namespace {

// The key a single control byte stands for.
Key ControlKey(uint8_t byte) {
  switch (byte) {
    case 0x0D:
    case 0x0A:
      return {KeyCode::kEnter};
    case 0x08:
    case 0x7F:
      return {KeyCode::kBackspace};
    case 0x09:
      return {KeyCode::kTab};
    case 0x03:
      return {KeyCode::kBreak};
    case 0x0B:  // Ctrl+K
      return {KeyCode::kHome};
    case 0x0E:  // Ctrl+N
      return {KeyCode::kEnd};
    case 0x02:  // Ctrl+B
      return {KeyCode::kWordLeft};
    case 0x06:  // Ctrl+F
      return {KeyCode::kWordRight};
    case 0x05:  // Ctrl+E
      return {KeyCode::kEraseToEnd};
    case 0x15:  // Ctrl+U
      return {KeyCode::kEraseLine};
    case 0x12:  // Ctrl+R
      return {KeyCode::kInsert};
    default:
      return {KeyCode::kUnknown};
  }
}

// A parameter of a sequence stops growing here: no key has one this large,
// and a long run of digits must not overflow.
constexpr int kLargestParameter = 100000;

// The modifier of "1;5D" or "3;5~": 5 is Ctrl (Ctrl+Shift and the like
// count as Ctrl as well); 0 when absent.
int Modifier(const std::string& params) {
  size_t semi = params.find(';');
  if (semi == std::string::npos) return 0;
  int m = 0;
  for (size_t i = semi + 1;
       i < params.size() && params[i] >= '0' && params[i] <= '9'; ++i)
    m = std::min(m * 10 + (params[i] - '0'), kLargestParameter);
  return m;
}

int FirstNumber(const std::string& params) {
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = std::min(n * 10 + (c - '0'), kLargestParameter);
  }
  return n;
}

bool Ctrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4); }

}  // namespace

Key KeyDecoder::FinishCsi(uint8_t final_byte) {
  int number = FirstNumber(params_);
  int modifier = Modifier(params_);
  // rxvt's "5C", "5D": Ctrl with the number in the first place.
  bool ctrl = Ctrl(modifier) || (modifier == 0 && number == 5);
  switch (final_byte) {
    case 'C':
      return {ctrl ? KeyCode::kWordRight : KeyCode::kRight};
    case 'D':
      return {ctrl ? KeyCode::kWordLeft : KeyCode::kLeft};
    case 'H':
      return {Ctrl(modifier) ? KeyCode::kUnknown : KeyCode::kHome};
    case 'F':
      return {Ctrl(modifier) ? KeyCode::kEraseToEnd : KeyCode::kEnd};
    case '~':
    case '^':  // rxvt sends ^ in place of ~ with Ctrl
    {
      bool with_ctrl = final_byte == '^' || Ctrl(modifier);
      switch (number) {
        case 1:
        case 7:
          return {with_ctrl ? KeyCode::kUnknown : KeyCode::kHome};
        case 4:
        case 8:
          return {with_ctrl ? KeyCode::kEraseToEnd : KeyCode::kEnd};
        case 2:
          return {with_ctrl ? KeyCode::kUnknown : KeyCode::kInsert};
        case 3:
          return {with_ctrl ? KeyCode::kUnknown : KeyCode::kDelete};
        default:
          return {KeyCode::kUnknown};
      }
    }
    default:
      return {KeyCode::kUnknown};
  }
}

std::optional<Key> KeyDecoder::Feed(uint8_t byte) {
  if (byte == 0x1B && state_ != State::kGround && state_ != State::kEscape) {
    // The sequence so far is cut off, and a new one begins.
    state_ = State::kEscape;
    return Key{KeyCode::kUnknown};
  }
  switch (state_) {
    case State::kGround:
      if (byte == 0x1B) {
        state_ = State::kEscape;
        return std::nullopt;
      }
      if (byte < 0x20 || byte == 0x7F) return ControlKey(byte);
      return Key{KeyCode::kChar, byte};
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        params_.clear();
        return std::nullopt;
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return std::nullopt;
      }
      state_ = State::kGround;
      if (byte == 0x1B) {  // Esc twice: the first stands alone
        state_ = State::kEscape;
        return Key{KeyCode::kEraseLine};
      }
      return Key{KeyCode::kUnknown};  // Alt+key and the like
    case State::kSs3:
      state_ = State::kGround;
      switch (byte) {
        case 'C':
          return Key{KeyCode::kRight};
        case 'D':
          return Key{KeyCode::kLeft};
        case 'H':
          return Key{KeyCode::kHome};
        case 'F':
          return Key{KeyCode::kEnd};
        case 'c':
          return Key{KeyCode::kWordRight};
        case 'd':
          return Key{KeyCode::kWordLeft};
        default:
          return Key{KeyCode::kUnknown};
      }
    case State::kCsiBracket:  // the Linux console's F1 to F5: ESC [ [ A..E
      state_ = State::kGround;
      return Key{KeyCode::kUnknown};
    case State::kCsi:
      if (params_.empty() && byte == '[') {
        state_ = State::kCsiBracket;
        return std::nullopt;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::kGround;
        return FinishCsi(byte);
      }
      if (byte >= 0x20 && byte < 0x40 && params_.size() < 32) {
        params_ += static_cast<char>(byte);
        return std::nullopt;
      }
      if (byte >= 0x20 && byte < 0x40) return std::nullopt;  // overlong
      state_ = State::kGround;  // a control byte cuts the sequence off
      return Key{KeyCode::kUnknown};
  }
  return std::nullopt;
}

std::optional<Key> KeyDecoder::Timeout() {
  State was = state_;
  state_ = State::kGround;
  switch (was) {
    case State::kGround:
      return std::nullopt;
    case State::kEscape:
      return Key{KeyCode::kEraseLine};
    default:
      return Key{KeyCode::kUnknown};
  }
}

}  // namespace quillbox
