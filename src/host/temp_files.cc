#include "host/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/paths.h"

namespace quillbox {
namespace {

constexpr std::string_view kPrefix = ".quillbox-";
constexpr std::string_view kReportPrefix = ".quillbox-report-";
constexpr std::string_view kReportSuffix = ".tmp";
constexpr size_t kReportLetters = 16;
constexpr int kQuietSeconds = 60;
static_assert(kReportSuffix.size() == kTemporaryReportSuffix);

// Hex digits that differ from run to run and attempt to attempt.
std::string Mixed(unsigned attempt, int digits) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long mix =
      (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
      static_cast<unsigned long long>(now.tv_sec) ^
      static_cast<unsigned long long>(getpid()) * 2654435761ull ^
      attempt * 40503ull * 0x9E3779B97F4A7C15ull;
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", mix);
  // Keeps the last `digits` of the sixteen hex digits printed, so `digits` must not exceed 16: 6
  // starts the copy at text + 10.
  return std::string(text + 16 - digits, static_cast<size_t>(digits));
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string InDirectory(const std::string& dir, const std::string& base) {
  return (dir == "/" ? "" : dir) + "/" + base;
}

std::string TemporaryReportBase(unsigned attempt) {
  return std::string(kReportPrefix) + Mixed(attempt, kReportLetters) +
         std::string(kReportSuffix);
}

std::string TemporaryReportPattern() {
  // Ten hex digits and the six X's make the sixteen letters that IsTemporaryReportName counts;
  // mkostemps needs the X's directly before the suffix.
  return std::string(kReportPrefix) + Mixed(0, kReportLetters - 6) + "XXXXXX" +
         std::string(kReportSuffix);
}

std::string TemporaryBase(unsigned attempt, const std::string& prefix) {
  return std::string(kPrefix) + prefix + Mixed(attempt, 6);
}

bool IsTemporaryReportName(const std::string& base) {
  if (base.size() !=
          kReportPrefix.size() + kReportLetters + kReportSuffix.size() ||
      !base.starts_with(kReportPrefix) || !base.ends_with(kReportSuffix))
    return false;
  for (size_t i = kReportPrefix.size(); i < base.size() - kReportSuffix.size();
       ++i)
    if (!IsAlnum(base[i])) return false;
  return true;
}

bool RemoveFile(const std::string& path) {
  for (;;) {
    if (unlink(path.c_str()) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void RemoveAbandonedTemporaries(const std::string& dir) {
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr) return;
  time_t now = time(nullptr);
  while (dirent* entry = readdir(entries)) {
    std::string base = entry->d_name;
    if (!IsTemporaryReportName(base) && !base.starts_with(kIncompletePrefix))
      continue;
    std::string path = InDirectory(dir, base);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, named;
    // Ours by its name whoever owns it (a run of root's, or another
    // user's in a directory we share), a regular file, quiet for a while,
    // and nobody's lock on it; still the file the name gives once it is
    // locked. Where we may not remove it, the unlink fails and it stays.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime >= kQuietSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      unlink(path.c_str());
    close(fd);
  }
  closedir(entries);
}

std::string CopiesDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/' && IsDirectory(state) &&
      MayCreateIn(state))
    return state;
  return "/var/tmp";
}

int SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot sync a directory has nothing to sync.
    if (errno != EINVAL && errno != EROFS) err = errno;
    break;
  }
  close(fd);
  return err;
}

bool MayCreateIn(const std::string& dir) {
  // Creating an entry takes both write and search permission on the directory; AT_EACCESS asks for
  // the effective user, as the later open will.
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace quillbox
