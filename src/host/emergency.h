// What must be undone if a signal ends the run: a temporary report to
// remove and a terminal to give back. This is the program's one piece of
// process-wide mutable state, because a signal handler can reach nothing
// else; it is written only by the file layer and the terminal layer, and the
// handler uses only async-signal-safe calls (write, tcsetattr, tcflush,
// unlink).
#ifndef QUILLBOX_HOST_EMERGENCY_H_
#define QUILLBOX_HOST_EMERGENCY_H_

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace quillbox {

/// How many temporary files can wait for removal at once: one for each
/// output of a run.
inline constexpr unsigned kEmergencyTempFiles = 8;

/// The temporary file of the output `slot` (below kEmergencyTempFiles) to
/// remove on a fatal signal; empty clears it.
void SetEmergencyTempFile(std::string_view path, unsigned slot = 0);

/// The terminal to restore on a fatal signal or a stop: its saved modes
/// and the bytes that give it back, and the raw modes and bytes that take
/// it again after a continue. A null `saved` clears it.
void SetEmergencyTerminal(int fd, const termios* saved, const termios* raw,
                          std::string_view restore_bytes,
                          std::string_view resume_bytes);

/// True once after a resize or a continue: the terminal must be redrawn.
bool ConsumeRedrawRequest();

/// Undoes what is registered, once; safe inside a signal handler.
void RunEmergencyCleanup();

/// Installs handlers for every signal whose default action ends the process
/// (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the
/// real-time signals, the fatal ones, ...): they clean up once, with every
/// other signal held back, then end the process by the first signal. A
/// signal ignored when we started stays ignored (nohup). SIGTSTP gives the
/// terminal back before stopping and SIGCONT takes it again; SIGWINCH asks
/// for a redraw. SIGPIPE is ignored: a closed standard output must not cost
/// the report. SIGXFSZ is ignored: a write past the file size limit fails
/// as a full disk does, on the error path.
void InstallSignalHandlers();

/// Holds back every signal while it lives, so that a handler never sees a
/// registration half made.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  /// Signals stay held once it goes, to the end of the process: what they
  /// would end is done, and a status of 128+n would no longer be true.
  void HoldToTheEnd() { held_ = true; }

 private:
  sigset_t saved_;
  bool held_ = false;
};

/// While it lives, SIGINT (Ctrl+C on a terminal in its ordinary modes)
/// interrupts a blocking read instead of ending the run; Interrupted() then
/// tells. For a prompt answered on a terminal without the line editor.
class InterruptCatch {
 public:
  InterruptCatch();
  ~InterruptCatch();
  InterruptCatch(const InterruptCatch&) = delete;
  InterruptCatch& operator=(const InterruptCatch&) = delete;
  /// True once Ctrl+C came.
  bool Interrupted() const;

 private:
  struct sigaction saved_;
};

/// While it lives, in a run that follows its log: SIGTERM, SIGINT and
/// SIGHUP ask the run to stop (it then writes its outputs and ends 0), and
/// SIGUSR1 asks for its outputs now. A second signal that ends a run, once
/// a stop was asked, ends it at once as any signal does, its temporary
/// files removed. A signal ignored when the run started stays ignored.
class FollowSignals {
 public:
  FollowSignals();
  ~FollowSignals();
  FollowSignals(const FollowSignals&) = delete;
  FollowSignals& operator=(const FollowSignals&) = delete;
  /// The signal that asked the run to stop, or 0.
  int stop_signal() const;
  /// True once after each SIGUSR1.
  bool ConsumeWriteRequest();
  /// Takes signals again where putting an output in place held them to
  /// the end: a run that follows has more to do.
  void TakeSignalsAgain();
  /// Readable once one of these signals came (-1 where no pipe could be
  /// had): a wait polls it beside its time. ClearWake empties it.
  int wake_fd() const { return wake_read_; }
  void ClearWake();

 private:
  sigset_t mask_;
  int wake_read_ = -1;
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_EMERGENCY_H_
