// The run's errors: the fixed table of error numbers and messages, the
// exception that carries one up to the program run, and the mapping of the
// host's errno values onto the table.
//
// Contract: nothing below the program run ends the process. Every failure is
// thrown as a RunError and caught once, by the error path in program.cc,
// which prints ErrorText() and ends with the error's number as exit status.
#ifndef QUILLBOX_BASE_ERRORS_H_
#define QUILLBOX_BASE_ERRORS_H_

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillbox {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
/// Where a failure was raised, for compilers whose library lacks
/// SourceLocation (clang 14 with libstdc++ 12, for the fuzz build).
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    return SourceLocation(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line)
      : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};
#endif

/// The error numbers the program can meet; each is also the exit status.
enum class ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// The message for an error number; "Unprintable error" for one not in the
/// table.
std::string_view ErrorMessage(int number);

/// Where an error was raised: "SSSS:OOOO", a hash of the source file's name
/// and the line. The same source gives the same text in every build.
struct ErrorSite {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static ErrorSite Here(SourceLocation where = SourceLocation::current());
  std::string Text() const;
};

/// The one exception of the program: an error number and where it arose,
/// and for the diagnostic on standard error a few words of cause, the file
/// it concerns and the byte of that file where the failing field starts.
class RunError : public std::runtime_error {
 public:
  explicit RunError(ErrorNumber number,
                    SourceLocation where = SourceLocation::current());
  RunError(ErrorNumber number, std::string_view cause,
           SourceLocation where = SourceLocation::current());
  int number() const { return number_; }
  ErrorSite site() const { return site_; }
  const std::string& cause() const { return cause_; }
  const std::string& file() const { return file_; }
  /// The byte offset in file() where the failing field starts; -1 if none.
  int64_t offset() const { return offset_; }

  void set_cause(std::string_view cause) { cause_ = cause; }
  /// Names the file, unless one is named already (the innermost wins), and
  /// the byte in it, unless one is noted already.
  void set_file(std::string_view file, int64_t offset = -1) {
    if (!file_.empty()) return;
    file_ = file;
    if (offset_ < 0) offset_ = offset;
  }
  /// Notes the byte where the failing field starts, in the file named
  /// later, unless one is noted already (the innermost wins).
  void set_offset(int64_t offset) {
    if (offset_ < 0) offset_ = offset;
  }

 private:
  int number_;
  ErrorSite site_;
  std::string cause_;
  std::string file_;
  int64_t offset_ = -1;
};

/// Ctrl+C or Ctrl+Break at a prompt: the run ends without an error message.
class BreakError : public std::runtime_error {
 public:
  BreakError() : std::runtime_error("*Break*") {}
};

/// The error line's text: the message, " in module QUILLBOX at address
/// SSSS:OOOO". The error path writes it between two line ends.
std::string ErrorText(int number, ErrorSite site);

/// The diagnostic for standard error, in the form Unix tools use:
/// "quillbox: FILE:LINE: MESSAGE: CAUSE" (no newline), leaving out what the
/// error does not know; with no line, the byte offset ("FILE: byte N: ...").
std::string DiagnosticText(const RunError& error, int64_t line);

/// What a host file operation was doing when it failed, for the errno map.
enum class FileOp { kOpenLog, kOpenReport, kRead, kWrite };

/// Maps a host errno (with the operation that met it) onto the table.
ErrorNumber ErrorFromErrno(int err, FileOp op);

/// Throws the RunError for a host errno, raised at `where`, with the
/// system's words for the errno as its cause.
[[noreturn]] void ThrowFromErrno(
    int err, FileOp op, SourceLocation where = SourceLocation::current());

}  // namespace quillbox

#endif  // QUILLBOX_BASE_ERRORS_H_
