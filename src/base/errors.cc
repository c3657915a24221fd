#include "base/errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/shown.h"

namespace quillbox {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {5, "Illegal function call"},   {7, "Out of memory"},
    {14, "Out of string space"},    {52, "Bad file name or number"},
    {53, "File not found"},         {55, "File already open"},
    {57, "Device I/O error"},       {61, "Disk full"},
    {62, "Input past end of file"}, {64, "Bad file name"},
    {67, "Too many files"},         {68, "Device unavailable"},
    {70, "Permission denied"},      {71, "Disk not ready"},
    {72, "Disk-media error"},       {75, "Path/File access error"},
    {76, "Path not found"},
};

// FNV-1a over the file's base name, folded to 16 bits: independent of the
// directory the source was built in.
uint16_t HashFileName(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return static_cast<uint16_t>(h ^ (h >> 16));
}

}  // namespace

std::string_view ErrorMessage(int number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Unprintable error";
}

ErrorSite ErrorSite::Here(SourceLocation where) {
  return {HashFileName(where.file_name()), static_cast<uint16_t>(where.line())};
}

std::string ErrorSite::Text() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

RunError::RunError(ErrorNumber number, SourceLocation where)
    : std::runtime_error(std::string(ErrorMessage(static_cast<int>(number)))),
      number_(static_cast<int>(number)),
      site_(ErrorSite::Here(where)) {}

RunError::RunError(ErrorNumber number, std::string_view cause,
                   SourceLocation where)
    : RunError(number, where) {
  cause_ = cause;
}

std::string DiagnosticText(const RunError& error, int64_t line) {
  std::string text = "quillbox: ";
  if (!error.file().empty()) {
    text += ShownSetting(error.file());
    // Appended a piece at a time: g++ 12 at -O3 takes ":" + a string for a
    // memcpy that overlaps (-Wrestrict), a false alarm.
    if (line > 0) {
      text += ':';
      text += std::to_string(line);
    } else if (error.offset() >= 0) {
      text += ": byte ";
      text += std::to_string(error.offset());
    }
    text += ": ";
  }
  text += error.what();
  if (!error.cause().empty()) {
    text += ": ";
    text += error.cause();
  }
  return text;
}

std::string ErrorText(int number, ErrorSite site) {
  std::string text(ErrorMessage(number));
  text += " in module QUILLBOX at address ";
  text += site.Text();
  return text;
}

// The host's errno values, each onto the message that names its cause best
// on a Unix file system (a full disk, a missing directory, a lock). ENOENT
// depends on the operation: a missing log is "File not found", a missing
// directory for the report "Path not found" (opening the log in a missing
// directory is told apart by the caller).
ErrorNumber ErrorFromErrno(int err, FileOp op) {
  switch (err) {
    case ENOENT:
      return op == FileOp::kOpenLog ? ErrorNumber::kFileNotFound
                                    : ErrorNumber::kPathNotFound;
    case ENOTDIR:
      return ErrorNumber::kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return ErrorNumber::kBadFileName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorNumber::kDiskFull;
    case EIO:
      return ErrorNumber::kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return ErrorNumber::kTooManyFiles;
    case ENOMEM:
      return ErrorNumber::kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return ErrorNumber::kDeviceUnavailable;
    case ENOMEDIUM:
      return ErrorNumber::kDiskNotReady;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
    case EPERM:
      return ErrorNumber::kPermissionDenied;
    default:  // EACCES, EISDIR and any other access failure
      return ErrorNumber::kPathFileAccessError;
  }
}

void ThrowFromErrno(int err, FileOp op, SourceLocation where) {
  throw RunError(ErrorFromErrno(err, op), std::strerror(err), where);
}

}  // namespace quillbox
