#include "host/report_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "host/emergency.h"
#include "host/in_place.h"
#include "host/paths.h"
#include "host/temp_files.h"

namespace quillbox {
namespace {

// Links followed from the report name before it is "Bad file name", as
// the kernel's ELOOP.
constexpr int kMaxLinks = 40;

// The descriptor that a name reaches by itself, or -1.
int DescriptorNamed(const std::string& name) {
  if (name == "-") return 1;
  std::string path = FullPath(name);
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/",
                                  "/proc/thread-self/fd/",
                                  "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& prefix : prefixes) {
    if (!path.starts_with(prefix)) continue;
    std::string digits = path.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return std::stoi(digits);
  }
  return -1;
}

// A symlink in a sticky, world-writable directory is followed only by its
// owner or when the directory's owner owns it (protected_symlinks).
void RefuseProtectedLink(const std::string& link, const struct stat& st) {
  struct stat dir;
  if (stat(DirectoryOf(link).c_str(), &dir) != 0) return;
  bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  if (shared && st.st_uid != geteuid() && st.st_uid != dir.st_uid)
    throw RunError(ErrorNumber::kPermissionDenied,
                   "a link in a sticky directory that belongs to another "
                   "user");
}

// True when `st` is the file standard output is open on.
bool IsStandardOutput(const struct stat& st) {
  struct stat out;
  return fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
         out.st_ino == st.st_ino;
}

// True when the file `name` reaches (links followed) is standard output's.
bool NamesStandardOutput(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && IsStandardOutput(st);
}

struct LinkTarget {
  std::string path;     // the name once every link is followed
  bool exists = false;  // `st` then holds what it is
  struct stat st = {};
  int descriptor = -1;  // the open descriptor the name reaches, or -1
};

// Follows the links of the report name to the file that will hold the
// report, which may not exist yet (its directory must).
LinkTarget FollowLinks(const std::string& name) {
  LinkTarget place;
  place.path = name;
  for (int hops = 0;; ++hops) {
    place.descriptor = DescriptorNamed(place.path);
    if (place.descriptor >= 0) return place;
    struct stat st;
    if (lstat(place.path.c_str(), &st) != 0) {
      int err = errno;
      if (err != ENOENT) ThrowFromErrno(err, FileOp::kOpenReport);
      if (!DirectoryExists(DirectoryOf(place.path), FileOp::kOpenReport))
        throw RunError(ErrorNumber::kPathNotFound,
                       "a directory in the name does not exist");
      return place;
    }
    if (!S_ISLNK(st.st_mode)) {
      place.exists = true;
      place.st = st;
      return place;
    }
    if (hops == kMaxLinks)
      throw RunError(ErrorNumber::kBadFileName, "too many links");
    RefuseProtectedLink(place.path, st);
    char target[PATH_MAX];
    ssize_t n = readlink(place.path.c_str(), target, sizeof target);
    if (n < 0) ThrowFromErrno(errno, FileOp::kOpenReport);
    std::string to(target, static_cast<size_t>(n));
    place.path = to.starts_with('/') ? to : DirectoryOf(place.path) + "/" + to;
  }
}

// True when we may give a file of ours the group `gid`: our own, or one of
// our supplementary groups.
bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, gid) !=
                          groups.begin() + count;
}

// True when renaming a new file over `st` would not replace it for every
// name it has, would fail after the whole scan, or would leave a report of
// another owner or group than the old one.
bool RenameWouldNotDo(const struct stat& st, const std::string& dir) {
  if (st.st_nlink > 1) return true;
  if (geteuid() != 0 && (st.st_uid != geteuid() || !InGroup(st.st_gid)))
    return true;
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return true;
  struct stat ds;
  if (stat(dir.c_str(), &ds) != 0) return false;
  uid_t me = geteuid();
  return (ds.st_mode & S_ISVTX) && me != 0 && st.st_uid != me &&
         ds.st_uid != me;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool ReportReachesStandardOutput(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  int descriptor = DescriptorNamed(name);
  if (descriptor < 0) return NamesStandardOutput(name);
  // Standard output itself, whatever fstat says of it.
  if (descriptor == STDOUT_FILENO) return true;
  struct stat st;
  return fstat(descriptor, &st) == 0 && IsStandardOutput(st);
}

bool LogIsStandardOutput(const std::string& name) {
  return name != "-" && name.find('\0') == std::string::npos &&
         NamesStandardOutput(name);
}

namespace {

// "File already open", for `log` among `logs` (named when they are many).
[[noreturn]] void AlreadyOpen(
    const std::vector<NamedLog>& logs, const NamedLog& log,
    SourceLocation where = SourceLocation::current()) {
  throw RunError(ErrorNumber::kFileAlreadyOpen,
                 logs.size() == 1 ? std::string("the report names the log")
                                  : "the report names the log " + log.name,
                 where);
}

// "File already open" when `st` is one of `logs`.
void RefuseLogs(const struct stat& st, const std::vector<NamedLog>& logs,
                SourceLocation where = SourceLocation::current()) {
  for (const NamedLog& log : logs)
    if (st.st_dev == log.device && st.st_ino == log.inode)
      AlreadyOpen(logs, log, where);
}

}  // namespace

ReportFile::ReportFile(const std::string& name, const std::string& log_name,
                       const LogFile& log)
    : ReportFile(
          name, std::vector<NamedLog>{{log_name, log.device(), log.inode()}}) {}

ReportFile::ReportFile(const std::string& name,
                       const std::vector<NamedLog>& logs, unsigned slot)
    : slot_(slot), name_(name) {
  if (name.empty())
    throw RunError(ErrorNumber::kBadFileNameOrNumber, "an empty file name");
  if (name.find('\0') != std::string::npos)
    throw RunError(ErrorNumber::kBadFileName, "a NUL byte in the name");
  for (const NamedLog& log : logs)
    if (name != "-" && log.name != "-" && FullPath(name) == FullPath(log.name))
      AlreadyOpen(logs, log);

  LinkTarget place = FollowLinks(name);
  if (place.descriptor >= 0) {
    OpenDescriptor(place.descriptor, logs);
    return;
  }
  target_ = place.path;
  dir_ = DirectoryOf(target_);
  if (!place.exists) {
    file_mode_ = 0666 & ~CurrentUmask();
    target_absent_ = true;
    CreateTemporary(dir_);
    return;
  }
  const struct stat& st = place.st;
  RefuseLogs(st, logs);
  if (S_ISDIR(st.st_mode))
    throw RunError(ErrorNumber::kPathFileAccessError, "it is a directory");
  if (!S_ISREG(st.st_mode)) {
    OpenDirect(target_);
    return;
  }
  file_mode_ = st.st_mode & 07777;
  uid_ = st.st_uid;
  gid_ = st.st_gid;
  if (RenameWouldNotDo(st, dir_)) {
    OpenInPlace(target_);
    return;
  }
  int probe = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) ThrowFromErrno(errno, FileOp::kOpenReport);
  close(probe);
  CreateTemporary(dir_);
}

void ReportFile::OpenDescriptor(int number, const std::vector<NamedLog>& logs) {
  mode_ = Mode::kDirect;
  fd_ = fcntl(number, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0)
    throw RunError(ErrorNumber::kBadFileNameOrNumber,
                   "no such open descriptor");
  sink_.set_fd(fd_);
  // What the descriptor is must be known before a byte goes to it: it may
  // be a log.
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowFromErrno(errno, FileOp::kOpenReport);
  RefuseLogs(st, logs);
  if ((fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY)
    throw RunError(ErrorNumber::kPathFileAccessError,
                   "the descriptor is open for reading only");
}

void ReportFile::OpenDirect(const std::string& path) {
  mode_ = Mode::kDirect;
  // Without blocking, so that a FIFO with no reader fails (ENXIO) instead
  // of waiting for one; writes then block as usual.
  fd_ = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) ThrowFromErrno(errno, FileOp::kOpenReport);
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  sink_.set_fd(fd_);
}

void ReportFile::OpenInPlace(const std::string& path) {
  // Read too, so that the old contents can be kept aside while the new
  // ones are copied in; a report we may only write has no copy aside.
  target_fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  target_readable_ = target_fd_ >= 0;
  if (target_fd_ < 0 && errno == EACCES)
    target_fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (target_fd_ < 0) ThrowFromErrno(errno, FileOp::kOpenReport);
  // The new report is written whole first: beside the old one, or where
  // temporary files go when its directory is not ours to write.
  CreateTemporary(MayCreateIn(dir_) ? dir_ : CopiesDirectory());
  mode_ = Mode::kInPlace;
}

void ReportFile::CreateTemporary(const std::string& dir) {
  mode_ = Mode::kReplace;
  temp_dir_ = dir;
  sink_.set_write_behind(true);  // it is synced before it takes its name
  RemoveAbandonedTemporaries(dir);
  // Unnamed until the commit, where /proc lets it be linked in; locked
  // from birth, so that no other run takes it for an abandoned one.
  if (access("/proc/self/fd", X_OK) == 0) {
    fd_ = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);
      unnamed_ = true;
      sink_.set_fd(fd_);
      return;
    }
    int err = errno;
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
      ThrowFromErrno(err, FileOp::kOpenReport);
  }
  std::string path = InDirectory(dir, TemporaryReportPattern());
  {
    SignalBlock block;  // named and registered as one step
    fd_ = mkostemps(path.data(), kTemporaryReportSuffix, O_CLOEXEC);
    if (fd_ >= 0) {
      flock(fd_, LOCK_EX);
      SetEmergencyTempFile(path, slot_);
    }
  }
  if (fd_ < 0) ThrowFromErrno(errno, FileOp::kOpenReport);
  temp_path_.swap(path);  // no memory needed once it has a name
  sink_.set_fd(fd_);
}

int ReportFile::GiveName(const std::string& path, bool final) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  // The name it will have is made first: once it is named, nothing may
  // fail before it is registered for removal.
  std::string named = final ? std::string() : path;
  SignalBlock block;  // named and registered as one step
  // Never over another file: a link never is, a rename by RENAME_NOREPLACE.
  int done = unnamed_ ? linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(),
                               AT_SYMLINK_FOLLOW)
                      : renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD,
                                  path.c_str(), RENAME_NOREPLACE);
  if (done != 0) return errno;
  // The report's own name is no temporary file for a signal to remove.
  temp_path_.swap(named);
  SetEmergencyTempFile(temp_path_, slot_);
  unnamed_ = false;
  return 0;
}

void ReportFile::NameTemporary(const std::string& prefix) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path =
        InDirectory(temp_dir_, prefix.empty() ? TemporaryReportBase(attempt)
                                              : TemporaryBase(attempt, prefix));
    int err = GiveName(path);
    if (err == 0) return;
    if (err != EEXIST) ThrowFromErrno(err, FileOp::kWrite);
  }
  ThrowFromErrno(EEXIST, FileOp::kWrite);
}

ReportFile::~ReportFile() {
  Abandon();
  if (!kept_path_.empty()) unlink(kept_path_.c_str());
}

bool ReportFile::is_terminal() const { return fd_ >= 0 && isatty(fd_); }

void ReportFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (target_fd_ >= 0) close(target_fd_);
  target_fd_ = -1;
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    SetEmergencyTempFile("", slot_);
    temp_path_.clear();
  }
}

void ReportFile::Commit() {
  Prepare();
  PutInPlace();
}

void ReportFile::Prepare() {
  sink_.Flush();
  if (mode_ == Mode::kReplace) {
    // The old report's owner (as root) and group, whatever the directory
    // would give a new file: only a report of ours, in a group of ours,
    // comes here unless we are root. A file system without owners (or one
    // that maps them away) refuses, and has nothing to keep; any other
    // failure would leave the report in another group than before.
    if (uid_ != static_cast<uid_t>(-1)) {
      int done;
      do {
        done =
            fchown(fd_, geteuid() == 0 ? uid_ : static_cast<uid_t>(-1), gid_);
      } while (done != 0 && errno == EINTR);
      if (done != 0 && errno != EPERM && errno != EINVAL && errno != EOPNOTSUPP)
        ThrowFromErrno(errno, FileOp::kWrite);
    }
    if (fchmod(fd_, file_mode_) != 0) ThrowFromErrno(errno, FileOp::kWrite);
  }
  if (mode_ != Mode::kDirect && fsync(fd_) != 0)
    ThrowFromErrno(errno, FileOp::kWrite);
}

bool ReportFile::KeepOld() {
  if (mode_ != Mode::kReplace) return false;
  if (target_absent_) return undoable_ = true;  // undone by removing it
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string path = InDirectory(dir_, TemporaryReportBase(attempt));
    if (linkat(AT_FDCWD, target_.c_str(), AT_FDCWD, path.c_str(), 0) == 0) {
      kept_path_.swap(path);
      return undoable_ = true;
    }
    if (errno != EEXIST) return false;  // no hard links here
  }
  return false;
}

void ReportFile::Undo() {
  // Only where the old report was kept (or there was none): else removing
  // the new one would leave neither.
  if (!placed_ || !undoable_) return;
  int done = kept_path_.empty() ? unlink(target_.c_str())
                                : rename(kept_path_.c_str(), target_.c_str());
  if (done == 0) kept_path_.clear();
  placed_ = false;
  SyncDirectory(dir_);  // the old report back for good
}

void ReportFile::ForgetOld() {
  if (!kept_path_.empty() && RemoveFile(kept_path_)) kept_path_.clear();
}

void ReportFile::PutInPlace() {
  // From here a signal that ends the run could come with the new report in
  // place, where 128+n says the old one was kept: signals are held, and
  // once the report is in place, held to the end of the run.
  SignalBlock hold;
  if (mode_ == Mode::kInPlace) {
    CommitInPlace();
  } else if (mode_ == Mode::kReplace) {
    // A report that is new is linked in under its name at once: no moment
    // with a temporary name. Otherwise it is named, then renamed over.
    bool linked =
        unnamed_ && target_absent_ && GiveName(target_, /*final=*/true) == 0;
    if (!linked) {
      if (unnamed_) NameTemporary("");
      if (rename(temp_path_.c_str(), target_.c_str()) != 0)
        ThrowFromErrno(errno, FileOp::kWrite);
      SetEmergencyTempFile("", slot_);
      temp_path_.clear();
    }
  }
  placed_ = true;
  hold.HoldToTheEnd();
  // The new name lasts through a power loss before the run says it is done.
  if (mode_ == Mode::kReplace) dir_sync_error_ = SyncDirectory(dir_);
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    // Written straight to its place, the report is only now known to be
    // whole; synced and in place, it is whatever close says.
    if (mode_ == Mode::kDirect) ThrowFromErrno(errno, FileOp::kWrite);
    close_error_ = errno;
  }
}

void PlaceTogether(const std::vector<ReportFile*>& reports) {
  // An error names the output it concerns.
  auto concerning = [](ReportFile* report, auto step) {
    try {
      step();
    } catch (RunError& error) {
      if (error.file().empty()) error.set_file(report->name_);
      throw;
    }
  };
  // Those whose old file can be had back are put in place first; one that
  // cannot (rewritten in place, or on a file system without hard links)
  // after them, so that a failure undoes all before it.
  std::vector<ReportFile*> order, last;
  for (ReportFile* report : reports)
    (report->KeepOld() ? order : last).push_back(report);
  order.insert(order.end(), last.begin(), last.end());
  SignalBlock hold;
  for (size_t i = 0; i < order.size(); ++i) {
    try {
      concerning(order[i], [&] { order[i]->PutInPlace(); });
    } catch (...) {
      for (size_t j = i; j-- > 0;) order[j]->Undo();
      throw;
    }
  }
  hold.HoldToTheEnd();
  for (ReportFile* report : reports) report->ForgetOld();
}

void ReportFile::CommitInPlace() {
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowFromErrno(errno, FileOp::kWrite);
  // Held off until the old file holds the whole new report, or its old
  // contents again: a signal then ends the run with nothing lost.
  SignalBlock hold;
  NameTemporary("new-");
  // The new report's name lasts through a power loss before the old file
  // is touched.
  if (int err = SyncDirectory(temp_dir_); err != 0)
    ThrowFromErrno(err, FileOp::kWrite);
  LeftFile kept = ReplaceContents(target_fd_, target_readable_, fd_,
                                  static_cast<uint64_t>(st.st_size), temp_dir_);
  if (!kept.path.empty()) left_behind_.push_back(kept);
  if (!RemoveFile(temp_path_)) left_behind_.push_back({temp_path_, errno});
  SyncDirectory(
      temp_dir_);  // the copies gone: a power loss may bring them back
  SetEmergencyTempFile("", slot_);
  temp_path_.clear();
  close(target_fd_);
  target_fd_ = -1;
}

}  // namespace quillbox
