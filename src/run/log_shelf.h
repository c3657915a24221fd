// The logs of a run, each open only while it is read: every log is opened
// once at the start (a missing or unreadable one fails at once, before
// anything is read) and closed again, but for a stream (standard input, a
// FIFO), which cannot be opened twice; each is then opened again when its
// turn comes, and must be the very file it was (a rotation in between
// would read one log twice or none). So a run of ten thousand rotated
// logs needs a descriptor or two, not one a log.
#ifndef QUILLBOX_RUN_LOG_SHELF_H_
#define QUILLBOX_RUN_LOG_SHELF_H_

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"

namespace quillbox {

class LogShelf {
 public:
  /// Which file a log is: a regular one's device and inode.
  struct Identity {
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
  };
  /// Opens and checks each of `names` in turn, `opening(name, open)` around
  /// each (for the errors it throws); throws RunError.
  LogShelf(const std::vector<std::string>& names,
           const std::function<void(const std::string&,
                                    const std::function<void()>&)>& opening);

  size_t size() const { return identities_.size(); }
  const Identity& identity(size_t i) const { return identities_[i]; }
  /// The log `i`, opened again where it is closed. Throws RunError, "the
  /// log changed" where the name now gives another file.
  LogFile& Open(size_t i);
  /// Closed once read (a stream stays open: it cannot be opened again).
  void Close(size_t i);

 private:
  std::vector<std::string> names_;
  std::vector<Identity> identities_;
  std::deque<std::optional<LogFile>> files_;
};

}  // namespace quillbox

#endif  // QUILLBOX_RUN_LOG_SHELF_H_
