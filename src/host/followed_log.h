// A log followed while the board writes it. Its bytes are handed on only
// up to the last line end no later byte can change (WholeLinesLength), so
// a reader of them never sees half a line; the rest waits for the bytes
// that complete it, and is handed on as it stands only where it outgrows a
// field and a buffer.
//
// A regular file is followed by its name, by polling: at each look, the
// status of the file held (fstat) and of the name (stat), two system calls
// when nothing changed. Each look, in this order:
//
//  - the name holds the file held, grown: its first bytes are read again
//    and compared with those first read (a file truncated and written past
//    its old size is no longer the same log), then the new bytes are read,
//    at most a MiB a look;
//  - the same size but written (its time changed): its first bytes and the
//    bytes before where it was read to are compared;
//  - shorter, or no longer the same bytes (a copy and a truncation): the
//    newest plain rotated log beside it that holds the same first bytes and
//    the same bytes before that place is the copy, and its bytes from there
//    on end this file; the same file is then read again from its first
//    byte, as a log of its own;
//  - the name gone or holding another file (a rename): the file held is
//    read on to its end; once it has not grown for two looks and the name
//    holds a regular file with bytes, the file held ends, with its last
//    line whole or not, and the file at the name is the next log, read from
//    its first byte. A file there whose first bytes and whose bytes before
//    where the file held was read to are those of the file held (a copy over
//    it, a rename back) goes on from there, as the same log. A new inode
//    alone never makes a new log, and an inode seen before never the old
//    one: ext4 gives a freed inode to the next file at once.
//  - the name missing (or a file there that cannot be opened): waited for,
//    told once after a minute and then once an hour.
//
// A stream (standard input, a FIFO) is read as it comes, to its end.
#ifndef QUILLBOX_HOST_FOLLOWED_LOG_H_
#define QUILLBOX_HOST_FOLLOWED_LOG_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/byte_source.h"

namespace quillbox {

/// The run's side of a followed log.
class FollowWaiter {
 public:
  virtual ~FollowWaiter() = default;
  /// No whole line is ready: waits up to `ms` milliseconds (or less).
  /// False when the run is to stop: the log then ends where its whole
  /// lines do.
  virtual bool Wait(int ms) = 0;
  /// What the sysop should hear of, as it happens: `line` without the
  /// program's name ("callers.log: a new file at the name").
  virtual void Tell(const std::string& line) = 0;
};

/// Why a followed log gave no more bytes.
enum class FollowEnd {
  kNone,       // it has not ended
  kStopped,    // the run stops (its waiter said so)
  kStreamEnd,  // the stream's writer closed it
  kNextFile,   // this file is read to its end: a next one is at the name
};

class FollowedLog : public ByteSource {
 public:
  /// Follows the regular file `name` from its first byte, looking every
  /// `interval_ms`. Throws RunError when it cannot be opened.
  FollowedLog(std::string name, FollowWaiter& waiter, int interval_ms);
  /// Follows the stream on `fd` (kept open), shown as `name`.
  FollowedLog(int fd, std::string name, FollowWaiter& waiter, int interval_ms);
  ~FollowedLog() override;
  FollowedLog(const FollowedLog&) = delete;
  FollowedLog& operator=(const FollowedLog&) = delete;

  /// The bytes of this file up to its last whole line, waiting while there
  /// are none; 0 at its end (end() says which). Throws RunError on a read
  /// error of the file held.
  size_t Read(char* into, size_t room) override;
  FollowEnd end() const { return end_; }
  /// Once this file has ended: where its bytes are now, as a run over the
  /// rotated logs would name them (the rotated log it was renamed to, the
  /// copy its rest was read from), else the followed name.
  const std::string& now_named() const { return now_named_; }
  /// After kNextFile: the file at the name is read from its first byte.
  void BeginNextFile();
  /// Before the first Read of a regular file: its bytes before `at` are
  /// read already (as a state kept proved). Throws RunError.
  void StartAt(uint64_t at);
  /// The file's first bytes read, and those before where it is read to,
  /// up to 4 KiB each.
  const std::string& head() const { return head_; }
  const std::string& tail() const { return tail_; }

 private:
  /// One look at the file and its name; fills pending_, or ends the file.
  void Look();
  void LookAtStream();
  /// Reads the file held from read_ to at most `size`, a MiB at most.
  /// True when it gave bytes.
  bool ReadOn(uint64_t size);
  /// The bytes just read go on; which of them are whole lines.
  void Took(const char* bytes, size_t count);
  /// True when `fd` holds this file's first bytes, and its bytes before
  /// read_ end as those read did.
  bool SameStart(int fd) const;
  /// The file held was cut short or written anew: its copy's rest, then
  /// the end of this file.
  void Truncated();
  /// The name holds no file, or none to read: waited for.
  void Missing();
  /// The rotated log beside the name that is the file held, or the name.
  std::string RenamedTo() const;
  /// This file ends: what is held back is handed on as it stands.
  void EndFile(FollowEnd why);

  const std::string name_;
  FollowWaiter& waiter_;
  const int interval_ms_;
  const bool stream_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t read_ = 0;  // the bytes of the file held read so far
  int64_t mtime_ns_ = 0;
  std::string head_;  // its first bytes, up to kFingerprint
  std::string tail_;  // the bytes before read_, up to kFingerprint
  // Read, not yet handed on: pending_[front_, front_ + ready_) may be.
  std::string pending_;
  size_t front_ = 0;
  size_t ready_ = 0;
  FollowEnd end_ = FollowEnd::kNone;
  std::string now_named_;
  bool restart_ = false;  // the next file is the one held, from byte 0
  int quiet_looks_ = 0;   // looks that found the file held, renamed, idle
  int64_t missing_looks_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_FOLLOWED_LOG_H_
