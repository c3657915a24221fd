/*
 * Drives a private tmux server by building shell command lines and running them. Command puts the
 * instance's socket name into each tmux call; Run executes one for its effect and records a test
 * failure on a non-zero exit, while Output returns what one prints. The constructor starts the
 * session that the other calls address as target 0, and the destructor kills the server. Since the
 * pane's program and tmux act asynchronously, the waiting methods poll with a sleep between looks
 * and a bounded number of tries.
 */
#include "tmux_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// Makes text one literal shell word. A single quote can't be escaped inside single quotes, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool Tmux::Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

Tmux::Tmux(int columns, int rows, const std::filesystem::path& dir,
           const std::string& script)
    : dir_(dir) {
  // The process id separates test binaries running at once, and the counter separates instances
  // within one process, so no two live ones share a server.
  static std::atomic<int> counter{0};
  socket_ = "quillbox-test-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
  // The script must be on disk before the session starts, because the pane runs it at once.
  WriteFile(dir / "pane.sh", script);
  std::string start = "new-session -d -x " + std::to_string(columns) + " -y " +
                      std::to_string(rows) + " -c " + Quote(dir.string()) +
                      " 'sh ./pane.sh'";
  Run(start);
}

Tmux::~Tmux() {
  // The server may be gone already; nothing to report then.
  if (std::system(Command("kill-server").c_str()) != 0) return;
}

void Tmux::Run(const std::string& args) const {
  EXPECT_EQ(std::system(Command(args).c_str()), 0) << "tmux " << args;
}

// The shell parses args, so callers must quote anything special in them, as the '#{...}' formats
// are. Reading /dev/null as the configuration keeps the user's own tmux settings out of the tests.
std::string Tmux::Command(const std::string& args) const {
  return "tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
}

std::string Tmux::Capture(bool colours) const {
  return Output(Command(std::string("capture-pane -p") +
                        (colours ? " -e" : "") + " -t 0"));
}

std::string Tmux::CaptureJoined() const {
  return Output(Command("capture-pane -p -J -t 0"));
}

void Tmux::SendKeys(const std::string& keys) const {
  Run("send-keys -t 0 " + keys);
}

void Tmux::Resize(int columns, int rows) const {
  Run("resize-window -t 0 -x " + std::to_string(columns) + " -y " +
      std::to_string(rows));
  // tmux resizes the pane from its event loop: wait until it has.
  std::string want =
      std::to_string(columns) + "x" + std::to_string(rows) + "\n";
  for (int i = 0; i < 200; ++i) {
    if (Output(Command("display-message -p -t 0 "
                       "'#{pane_width}x#{pane_height}'")) == want)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Tmux::Title() const {
  std::string title =
      Output(Command("display-message -p -t 0 '#{pane_title}'"));
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

std::string Tmux::PaneTty() const {
  std::string tty = Output(Command("display-message -p -t 0 '#{pane_tty}'"));
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}

bool Tmux::WaitForTtySize(int columns, int rows) const {
  // stty prints rows before columns, so 80 columns by 24 rows is awaited as "24 80".
  std::string want =
      std::to_string(rows) + " " + std::to_string(columns) + "\n";
  std::string command = "stty size < " + PaneTty();
  for (int i = 0; i < 200; ++i) {
    if (Output(command) == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Tmux::WaitForTypedAhead(int count) const {
  int fd = open(PaneTty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool there = false;
  for (int i = 0; i < 200 && !there; ++i) {
    int queued = 0;
    // FIONREAD reports the number of unread bytes without consuming them, so the pane's program
    // still receives its input.
    there = ioctl(fd, FIONREAD, &queued) == 0 && queued >= count;
    if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  close(fd);
  return there;
}

std::string Tmux::TtyState() const { return Output("stty -a < " + PaneTty()); }

bool Tmux::WaitForTtyMode(const std::string& mode) const {
  for (int i = 0; i < 200; ++i) {
    // Spaces around the text and in place of separators make the search match whole words: "echo"
    // is not found in "-echo" or "echoe".
    std::string modes = " " + TtyState() + " ";
    for (char& c : modes)
      if (c == '\n' || c == ';') c = ' ';
    if (modes.find(" " + mode + " ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Tmux::WaitFor(const std::string& file) const {
  for (int i = 0; i < 200; ++i) {
    if (std::filesystem::exists(dir_ / file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Tmux::WaitForText(const std::string& text, int tries) const {
  for (int i = 0; i < tries; ++i) {
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace quillbox::testing
