// Threads started by the program take no signals: they are started while
// every signal is blocked, so that only the main thread's handlers run.
#ifndef QUILLBOX_BASE_SIGNALS_BLOCKED_H_
#define QUILLBOX_BASE_SIGNALS_BLOCKED_H_

#include <pthread.h>
#include <signal.h>

namespace quillbox {

/// Every signal blocked on this thread while it lives, so that the threads
/// started meanwhile inherit the mask; the mask before is put back.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SIGNALS_BLOCKED_H_
