// A tmux server of a test's own, for runs in a real terminal.
#ifndef QUILLBOX_TESTS_TMUX_HELPER_H_
#define QUILLBOX_TESTS_TMUX_HELPER_H_

#include <filesystem>
#include <string>

namespace quillbox::testing {

class Tmux {
 public:
  /// True when tmux can be run here.
  static bool Available();
  /// Starts a server on a socket of its own with one pane of `columns` x
  /// `rows` running `script` with sh in `dir`.
  Tmux(int columns, int rows, const std::filesystem::path& dir,
       const std::string& script);
  ~Tmux();
  /// The pane's text (with `-e`, its colours too), one line per row.
  std::string Capture(bool colours = false) const;
  /// The same with each line the terminal wrapped joined to the next.
  std::string CaptureJoined() const;
  void SendKeys(const std::string& keys) const;
  /// Resizes the pane's window and waits until the pane has the size.
  void Resize(int columns, int rows) const;
  /// Waits until the pane's terminal device itself has the size (tmux may
  /// set it after the pane has taken it), at most ~10 s.
  bool WaitForTtySize(int columns, int rows) const;
  /// Waits until `stty -a` on the pane's terminal shows `mode` (such as
  /// "-echoctl"), at most ~10 s.
  bool WaitForTtyMode(const std::string& mode) const;
  /// Waits until at least `count` typed bytes wait unread in the pane's
  /// terminal, at most ~10 s.
  bool WaitForTypedAhead(int count) const;
  /// What `stty -a` says of the pane's terminal.
  std::string TtyState() const;
  /// The pane's title, as the program in it may have set it.
  std::string Title() const;
  /// The pane's terminal device.
  std::string PaneTty() const;
  /// Waits until `file` exists in the directory (at most ~10 s).
  bool WaitFor(const std::string& file) const;
  /// Waits until the pane shows `text`, at most `tries` looks 50 ms apart.
  bool WaitForText(const std::string& text, int tries = 200) const;

 private:
  std::string Command(const std::string& args) const;
  /// Runs a tmux command; its failure fails the test.
  void Run(const std::string& args) const;
  std::string socket_;
  std::filesystem::path dir_;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_TMUX_HELPER_H_
