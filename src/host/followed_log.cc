#include "host/followed_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/limits.h"
#include "base/line_count.h"
#include "host/clock.h"
#include "host/rotated_logs.h"

namespace quillbox {
namespace {

// How many of a file's first bytes, and of those before where it was read
// to, tell it from another.
constexpr size_t kFingerprint = 4096;
// The most a look reads of a file that grew.
constexpr uint64_t kMostALook = uint64_t{1} << 20;
// Looks without growth before a renamed file is taken as done.
constexpr int kQuietLooks = 2;

int64_t MtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
         st.st_mtim.tv_nsec;
}

// Up to `count` bytes of `fd` from `offset`, fewer only at its end.
std::string ReadAt(int fd, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, bytes.data() + got, count - got,
                      static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFromErrno(errno, FileOp::kRead);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

FollowedLog::FollowedLog(std::string name, FollowWaiter& waiter,
                         int interval_ms)
    : name_(std::move(name)),
      waiter_(waiter),
      interval_ms_(interval_ms),
      stream_(false) {
  fd_ = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) ThrowFromErrno(errno, FileOp::kOpenLog);
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    int err = errno;
    close(fd_);
    ThrowFromErrno(err, FileOp::kOpenLog);
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  mtime_ns_ = MtimeNs(st);
}

FollowedLog::FollowedLog(int fd, std::string name, FollowWaiter& waiter,
                         int interval_ms)
    : name_(std::move(name)),
      waiter_(waiter),
      interval_ms_(interval_ms),
      stream_(true),
      fd_(fd) {}

FollowedLog::~FollowedLog() {
  if (!stream_ && fd_ >= 0) close(fd_);
}

size_t FollowedLog::Read(char* into, size_t room) {
  for (;;) {
    if (ready_ > 0) {
      size_t n = std::min(room, ready_);
      std::memcpy(into, pending_.data() + front_, n);
      front_ += n;
      ready_ -= n;
      return n;
    }
    if (end_ != FollowEnd::kNone) return 0;
    Look();
    if (ready_ > 0 || end_ != FollowEnd::kNone) continue;
    if (!waiter_.Wait(interval_ms_)) end_ = FollowEnd::kStopped;
  }
}

void FollowedLog::BeginNextFile() {
  pending_.clear();
  front_ = ready_ = 0;
  end_ = FollowEnd::kNone;
  now_named_.clear();
  read_ = 0;
  head_.clear();
  tail_.clear();
  quiet_looks_ = 0;
  if (restart_) {
    restart_ = false;
    return;
  }
  close(fd_);
  fd_ = -1;  // Look opens the file at the name
}

void FollowedLog::StartAt(uint64_t at) {
  const uint64_t window = std::min<uint64_t>(at, kFingerprint);
  head_ = ReadAt(fd_, 0, static_cast<size_t>(window));
  tail_ = ReadAt(fd_, at - window, static_cast<size_t>(window));
  read_ = at;
}

void FollowedLog::Took(const char* bytes, size_t count) {
  if (front_ > 0) {
    pending_.erase(0, front_);
    front_ = 0;
  }
  pending_.append(bytes, count);
  ready_ = WholeLinesLength(pending_);
  // A line that outgrows a field and a buffer goes on as it stands: a
  // whole reading of it fails (or not) there just the same.
  if (pending_.size() - ready_ > kMaxTextLength + kReadBuffer)
    ready_ = pending_.size();
}

bool FollowedLog::ReadOn(uint64_t size) {
  if (size <= read_) return false;
  std::string bytes = ReadAt(
      fd_, read_, static_cast<size_t>(std::min(size - read_, kMostALook)));
  if (bytes.empty()) return false;
  if (head_.size() < kFingerprint && read_ == head_.size())
    head_.append(bytes, 0, std::min(bytes.size(), kFingerprint - head_.size()));
  tail_ += bytes.size() >= kFingerprint
               ? bytes.substr(bytes.size() - kFingerprint)
               : bytes;
  if (tail_.size() > kFingerprint) tail_.erase(0, tail_.size() - kFingerprint);
  read_ += bytes.size();
  Took(bytes.data(), bytes.size());
  return true;
}

bool FollowedLog::SameStart(int fd) const {
  return ReadAt(fd, 0, head_.size()) == head_ &&
         ReadAt(fd, read_ - tail_.size(), tail_.size()) == tail_;
}

void FollowedLog::EndFile(FollowEnd why) {
  ready_ = pending_.size() - front_;
  end_ = why;
  if (now_named_.empty()) now_named_ = name_;
}

std::string FollowedLog::RenamedTo() const {
  try {
    for (const RotatedLog& rotated : FindRotatedLogs(name_).logs) {
      struct stat st;
      if (stat(rotated.path.c_str(), &st) == 0 && st.st_dev == device_ &&
          st.st_ino == inode_)
        return rotated.path;
    }
  } catch (const RunError&) {
    // A directory that cannot be read: the name it was followed by.
  }
  return name_;
}

void FollowedLog::Look() {
  if (stream_) return LookAtStream();
  if (fd_ < 0) {
    // A new file at the name, once there is one to read.
    int fd = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return Missing();
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return Missing();
    }
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    mtime_ns_ = MtimeNs(st);
    missing_looks_ = 0;
  }
  struct stat held, named;
  if (fstat(fd_, &held) != 0) ThrowFromErrno(errno, FileOp::kRead);
  uint64_t size = static_cast<uint64_t>(held.st_size);
  bool has_name = stat(name_.c_str(), &named) == 0;
  if (has_name && named.st_dev == device_ && named.st_ino == inode_) {
    quiet_looks_ = 0;
    missing_looks_ = 0;
    bool written = MtimeNs(held) != mtime_ns_;
    mtime_ns_ = MtimeNs(held);
    if (size < read_ || ((size > read_ || written) && !SameStart(fd_)))
      return Truncated();
    ReadOn(size);
    return;
  }
  // Renamed away, or removed: the file held is read to its end first.
  quiet_looks_ = ReadOn(size) ? 0 : quiet_looks_ + 1;
  if (ready_ > 0 || quiet_looks_ < kQuietLooks) return;
  if (!has_name || !S_ISREG(named.st_mode) || named.st_size == 0)
    return Missing();
  int fd = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Missing();
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) >= read_ && SameStart(fd)) {
    // The same log under a new inode (a copy over it, a rename back).
    close(fd_);
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    mtime_ns_ = MtimeNs(st);
    quiet_looks_ = 0;
    waiter_.Tell(name_ + ": the same log under a new inode; read on");
    return;
  }
  close(fd);
  now_named_ = RenamedTo();
  waiter_.Tell(name_ + ": a new file at the name; the one before is read");
  EndFile(FollowEnd::kNextFile);
}

void FollowedLog::Truncated() {
  // The copy logrotate made before it truncated: among the newest plain
  // rotated logs, one with this file's first bytes and its bytes before
  // read_.
  std::string copy;
  try {
    FoundRotated found = FindRotatedLogs(name_);
    int looked = 0;
    for (auto it = found.logs.rbegin(); it != found.logs.rend() && looked < 2;
         ++it) {
      const std::string& path = it->path;
      bool compressed = path.ends_with(".gz") || path.ends_with(".xz") ||
                        path.ends_with(".bz2");
      int fd = compressed ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      ++looked;
      if (regular && static_cast<uint64_t>(st.st_size) >= read_ &&
          SameStart(fd)) {
        int held = fd_;
        fd_ = fd;
        while (ReadOn(static_cast<uint64_t>(st.st_size))) {
        }
        fd_ = held;
        copy = it->path;
      }
      close(fd);
      if (!copy.empty()) break;
    }
  } catch (const RunError&) {
    // A directory that cannot be read has no copy to offer.
  }
  waiter_.Tell(copy.empty()
                   ? name_ +
                         ": truncated, and no copy of it found; read again "
                         "from its start"
                   : name_ + ": truncated; the rest of it read from its copy " +
                         copy);
  restart_ = true;
  now_named_ = copy;
  EndFile(FollowEnd::kNextFile);
}

void FollowedLog::Missing() {
  // Told after a minute, then once an hour.
  const int64_t minute = std::max(1, 60000 / interval_ms_);
  const int64_t hour = 60 * minute;
  ++missing_looks_;
  if (missing_looks_ == minute ||
      (missing_looks_ > minute && (missing_looks_ - minute) % hour == 0))
    waiter_.Tell(name_ + ": no file to read at the name (" +
                 LocalClockText(false) + "); still waiting");
}

void FollowedLog::LookAtStream() {
  pollfd ready = {fd_, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return;
  char bytes[kReadBuffer];
  ssize_t n;
  do {
    n = read(fd_, bytes, sizeof bytes);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EAGAIN) return;
  if (n < 0) ThrowFromErrno(errno, FileOp::kRead);
  if (n == 0) return EndFile(FollowEnd::kStreamEnd);
  Took(bytes, static_cast<size_t>(n));
}

}  // namespace quillbox
