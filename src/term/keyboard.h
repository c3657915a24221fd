// Reading the keyboard: the terminal's bytes, with a timeout to tell a
// lone Esc from the start of a key sequence.
#ifndef QUILLBOX_TERM_KEYBOARD_H_
#define QUILLBOX_TERM_KEYBOARD_H_

#include <functional>

namespace quillbox {

/// Waits for one key on the terminal `fd` after discarding keys typed
/// before; the key is not echoed, and the rest of its sequence is drained.
/// `on_signal` (if set) runs after each signal that comes while it waits,
/// so that a resize is drawn at once.
void WaitForKey(int fd, const std::function<void()>& on_signal = {});

/// What ReadByte gives when a signal came while it waited.
inline constexpr int kReadInterrupted = -2;

/// One byte from `fd` within `timeout_ms` (-1: no limit); -1 at a timeout,
/// at the end of input or on an error; kReadInterrupted after a signal.
int ReadByte(int fd, int timeout_ms);

}  // namespace quillbox

#endif  // QUILLBOX_TERM_KEYBOARD_H_
