// The program run: the phases of one QUILLBOX process in order, and the
// error path that ends it on the first error.
//
//   get the file names -> open the log (#1) and the report (#2) -> scan
//   screen -> scan the log -> writing screen -> write the report -> put it
//   in place -> completed screen -> end.
//
// Exit statuses: 0 after a normal run, 2 after the usage text, and on the
// error path the error's number (53 for "File not found", ...).
#ifndef QUILLBOX_RUN_PROGRAM_H_
#define QUILLBOX_RUN_PROGRAM_H_

namespace quillbox {

inline constexpr int kExitUsage = 2;
inline constexpr int kExitBreak = 130;

/// Runs QUILLBOX with main's arguments; returns the exit status. Never
/// throws: without memory anywhere it still ends with a status that tells
/// what happened (7 when nothing was done).
int RunProgram(int argc, char** argv);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_PROGRAM_H_
