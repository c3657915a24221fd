#include "host/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/errors.h"
#include "host/paths.h"

namespace quillbox {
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

FdSink::FdSink(int fd, bool quiet)
    : fd_(fd),
      quiet_(quiet),
      buffer_(quiet ? new (std::nothrow) char[kBlock] : new char[kBlock]),
      capacity_(buffer_ ? kBlock : 0) {}

FdSink::~FdSink() {
  if (quiet_) WriteAll(fd_, buffer_.get(), used_);
}

void FdSink::WriteLarge(std::string_view bytes) {
  Flush();
  if (bytes.size() >= capacity_) {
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
  if (err != 0 && !quiet_) ThrowFromErrno(err, FileOp::kWrite);
}

LogFile::LogFile(const std::string& name) {
  if (name.empty())
    throw RunError(ErrorNumber::kBadFileNameOrNumber, "an empty file name");
  if (name.find('\0') != std::string::npos)
    throw RunError(ErrorNumber::kBadFileName, "a NUL byte in the name");
  // A FIFO without a writer yet waits for one here, as cat does.
  fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    if (err == ENOENT && !IsDirectory(DirectoryOf(name)))
      throw RunError(ErrorNumber::kPathNotFound,
                     "a directory in the name does not exist");
    ThrowFromErrno(err, FileOp::kOpenLog);
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowFromErrno(errno, FileOp::kOpenLog);
  if (S_ISDIR(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    throw RunError(ErrorNumber::kPathFileAccessError, "it is a directory");
  }
  regular_ = S_ISREG(st.st_mode);
  size_ = static_cast<uint64_t>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Read, not mapped: a log cut short while it is scanned must end the data
  // early, not raise SIGBUS. No readahead advice either: on a log already in
  // the page cache the kernel's check of the larger window costs more than
  // the reading.
}

size_t LogFile::ReadAt(char* into, size_t room, uint64_t offset) {
  for (;;) {
    ssize_t n = pread(fd_, into, room, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN)
      throw RunError(ErrorNumber::kPermissionDenied, "the log is locked");
    ThrowFromErrno(errno, FileOp::kRead);
  }
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

size_t LogFile::Read(char* into, size_t room) {
  // Before a read that would wait, what is pending is shown, and shown
  // again whenever more of it comes due.
  for (int wait = 0; hook_ != nullptr && !regular_;) {
    pollfd ready = {fd_, POLLIN, 0};
    int n = poll(&ready, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) break;  // bytes, the end, or an error the read will tell
    wait = hook_->BeforeWait();
    if (wait < 0) break;
  }
  for (;;) {
    ssize_t n = read(fd_, into, room);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN)
      throw RunError(ErrorNumber::kPermissionDenied, "the log is locked");
    ThrowFromErrno(errno, FileOp::kRead);
  }
}

int64_t LineAt(const std::string& path, uint64_t offset) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return 0;
  }
  int64_t line = 1;
  bool after_cr = false;
  std::unique_ptr<char[]> block(new (std::nothrow) char[1 << 16]);
  uint64_t done = 0;
  while (block && done < offset) {
    ssize_t n =
        read(fd, block.get(),
             static_cast<size_t>(std::min<uint64_t>(1 << 16, offset - done)));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = block[i];
      // An LF ends a line, alone or after a CR; a CR ends one when no LF
      // follows it, which the next byte tells.
      if (c == '\n' || after_cr) ++line;
      after_cr = c == '\r';
    }
    done += static_cast<uint64_t>(n);
  }
  // A CR just before the offset ends the line before the field.
  if (after_cr) line += 1;
  close(fd);
  return block && done == offset ? line : 0;
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as the ones below are open.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) close(null);
  }
}

}  // namespace quillbox
