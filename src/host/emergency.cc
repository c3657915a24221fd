#include "host/emergency.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillbox {
namespace {

struct Emergency {
  char temp_path[kEmergencyTempFiles][4096] = {};
  int tty_fd = -1;
  termios saved = {};
  termios raw = {};
  char restore[512] = {};
  size_t restore_size = 0;
  char resume[512] = {};
  size_t resume_size = 0;
  std::atomic<bool> done{false};
  std::atomic<bool> redraw{false};
  std::atomic<bool> interrupted{false};
  std::atomic<int> stop_signal{0};  // a followed run's stop, asked
  std::atomic<bool> write_asked{false};
  // A followed run's wake: a byte written on each of its signals, so that
  // a wait begun just after one still ends at once.
  std::atomic<int> wake_write{-1};
};

Emergency& State() {
  static Emergency state;
  return state;
}

void CopyText(char* to, size_t room, std::string_view text) {
  size_t n = std::min(text.size(), room - 1);
  std::copy_n(text.data(), n, to);
  to[n] = '\0';
}

// Writes what it can of `bytes`, with nothing but write(): a signal
// handler's own, which gives up at the first failure.
void WriteAllFromHandler(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void GiveTerminalBack(Emergency& e) {
  if (e.tty_fd < 0) return;
  WriteAllFromHandler(e.tty_fd, e.restore, e.restore_size);
  tcsetattr(e.tty_fd, TCSANOW, &e.saved);
}

// Raises `sig` with its default action from inside its handler, where it
// is blocked with every other: only it is let in.
void RaiseDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(sig);
}

// Runs with every signal held back: a second signal waits until this one
// has cleaned up, and then dies with the process.
void OnFatalSignal(int sig) {
  RunEmergencyCleanup();
  RaiseDefault(sig);
}

void OnStop(int sig) {
  int saved_errno = errno;
  Emergency& e = State();
  GiveTerminalBack(e);
  RaiseDefault(sig);
  // Continued: take the terminal again and redraw it all.
  signal(sig, OnStop);
  if (e.tty_fd >= 0) {
    tcsetattr(e.tty_fd, TCSANOW, &e.raw);
    WriteAllFromHandler(e.tty_fd, e.resume, e.resume_size);
  }
  e.redraw = true;
  errno = saved_errno;
}

void OnRedraw(int) { State().redraw = true; }

void OnInterrupt(int) { State().interrupted = true; }

// Wakes a followed run's wait; errno as it was.
void Wake() {
  int fd = State().wake_write;
  if (fd < 0) return;
  int saved = errno;
  [[maybe_unused]] ssize_t n = write(fd, "", 1);
  errno = saved;
}

// A run that follows: the first stop is asked, a second one ends it.
void OnFollowStop(int sig) {
  int none = 0;
  if (!State().stop_signal.compare_exchange_strong(none, sig))
    OnFatalSignal(sig);
  Wake();
}

void OnWriteAsked(int) {
  State().write_asked = true;
  Wake();
}

constexpr int kFollowStops[] = {SIGTERM, SIGINT, SIGHUP};

void Handle(int sig, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// Every signal whose default action ends the process, but SIGPIPE, SIGXFSZ
// and the ones that cannot be caught.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,
                              SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV,
                              SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

}  // namespace

void SetEmergencyTempFile(std::string_view path, unsigned slot) {
  SignalBlock block;
  if (slot >= kEmergencyTempFiles) return;
  CopyText(State().temp_path[slot], sizeof State().temp_path[slot], path);
}

void SetEmergencyTerminal(int fd, const termios* saved, const termios* raw,
                          std::string_view restore_bytes,
                          std::string_view resume_bytes) {
  SignalBlock block;
  Emergency& e = State();
  e.tty_fd = -1;
  if (saved == nullptr) return;
  e.saved = *saved;
  e.raw = raw ? *raw : *saved;
  e.restore_size = std::min(restore_bytes.size(), sizeof e.restore);
  std::copy_n(restore_bytes.data(), e.restore_size, e.restore);
  e.resume_size = std::min(resume_bytes.size(), sizeof e.resume);
  std::copy_n(resume_bytes.data(), e.resume_size, e.resume);
  e.tty_fd = fd;
}

bool ConsumeRedrawRequest() { return State().redraw.exchange(false); }

void RunEmergencyCleanup() {
  Emergency& e = State();
  if (e.done.exchange(true)) return;
  GiveTerminalBack(e);
  // Keys typed during the run go nowhere, not to the shell after it.
  if (e.tty_fd >= 0) tcflush(e.tty_fd, TCIFLUSH);
  for (const char* path : e.temp_path)
    if (path[0] != '\0') unlink(path);
}

void InstallSignalHandlers() {
  for (int sig : EndingSignals()) {
    // A signal ignored when we started stays ignored: SIGHUP under nohup.
    struct sigaction old = {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    Handle(sig, OnFatalSignal, 0);
  }
  Handle(SIGTSTP, OnStop, SA_RESTART);
  Handle(SIGWINCH, OnRedraw, SA_RESTART);
  signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit then fails with EFBIG: "Disk full",
  // with its diagnostic, the old report kept.
  signal(SIGXFSZ, SIG_IGN);
}

SignalBlock::SignalBlock() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

SignalBlock::~SignalBlock() {
  if (!held_) pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

InterruptCatch::InterruptCatch() {
  State().interrupted = false;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the read returns EINTR
  sigaction(SIGINT, &action, &saved_);
}

InterruptCatch::~InterruptCatch() { sigaction(SIGINT, &saved_, nullptr); }

bool InterruptCatch::Interrupted() const { return State().interrupted; }

namespace {

// Handles `sig` with `handler` unless it was ignored at the start.
void HandleUnlessIgnored(int sig, void (*handler)(int)) {
  struct sigaction old = {};
  sigaction(sig, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  Handle(sig, handler, SA_RESTART);
}

}  // namespace

FollowSignals::FollowSignals() {
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  State().stop_signal = 0;
  State().write_asked = false;
  // Without a pipe, a wait ends at its time only.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = ends[0];
    State().wake_write = ends[1];
  }
  for (int sig : kFollowStops) HandleUnlessIgnored(sig, OnFollowStop);
  HandleUnlessIgnored(SIGUSR1, OnWriteAsked);
}

FollowSignals::~FollowSignals() {
  for (int sig : kFollowStops) HandleUnlessIgnored(sig, OnFatalSignal);
  HandleUnlessIgnored(SIGUSR1, OnFatalSignal);
  int write_end = State().wake_write.exchange(-1);
  if (write_end >= 0) close(write_end);
  if (wake_read_ >= 0) close(wake_read_);
}

void FollowSignals::ClearWake() {
  char bytes[64];
  if (wake_read_ >= 0)
    while (read(wake_read_, bytes, sizeof bytes) > 0) {
    }
}

int FollowSignals::stop_signal() const { return State().stop_signal; }

bool FollowSignals::ConsumeWriteRequest() {
  return State().write_asked.exchange(false);
}

void FollowSignals::TakeSignalsAgain() {
  pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace quillbox
