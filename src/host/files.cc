#include "host/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "base/errors.h"
#include "base/limits.h"
#include "base/line_count.h"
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
  if (bytes.size() >= capacity_ || bytes.size() >= kDirect) {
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
  if (write_behind_ && count > 0) {
    // Where it cannot be done (a pipe, a file system without it), the
    // fsync does it all.
    sync_file_range(fd_, static_cast<off_t>(written_),
                    static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  }
  written_ += count;
}

namespace {

// The raw bytes read ahead at a time for decompressing, and what a second
// look through a log reads at a time.
constexpr size_t kReadAhead = size_t{1} << 16;
constexpr size_t kLookBlock = size_t{1} << 16;

// A failed read of the log, raised at one place for every way of reading
// it, so that the error's address is the same whichever thread met it.
[[noreturn]] void ReadFailed(int err) {
  if (err == EAGAIN)
    throw RunError(ErrorNumber::kPermissionDenied, "the log is locked");
  ThrowFromErrno(err, FileOp::kRead);
}

}  // namespace

LogFile::LogFile(const std::string& name) {
  if (name.empty())
    throw RunError(ErrorNumber::kBadFileNameOrNumber, "an empty file name");
  if (name.find('\0') != std::string::npos)
    throw RunError(ErrorNumber::kBadFileName, "a NUL byte in the name");
  if (name == "-") {
    // Standard input, read in order from where it stands.
    fd_ = STDIN_FILENO;
    owned_ = false;
  } else {
    // Without waiting for a FIFO's writer: the first read waits, so that
    // the screen is up meanwhile and a resize is drawn.
    fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
      int err = errno;
      if (err == ENOENT &&
          !DirectoryExists(DirectoryOf(name), FileOp::kOpenLog))
        throw RunError(ErrorNumber::kPathNotFound,
                       "a directory in the name does not exist");
      ThrowFromErrno(err, FileOp::kOpenLog);
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  // Typing is no log: in raw mode not even Ctrl+D would end it.
  if (isatty(fd_))
    throw RunError(ErrorNumber::kPathFileAccessError,
                   "the log is a terminal; name a file, or pipe the log in");
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowFromErrno(errno, FileOp::kOpenLog);
  if (S_ISDIR(st.st_mode))
    throw RunError(ErrorNumber::kPathFileAccessError, "it is a directory");
  regular_ = S_ISREG(st.st_mode) && owned_;
  size_ = static_cast<uint64_t>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  mtime_ns_ =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Read, not mapped: a log cut short while it is scanned must end the data
  // early, not raise SIGBUS. No readahead advice either: on a log already in
  // the page cache the kernel's check of the larger window costs more than
  // the reading.
  // A regular file's format is known now, before the scan picks its way
  // of reading; one whose first bytes cannot be read fails at its first
  // read, as any read error does.
  if (regular_) {
    // As many of the first bytes as the file has: a read may give fewer.
    char head[kSniffBytes];
    size_t got = 0;
    bool failed = false;
    while (got < sizeof head) {
      ssize_t n =
          pread(fd_, head + got, sizeof head - got, static_cast<off_t>(got));
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        failed = true;
        break;
      }
    }
    if (!failed) {
      UseFormat(
          SniffFormat(std::string_view(head, got)).value_or(LogFormat::kPlain));
      sniffed_ = true;
    }
  }
}

LogFile::~LogFile() {
  if (fd_ >= 0 && owned_) close(fd_);
}

void LogFile::UseFormat(LogFormat format) {
  decompressor_ = Decompressor::For(format);
  if (decompressor_ && !in_) in_.reset(new char[kReadAhead]);
}

void LogFile::SniffStream() {
  in_.reset(new char[kReadAhead]);
  std::optional<LogFormat> format;
  while (!format && in_end_ < kSniffBytes) {
    size_t n = ReadRaw(in_.get() + in_end_, kSniffBytes - in_end_);
    if (n == 0) {
      raw_ended_ = true;
      break;
    }
    in_end_ += n;
    format = SniffFormat(std::string_view(in_.get(), in_end_));
  }
  UseFormat(format.value_or(LogFormat::kPlain));
  sniffed_ = true;
}

size_t LogFile::ReadAt(char* into, size_t room, uint64_t offset) {
  for (;;) {
    ssize_t n = pread(fd_, into, room, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ReadFailed(errno);
  }
}

size_t LogFile::Read(char* into, size_t room) {
  size_t n = ReadOn(into, room);
  NoteLineEnds(into, n);
  return n;
}

void LogFile::NoteLineEnds(const char* from, size_t count) {
  if (saw_cr_) return;
  saw_cr_ = std::memchr(from, '\r', count) != nullptr;
  saw_lf_ = saw_lf_ || std::memchr(from, '\n', count) != nullptr;
}

bool LogFile::LineFeedsOnly() {
  if (!seekable()) return saw_lf_ && !saw_cr_;
  // The parallel scan reads a plain file at offsets: looked through again.
  char block[kLookBlock];
  bool lf = false;
  try {
    for (uint64_t at = 0;;) {
      size_t n = ReadAt(block, sizeof block, at);
      if (n == 0) break;
      if (std::memchr(block, '\r', n) != nullptr) return false;
      lf = lf || std::memchr(block, '\n', n) != nullptr;
      at += n;
    }
  } catch (const RunError&) {
    return false;  // a read error: nothing to tell
  }
  return lf;
}

size_t LogFile::ReadOn(char* into, size_t room) {
  if (!sniffed_) SniffStream();
  if (decompressor_) return ReadDecompressed(into, room);
  if (in_at_ < in_end_) {
    size_t n = std::min(room, in_end_ - in_at_);
    std::memcpy(into, in_.get() + in_at_, n);
    in_at_ += n;
    return n;
  }
  if (raw_ended_) return 0;
  return ReadRaw(into, room);
}

void LogFile::CheckToEnd() {
  if (!decompressor_) return;
  std::unique_ptr<char[]> scratch(new char[kReadAhead]);
  for (size_t n; (n = ReadDecompressed(scratch.get(), kReadAhead)) > 0;)
    NoteLineEnds(scratch.get(), n);
}

size_t LogFile::ReadDecompressed(char* into, size_t room) {
  for (;;) {
    if (in_at_ == in_end_ && !raw_ended_) {
      in_at_ = 0;
      in_end_ = ReadRaw(in_.get(), kReadAhead);
      raw_ended_ = in_end_ == 0;
    }
    Decompressor::Decoded decoded = decompressor_->Decode(
        std::string_view(in_.get() + in_at_, in_end_ - in_at_),
        raw_ended_ ? Decompressor::InputEnd::kNoneFollows
                   : Decompressor::InputEnd::kMayFollow,
        into, room);
    in_at_ += decoded.used;
    if (decoded.made > 0) return decoded.made;
    if (raw_ended_ && in_at_ == in_end_) return 0;
  }
}

size_t LogFile::ReadRaw(char* into, size_t room) {
  // A log that is not a regular file is read only once it has bytes (or
  // its end): before that, and after every signal (a resize) while it
  // waits, what is pending on the screen is shown.
  for (int wait = 0; !regular_;) {
    pollfd ready = {fd_, POLLIN, 0};
    int n = poll(&ready, 1, wait);
    if (n > 0 || (n < 0 && errno != EINTR)) break;  // the read tells
    wait = hook_ != nullptr ? hook_->BeforeWait() : -1;
  }
  for (;;) {
    ssize_t n = read(fd_, into, room);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ReadFailed(errno);
  }
}

namespace {

// True when `path` is a regular file, which can be read again.
bool Rereadable(const std::string& path) {
  struct stat st;
  return path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

LogPlace PlaceInLog(const std::string& path, uint64_t offset) {
  LogPlace place;
  if (!Rereadable(path)) return place;
  LineCount lines;
  bool saw_cr = false, saw_lf = false;
  bool cr_before = false;    // a CR before the offset
  bool ended_after = false;  // a CR or a Ctrl-Z from the offset on
  bool at_end = false;
  uint64_t done = 0;
  const uint64_t look_to = offset + kLookBlock;
  try {
    LogFile log(path);
    std::unique_ptr<char[]> block(new char[kLookBlock]);
    // Past the 64 KiB after the offset only while no line has ended there.
    while (done < look_to || !ended_after) {
      size_t n = log.Read(block.get(), kLookBlock);
      if (n == 0) {
        at_end = true;
        break;
      }
      const char* at = block.get();
      size_t before = static_cast<size_t>(
          std::min<uint64_t>(n, done < offset ? offset - done : 0));
      lines.Count(at, before);
      cr_before = cr_before || std::memchr(at, '\r', before) != nullptr;
      ended_after = ended_after ||
                    std::memchr(at + before, '\r', n - before) != nullptr ||
                    std::memchr(at + before, '\x1a', n - before) != nullptr;
      size_t looked = static_cast<size_t>(
          std::min<uint64_t>(n, done < look_to ? look_to - done : 0));
      saw_cr = saw_cr || std::memchr(at, '\r', looked) != nullptr;
      saw_lf = saw_lf || std::memchr(at, '\n', looked) != nullptr;
      done += n;
    }
  } catch (...) {
    // Read as far as it can be (a stream cut short fails again where it
    // failed in the run): the line is known if that is past the offset.
  }
  if (done < offset) return place;
  place.line = lines.line();
  place.lf_only = saw_lf && !saw_cr;
  place.in_unended_line =
      at_end && cr_before && !ended_after && done - offset <= kMaxTextLength;
  return place;
}

std::optional<std::string> ReadSmallFile(const std::string& path, size_t most) {
  // A FIFO is not even opened: its writer would take that for its reader.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowFromErrno(errno, FileOp::kRead);
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  // Without blocking, should it have become one since.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowFromErrno(errno, FileOp::kRead);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char block[65536];
  while (bytes.size() < most) {
    ssize_t n = read(fd, block, std::min(sizeof block, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      ThrowFromErrno(err, FileOp::kRead);
    }
    if (n == 0) break;
    bytes.append(block, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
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
