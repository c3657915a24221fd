// A library to preload (LD_PRELOAD) into a run of quillbox that makes one
// system call fail, or move fewer bytes, as a sick disk or a signal does:
//
//   QUILLBOX_FAIL_CALL=NAME[@WHERE]:N[+]:HOW
//   QUILLBOX_CALL_COUNT=FILE   at exit, writes how many calls of each NAME
//                              the process made ("NAME COUNT" lines).
//
// NAME is close, fstat, stat, lstat, unlink, pread, read, write, fsync,
// rename, renameat2, open (the name open and open64 are called by),
// linkat, ftruncate, fchmod, fchown, opendir or readdir (readdir64 too); WHERE,
// if given, counts only the calls on that descriptor (a number; for fstat,
// "stdout": any descriptor of the file standard output is open on) or that path
// (the name exactly as passed, or with a "*" at its end, any name that holds
// what comes before it); the Nth such call fails (with "+", it and every one
// after it). HOW is an errno name (EIO, ENOSPC, EINTR, EAGAIN) or, for pread,
// read and write, "short" (one byte moves) or "half" (half of them), or
// KILL: the process is killed by SIGKILL just before that call, as a crash
// or a power loss would stop it there; KILL_AFTER: just after it.
//
// The calls are counted in every thread, in the order they happen. The
// real functions are found with dlsym(RTLD_NEXT).
// The C library's own inline forms of pread would stand in the way, and so
// would its renaming of the calls to their 64-bit twins (which the program
// calls where it asks for 64-bit offsets, and are defined here too).
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

struct Setting {
  std::string name, where;
  uint64_t at = 0;  // 0: never
  bool after = false;
  int err = 0;              // the errno to fail with, or 0
  int shorten = 0;          // 1: one byte moves; 2: half of them
  bool kill = false;        // the process killed (SIGKILL) before the call
  bool kill_after = false;  // killed as soon as the call returns
};

Setting ReadSetting() {
  Setting s;
  const char* text = getenv("QUILLBOX_FAIL_CALL");
  if (text == nullptr) return s;
  std::string all = text;
  size_t first = all.find(':'), second = all.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return s;
  std::string name = all.substr(0, first);
  size_t at_sign = name.find('@');
  if (at_sign != std::string::npos) {
    s.where = name.substr(at_sign + 1);
    name.resize(at_sign);
  }
  s.name = name;
  std::string count = all.substr(first + 1, second - first - 1);
  s.after = !count.empty() && count.back() == '+';
  s.at = strtoull(count.c_str(), nullptr, 10);
  std::string how = all.substr(second + 1);
  if (how == "EIO") s.err = EIO;
  if (how == "ENOSPC") s.err = ENOSPC;
  if (how == "EINTR") s.err = EINTR;
  if (how == "EAGAIN") s.err = EAGAIN;
  if (how == "short") s.shorten = 1;
  if (how == "half") s.shorten = 2;
  if (how == "KILL") s.kill = true;
  if (how == "KILL_AFTER") s.kill_after = true;
  return s;
}

const Setting& Settings() {
  static const Setting setting = ReadSetting();
  return setting;
}

std::atomic<uint64_t> calls{0};

// Set where this thread's call is to be the last: it is done, and then the
// process is killed.
thread_local bool last_call = false;

// Every call of each name, for QUILLBOX_CALL_COUNT.
constexpr const char* kNames[] = {
    "close",     "fstat",  "stat",   "lstat",     "unlink",  "pread",
    "read",      "write",  "fsync",  "rename",    "open",    "linkat",
    "ftruncate", "fchmod", "fchown", "renameat2", "opendir", "readdir"};
constexpr size_t kNameCount = sizeof kNames / sizeof *kNames;
std::atomic<uint64_t> made[kNameCount];

void Count(const char* name) {
  for (size_t i = 0; i < kNameCount; ++i)
    if (strcmp(kNames[i], name) == 0) made[i].fetch_add(1);
}

__attribute__((destructor)) void WriteCounts() {
  const char* file = getenv("QUILLBOX_CALL_COUNT");
  if (file == nullptr) return;
  std::string text;
  for (size_t i = 0; i < kNameCount; ++i)
    text +=
        std::string(kNames[i]) + " " + std::to_string(made[i].load()) + "\n";
  FILE* out = fopen(file, "w");
  if (out == nullptr) return;
  fputs(text.c_str(), out);
  fclose(out);
}

// Whether this call of `name` on `where` is to fail.
bool Hit(const char* name, const std::string& where) {
  Count(name);
  const Setting& s = Settings();
  if (s.at == 0 || s.name != name) return false;
  if (!s.where.empty() && s.where != where &&
      !(s.where.back() == '*' &&
        where.find(s.where.substr(0, s.where.size() - 1)) != std::string::npos))
    return false;
  uint64_t number = calls.fetch_add(1) + 1;
  bool hit = number == s.at || (s.after && number > s.at);
  if (hit && s.kill) kill(getpid(), SIGKILL);
  if (hit && s.kill_after) last_call = true;
  return hit && !s.kill_after;
}

// What the real call returned, unless it was to be the last one.
template <typename R>
R After(R result) {
  if (last_call) kill(getpid(), SIGKILL);
  return result;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int Failed() {
  errno = Settings().err;
  return -1;
}

// Which descriptor an fstat is of: "stdout" for any descriptor of
// standard output's file when that is what is asked for, else its number.
std::string FstatWhere(int fd) {
  if (Settings().where == "stdout") {
    static auto real = Real<int (*)(int, struct stat64*)>("fstat64");
    struct stat64 out, mine;
    if (real(1, &out) == 0 && real(fd, &mine) == 0 &&
        out.st_dev == mine.st_dev && out.st_ino == mine.st_ino)
      return "stdout";
  }
  return std::to_string(fd);
}

// fstat and its 64-bit twins alike.
template <typename Stat>
int FakeFstat(int (*real)(int, Stat*), int fd, Stat* st) {
  if (Hit("fstat", FstatWhere(fd)) && Settings().err != 0) return Failed();
  return After(real(fd, st));
}

// The mode an open's flags say follows them, from its `more` arguments.
mode_t ModeOf(int flags, va_list more) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return static_cast<mode_t>(va_arg(more, int));
}

// stat, lstat and their 64-bit twins alike.
template <typename Stat>
int FakeStat(const char* name, int (*real)(const char*, Stat*),
             const char* path, Stat* st) {
  if (Hit(name, path) && Settings().err != 0) return Failed();
  return After(real(path, st));
}

}  // namespace

// readdir and readdir64: the end of the entries, with errno set.
template <typename Entry>
Entry* ReadDir(const char* name, DIR* dir) {
  static auto real = Real<Entry* (*)(DIR*)>(name);
  if (Hit("readdir", "") && Settings().err != 0) {
    Failed();
    return nullptr;
  }
  return After(real(dir));
}

// pread and pread64: counted as one name, failed or shortened as asked.
// (Where off_t is 64 bits the two are one function, and one instance.)
template <typename Offset>
ssize_t Pread(const char* real_name, int fd, void* into, size_t count,
              Offset offset) {
  static auto real = Real<ssize_t (*)(int, void*, size_t, Offset)>(real_name);
  if (Hit("pread", std::to_string(fd))) {
    const Setting& s = Settings();
    if (s.err != 0) return Failed();
    if (count > 1) count = s.shorten == 1 ? 1 : count / 2;
  }
  return After(real(fd, into, count, offset));
}

extern "C" {

int close(int fd) {
  static auto real = Real<int (*)(int)>("close");
  if (Hit("close", std::to_string(fd)) && Settings().err != 0) {
    real(fd);  // closed all the same, as Linux does
    return Failed();
  }
  return After(real(fd));
}

int fstat(int fd, struct stat* st) {
  static auto real = Real<int (*)(int, struct stat*)>("fstat");
  return FakeFstat(real, fd, st);
}
int fstat64(int fd, struct stat64* st) {
  static auto real = Real<int (*)(int, struct stat64*)>("fstat64");
  return FakeFstat(real, fd, st);
}

int stat(const char* path, struct stat* st) {
  static auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return FakeStat("stat", real, path, st);
}
int stat64(const char* path, struct stat64* st) {
  static auto real = Real<int (*)(const char*, struct stat64*)>("stat64");
  return FakeStat("stat", real, path, st);
}

int lstat(const char* path, struct stat* st) {
  static auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  return FakeStat("lstat", real, path, st);
}
int lstat64(const char* path, struct stat64* st) {
  static auto real = Real<int (*)(const char*, struct stat64*)>("lstat64");
  return FakeStat("lstat", real, path, st);
}

#if defined(__TIMESIZE) && __TIMESIZE == 32
// Where time_t has 32 bits (armhf, i386), a program built with 64-bit times
// calls these in place of the above. Their struct is glibc's own: only its
// address is passed on.
int __fstat64_time64(int fd, void* st) {
  static auto real = Real<int (*)(int, void*)>("__fstat64_time64");
  return FakeFstat(real, fd, st);
}
int __stat64_time64(const char* path, void* st) {
  static auto real = Real<int (*)(const char*, void*)>("__stat64_time64");
  return FakeStat("stat", real, path, st);
}
int __lstat64_time64(const char* path, void* st) {
  static auto real = Real<int (*)(const char*, void*)>("__lstat64_time64");
  return FakeStat("lstat", real, path, st);
}
#endif

ssize_t read(int fd, void* into, size_t count) {
  static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  if (Hit("read", std::to_string(fd))) {
    const Setting& s = Settings();
    if (s.err != 0) return Failed();
    if (count > 1) count = s.shorten == 1 ? 1 : count / 2;
  }
  return After(real(fd, into, count));
}

ssize_t write(int fd, const void* from, size_t count) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (Hit("write", std::to_string(fd))) {
    const Setting& s = Settings();
    if (s.err != 0) return Failed();
    if (count > 1) count = s.shorten == 1 ? 1 : count / 2;
  }
  return After(real(fd, from, count));
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  if (Hit("fsync", std::to_string(fd)) && Settings().err != 0) return Failed();
  return After(real(fd));
}

int rename(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Hit("rename", to) && Settings().err != 0) return Failed();
  return After(real(from, to));
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) {
  static auto real =
      Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (Hit("renameat2", to) && Settings().err != 0) return Failed();
  return After(real(from_dir, from, to_dir, to, flags));
}

DIR* opendir(const char* path) {
  static auto real = Real<DIR* (*)(const char*)>("opendir");
  if (Hit("opendir", path) && Settings().err != 0) {
    Failed();
    return nullptr;
  }
  return After(real(path));
}

struct dirent* readdir(DIR* dir) {
  return ReadDir<struct dirent>("readdir", dir);
}
struct dirent64* readdir64(DIR* dir) {
  return ReadDir<struct dirent64>("readdir64", dir);
}

int open(const char* path, int flags, ...) {
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list more;
  va_start(more, flags);
  mode_t mode = ModeOf(flags, more);
  va_end(more);
  if (Hit("open", path) && Settings().err != 0) return Failed();
  return After(real(path, flags, mode));
}
int open64(const char* path, int flags, ...) {
  va_list more;
  va_start(more, flags);
  mode_t mode = ModeOf(flags, more);
  va_end(more);
  return open(path, flags, mode);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) {
  static auto real =
      Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (Hit("linkat", to) && Settings().err != 0) return Failed();
  return After(real(from_dir, from, to_dir, to, flags));
}

int ftruncate(int fd, off_t size) {
  static auto real = Real<int (*)(int, off_t)>("ftruncate");
  if (Hit("ftruncate", std::to_string(fd)) && Settings().err != 0)
    return Failed();
  return After(real(fd, size));
}
// The 64-bit names take 64-bit offsets, which off_t is not on a 32-bit
// system (this file is built without _FILE_OFFSET_BITS).
int ftruncate64(int fd, off64_t size) {
  static auto real = Real<int (*)(int, off64_t)>("ftruncate64");
  if (Hit("ftruncate", std::to_string(fd)) && Settings().err != 0)
    return Failed();
  return After(real(fd, size));
}

int fchmod(int fd, mode_t mode) {
  static auto real = Real<int (*)(int, mode_t)>("fchmod");
  if (Hit("fchmod", std::to_string(fd)) && Settings().err != 0) return Failed();
  return After(real(fd, mode));
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
  if (Hit("fchown", std::to_string(fd)) && Settings().err != 0) return Failed();
  return After(real(fd, owner, group));
}

int unlink(const char* path) {
  static auto real = Real<int (*)(const char*)>("unlink");
  if (Hit("unlink", path) && Settings().err != 0) return Failed();
  return After(real(path));
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  return Pread<off_t>("pread", fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off64_t offset) {
  return Pread<off64_t>("pread64", fd, into, count, offset);
}

}  // extern "C"
