/*
 * Waits for a single key on a terminal, using poll for the time limit and read for one byte at a
 * time.
 */
#include "term/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "term/terminal.h"

namespace quillbox {

int ReadByte(int fd, int timeout_ms) {
  pollfd ready = {fd, POLLIN, 0};
  int n = poll(&ready, 1, timeout_ms);
  if (n < 0 && errno == EINTR) return kReadInterrupted;
  if (n <= 0) return -1;
  unsigned char byte;
  ssize_t got = read(fd, &byte, 1);
  if (got < 0 && errno == EINTR) return kReadInterrupted;
  // The byte is unsigned, so FFh comes back as 255 and can't be mistaken for -1.
  return got == 1 ? byte : -1;
}

void WaitForKey(int fd, const std::function<void()>& on_signal) {
  termios saved;
  bool have_modes = tcgetattr(fd, &saved) == 0;
  if (have_modes) {
    termios raw = RawModes(saved);
    tcsetattr(fd, TCSANOW, &raw);
  }
  // Flushed only once the raw modes are set, since TCSANOW keeps input already typed.
  tcflush(fd, TCIFLUSH);
  int byte;
  while ((byte = ReadByte(fd, -1)) == kReadInterrupted)
    if (on_signal) on_signal();
  if (byte == 0x1B)
    while ((byte = ReadByte(fd, 50)) >= 0 || byte == kReadInterrupted) {
    }
  if (have_modes) tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace quillbox
