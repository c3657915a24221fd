// What must be undone if a signal ends the run: a temporary report to
// remove and a terminal to give back. This is the program's one piece of
// process-wide mutable state, because a signal handler can reach nothing
// else; it is written only by the file layer and the terminal layer, and the
// handler uses only async-signal-safe calls (write, tcsetattr, unlink).
#ifndef QUILLBOX_HOST_EMERGENCY_H_
#define QUILLBOX_HOST_EMERGENCY_H_

#include <termios.h>

#include <string_view>

namespace quillbox {

/// The temporary report to remove on a fatal signal; empty clears it.
void SetEmergencyTempFile(std::string_view path);

/// The terminal to restore on a fatal signal or a stop: its saved modes
/// and the bytes that give it back, and the raw modes and bytes that take
/// it again after a continue. A null `saved` clears it.
void SetEmergencyTerminal(int fd, const termios* saved, const termios* raw,
                          std::string_view restore_bytes,
                          std::string_view resume_bytes);

/// True once after a resize or a continue: the terminal must be redrawn.
bool TakeRedrawRequest();

/// Undoes what is registered, once; safe inside a signal handler.
void RunEmergencyCleanup();

/// Installs handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal
/// signals that clean up, then die of the same signal; SIGTSTP gives the
/// terminal back before stopping and SIGCONT takes it again; SIGWINCH asks
/// for a redraw. SIGPIPE is ignored: a closed standard output must not cost
/// the report.
void InstallSignalHandlers();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_EMERGENCY_H_
