#include "host/in_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "base/errors.h"
#include "host/temp_files.h"

namespace quillbox {
namespace {

constexpr size_t kCopyBlock = size_t{1} << 20;

// The file that keeps the old contents while the new ones are copied in.
// It is made under a name that says it is incomplete (and locked, so that
// no other run takes it for abandoned), and named for what it holds only
// once it holds it whole and synced, its name synced too (Complete): a
// name a person is told to use is always true.
class KeptCopy {
 public:
  explicit KeptCopy(const std::string& dir) : dir_(dir) {
    path_ = InDirectory(dir, std::string(kIncompletePrefix) + "XXXXXX");
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) ThrowFromErrno(errno, FileOp::kWrite);
    flock(fd_, LOCK_EX);
  }
  /// Once it holds the old contents, synced: named for them, and its name
  /// synced. 0, or the errno (it then stays incomplete, and is removed).
  int Complete() {
    std::string whole = InDirectory(
        dir_, std::string(kOldPrefix) + path_.substr(path_.size() - 6));
    if (rename(path_.c_str(), whole.c_str()) != 0) return errno;
    path_.swap(whole);
    return SyncDirectory(dir_);
  }
  ~KeptCopy() {
    if (fd_ >= 0) close(fd_);
    if (!keep_) RemoveFile(path_);
  }
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  /// The copy stays on disk: the old contents are there alone.
  void Keep() { keep_ = true; }
  /// The copy is not needed: removed; false when it could not be (it then
  /// stays).
  LeftFile Remove() {
    keep_ = true;
    if (RemoveFile(path_)) return {};
    return {path_, errno};
  }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

// The room and the size limit, checked before anything changes.
void MakeRoom(int target, uint64_t size) {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur)
    ThrowFromErrno(EFBIG, FileOp::kWrite);
  if (size == 0) return;
  if (fallocate(target, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) !=
      0) {
    int err = errno;
    // A file system without fallocate: the copy itself finds out.
    if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL)
      ThrowFromErrno(err, FileOp::kWrite);
  }
}

}  // namespace

int CopyContents(int from, int to, uint64_t size) noexcept {
  std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  if (!block) return ENOMEM;
  for (uint64_t done = 0; done < size;) {
    size_t want =
        static_cast<size_t>(std::min<uint64_t>(kCopyBlock, size - done));
    ssize_t got = pread(from, block.get(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // shorter than it was
    for (ssize_t put = 0; put < got;) {
      ssize_t n = pwrite(to, block.get() + put, static_cast<size_t>(got - put),
                         static_cast<off_t>(done) + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      put += n;
    }
    done += static_cast<uint64_t>(got);
  }
  return 0;
}

LeftFile ReplaceContents(int target, bool readable, int from, uint64_t size,
                         const std::string& dir) {
  struct stat st;
  if (fstat(target, &st) != 0) ThrowFromErrno(errno, FileOp::kWrite);
  uint64_t old_size = static_cast<uint64_t>(st.st_size);
  MakeRoom(target, size);
  std::optional<KeptCopy> kept;
  if (readable) {
    kept.emplace(dir);
    int err = CopyContents(target, kept->fd(), old_size);
    if (err == 0 && fsync(kept->fd()) != 0) err = errno;
    if (err == 0) err = kept->Complete();
    if (err != 0) ThrowFromErrno(err, FileOp::kWrite);  // nothing changed yet
  }

  int err = CopyContents(from, target, size);
  if (err == 0 && ftruncate(target, static_cast<off_t>(size)) != 0) err = errno;
  if (err == 0 && fsync(target) != 0) err = errno;
  if (err == 0) return kept ? kept->Remove() : LeftFile{};
  if (!kept)
    throw RunError(ErrorFromErrno(err, FileOp::kWrite),
                   "the report could not be rewritten, and its old contents, "
                   "which may not be read, could not be kept aside: it holds "
                   "part of the new report");
  // The old contents back, as they were.
  int back = CopyContents(kept->fd(), target, old_size);
  if (back == 0 && ftruncate(target, static_cast<off_t>(old_size)) != 0)
    back = errno;
  if (back == 0 && fsync(target) != 0) back = errno;
  if (back == 0) ThrowFromErrno(err, FileOp::kWrite);
  kept->Keep();
  throw RunError(ErrorFromErrno(err, FileOp::kWrite),
                 "the report could not be rewritten, nor put back: the old "
                 "report is in " +
                     kept->path());
}

}  // namespace quillbox
