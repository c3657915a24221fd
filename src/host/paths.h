// Small helpers on file names shared by the log and the report.
#ifndef QUILLBOX_HOST_PATHS_H_
#define QUILLBOX_HOST_PATHS_H_

#include <string>

#include "base/errors.h"

namespace quillbox {

/// The directory part of `path`: "." for a bare name, "/" for "/name".
std::string DirectoryOf(const std::string& path);

/// True when `path` names a directory (through links).
bool IsDirectory(const std::string& path);
/// The same, where a directory that cannot be looked at is not taken for a
/// missing one: false when `path`, or a directory above it, does not exist
/// or is no directory; any other failure (EIO, EACCES) is thrown as met by
/// `op`.
bool DirectoryExists(const std::string& path, FileOp op);

/// The absolute, lexically normal form of a name, for comparing two names.
std::string FullPath(const std::string& name);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_PATHS_H_
