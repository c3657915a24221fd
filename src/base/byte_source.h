// ByteSource: where the field reader gets the log's bytes, in blocks. A file
// in the program, a string in the tests. WaitHook: what a source that may
// wait tells first.
#ifndef QUILLBOX_BASE_BYTE_SOURCE_H_
#define QUILLBOX_BASE_BYTE_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace quillbox {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Fills up to `room` bytes; 0 only at the end. Throws RunError on a read
  /// error.
  virtual size_t Read(char* into, size_t room) = 0;
};

/// A log that can be read at any offset, by several threads at once.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  /// Fills up to `room` bytes from `offset`; 0 only at the end. Throws
  /// RunError on a read error.
  virtual size_t ReadAt(char* into, size_t room, uint64_t offset) = 0;
};

/// Fills `into` with up to `room` bytes from `offset`, fewer only at the
/// end; returns how many. Throws as ReadAt does.
inline size_t ReadFully(BlockSource& log, char* into, size_t room,
                        uint64_t offset) {
  size_t got = 0;
  while (got < room) {
    size_t n = log.ReadAt(into + got, room - got, offset + got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

/// Reads a BlockSource from one offset on, as a ByteSource.
class OffsetSource : public ByteSource {
 public:
  OffsetSource(BlockSource& blocks, uint64_t from)
      : blocks_(blocks), at_(from) {}
  size_t Read(char* into, size_t room) override {
    size_t n = blocks_.ReadAt(into, room, at_);
    at_ += n;
    return n;
  }

 private:
  BlockSource& blocks_;
  uint64_t at_;
};

/// A source handed on in two parts: its bytes up to the count `at`, then,
/// at the first Read asked once those are given, `reached()` is called,
/// and the rest follows. A reader that refills only when its bytes are used
/// up has taken in every one before `at` when `reached()` is called.
template <typename Reached>
class PausingSource : public ByteSource {
 public:
  PausingSource(ByteSource& source, uint64_t at, Reached reached)
      : source_(source), at_(at), reached_(std::move(reached)) {}
  size_t Read(char* into, size_t room) override {
    if (!passed_) {
      if (given_ == at_) {
        passed_ = true;
        reached_();
      } else if (room > at_ - given_) {
        room = static_cast<size_t>(at_ - given_);
      }
    }
    size_t n = source_.Read(into, room);
    given_ += n;
    return n;
  }

 private:
  ByteSource& source_;
  const uint64_t at_;
  Reached reached_;
  uint64_t given_ = 0;
  bool passed_ = false;
};

/// Passes a source's bytes on, keeping the first `window` of them and the
/// last `window` given so far: what proves later that a log still holds
/// the bytes read, taken from the very bytes read. `given` bytes came
/// before, of which `head` and `tail` are the windows.
class WindowedSource : public ByteSource {
 public:
  WindowedSource(ByteSource& source, size_t window, uint64_t given = 0,
                 std::string head = {}, std::string tail = {})
      : source_(source),
        window_(window),
        given_(given),
        head_(std::move(head)),
        tail_(std::move(tail)) {}
  size_t Read(char* into, size_t room) override {
    size_t n = source_.Read(into, room);
    if (head_.size() < window_ && given_ == head_.size())
      head_.append(into, std::min(n, window_ - head_.size()));
    const size_t last = std::min(n, window_);
    tail_.append(into + n - last, last);
    if (tail_.size() > 2 * window_) tail_.erase(0, tail_.size() - window_);
    given_ += n;
    return n;
  }
  /// The bytes given, counting those that came before.
  uint64_t given() const { return given_; }
  /// The first min(given(), window) bytes.
  std::string_view head() const { return head_; }
  /// The last min(given(), window) bytes.
  std::string_view tail() const {
    std::string_view tail = tail_;
    return tail.size() > window_ ? tail.substr(tail.size() - window_) : tail;
  }

 private:
  ByteSource& source_;
  const size_t window_;
  uint64_t given_;
  std::string head_;
  std::string tail_;
};

/// A string as a BlockSource, at most `chunk` bytes a call.
class StringBlocks : public BlockSource {
 public:
  explicit StringBlocks(std::string data, size_t chunk = SIZE_MAX)
      : data_(std::move(data)), chunk_(chunk) {}
  size_t ReadAt(char* into, size_t room, uint64_t offset) override {
    if (offset >= data_.size()) return 0;
    size_t n =
        std::min({room, chunk_, static_cast<size_t>(data_.size() - offset)});
    std::memcpy(into, data_.data() + offset, n);
    return n;
  }
  uint64_t size() const { return data_.size(); }

 private:
  std::string data_;
  size_t chunk_;
};

/// Told when the log has no byte ready and reading it would wait (a FIFO,
/// a pipe): the moment to show what is still pending.
class WaitHook {
 public:
  virtual ~WaitHook() = default;
  /// Shows what is due now; returns in how many milliseconds more will be
  /// due, or -1 when nothing is pending.
  virtual int BeforeWait() = 0;
};

/// Serves a string, at most `chunk` bytes a call (to test block edges).
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, size_t chunk = SIZE_MAX)
      : data_(std::move(data)), chunk_(chunk) {}
  size_t Read(char* into, size_t room) override {
    size_t n = std::min({room, chunk_, data_.size() - at_});
    std::memcpy(into, data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t at_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_BYTE_SOURCE_H_
