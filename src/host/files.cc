#include "host/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/errors.h"
#include "host/emergency.h"

namespace quillbox {
namespace {

// Each caller's own line is the error's site.
[[noreturn]] void Fail(int err, FileOp op,
                       SourceLocation where = SourceLocation::current()) {
  throw RunError(ErrorFromErrno(err, op), where);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The absolute, lexically normal form of a name, for comparing two names.
std::string FullPath(const std::string& name) {
  std::error_code ec;
  auto full = std::filesystem::absolute(name, ec);
  return ec ? name : full.lexically_normal().string();
}

// Writes all of [from, from+count); 0, or the errno that stopped it.
int WriteAll(int fd, const char* from, size_t count) noexcept {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, from + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FdSink::FdSink(int fd, bool quiet)
    : fd_(fd), quiet_(quiet), buffer_(new char[kBlock]) {}

FdSink::~FdSink() {
  if (quiet_) WriteAll(fd_, buffer_.get(), used_);
}

void FdSink::WriteLarge(std::string_view bytes) {
  Flush();
  if (bytes.size() >= kBlock) {
    WriteOut(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void FdSink::Flush() {
  size_t count = used_;
  used_ = 0;
  WriteOut(buffer_.get(), count);
}

void FdSink::WriteOut(const char* from, size_t count) {
  int err = WriteAll(fd_, from, count);
  if (err != 0 && !quiet_) Fail(err, FileOp::kWrite);
}

LogFile::LogFile(const std::string& name) {
  if (name.empty()) throw RunError(ErrorNumber::kBadFileNameOrNumber);
  // O_NONBLOCK so that a FIFO without a writer does not hang the open; it
  // is cleared at once, and reads then block as usual.
  fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    int err = errno;
    if (err == ENOENT && !IsDirectory(DirectoryOf(name)))
      throw RunError(ErrorNumber::kPathNotFound);
    Fail(err, FileOp::kOpenLog);
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  if (fstat(fd_, &st) != 0) Fail(errno, FileOp::kOpenLog);
  if (S_ISDIR(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    throw RunError(ErrorNumber::kPathFileAccessError);
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Read, not mapped: a log cut short while it is scanned must end the data
  // early, not raise SIGBUS. No readahead advice either: on a log already in
  // the page cache the kernel's check of the larger window costs more than
  // the reading.
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

size_t LogFile::Read(char* into, size_t room) {
  for (;;) {
    ssize_t n = read(fd_, into, room);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) throw RunError(ErrorNumber::kPermissionDenied);
    Fail(errno, FileOp::kRead);
  }
}

ReportFile::ReportFile(const std::string& name, const std::string& log_name,
                       const LogFile& log) {
  if (name.empty()) throw RunError(ErrorNumber::kBadFileNameOrNumber);
  if (FullPath(name) == FullPath(log_name))
    throw RunError(ErrorNumber::kFileAlreadyOpen);

  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    if (st.st_dev == log.device() && st.st_ino == log.inode())
      throw RunError(ErrorNumber::kFileAlreadyOpen);
    if (S_ISDIR(st.st_mode)) throw RunError(ErrorNumber::kPathFileAccessError);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: no file to replace, so write to it directly.
      fd_ = open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd_ < 0) Fail(errno, FileOp::kOpenReport);
      target_ = name;
      sink_.set_fd(fd_);
      return;
    }
    // The file that will be replaced: through any links, so they stay.
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) == nullptr)
      Fail(errno, FileOp::kOpenReport);
    target_ = resolved;
    int probe = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) Fail(errno, FileOp::kOpenReport);
    close(probe);
    mode_ = st.st_mode & 07777;
    uid_ = st.st_uid;
    gid_ = st.st_gid;
  } else {
    int err = errno;
    if (err != ENOENT) Fail(err, FileOp::kOpenReport);
    if (!IsDirectory(DirectoryOf(name)))
      throw RunError(ErrorNumber::kPathNotFound);
    target_ = name;
    mode_ = 0666 & ~CurrentUmask();
  }

  std::string dir = DirectoryOf(target_);
  std::string base = target_.substr(target_.find_last_of('/') + 1);
  temp_path_ = (dir == "/" ? "" : dir) + "/." + base + ".quillbox-XXXXXX";
  if (target_.find('/') == std::string::npos)
    temp_path_ = "." + base + ".quillbox-XXXXXX";
  fd_ = mkostemp(temp_path_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    temp_path_.clear();
    Fail(err, FileOp::kOpenReport);
  }
  SetEmergencyTempFile(temp_path_);
  sink_.set_fd(fd_);
}

ReportFile::~ReportFile() { Abandon(); }

void ReportFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    SetEmergencyTempFile("");
    temp_path_.clear();
  }
}

void ReportFile::Commit() {
  sink_.Flush();
  if (!temp_path_.empty()) {
    if (geteuid() == 0 && uid_ != static_cast<uid_t>(-1)) {
      int ignored = fchown(fd_, uid_, gid_);
      (void)ignored;
    }
    if (fchmod(fd_, mode_) != 0) Fail(errno, FileOp::kWrite);
    if (fsync(fd_) != 0) Fail(errno, FileOp::kWrite);
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail(errno, FileOp::kWrite);
  if (!temp_path_.empty()) {
    if (rename(temp_path_.c_str(), target_.c_str()) != 0)
      Fail(errno, FileOp::kWrite);
    SetEmergencyTempFile("");
    temp_path_.clear();
  }
}

}  // namespace quillbox
