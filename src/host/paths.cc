/*
 * Cuts and normalizes names as plain text, and asks the file system through stat whether a path is
 * a directory.
 */
#include "host/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace quillbox {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // A trailing slash counts as the cut: "logs/" gives "logs", not ".".
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path, FileOp op) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  int err = errno;
  if (err == ENOENT || err == ENOTDIR) return false;
  ThrowFromErrno(err, op);
}

std::string FullPath(const std::string& name) {
  std::error_code ec;
  auto full = std::filesystem::absolute(name, ec);
  // Links are not resolved, so two names that reach one file through a link still differ; on
  // failure the name comes back unchanged.
  return ec ? name : full.lexically_normal().string();
}

}  // namespace quillbox
