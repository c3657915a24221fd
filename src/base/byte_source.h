// ByteSource: where the field reader gets the log's bytes, in blocks. A file
// in the program, a string in the tests. WaitHook: what a source that may
// wait tells first.
#ifndef QUILLBOX_BASE_BYTE_SOURCE_H_
#define QUILLBOX_BASE_BYTE_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace quillbox {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Fills up to `room` bytes; 0 only at the end. Throws RunError on a read
  /// error.
  virtual size_t Read(char* into, size_t room) = 0;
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
