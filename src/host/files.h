// The file layer: buffered writing to a descriptor, the log opened for
// reading (file #1), and the standard descriptors made safe; every host
// error is mapped onto the run's error table. The report, file #2, is in
// report_file.h.
#ifndef QUILLBOX_HOST_FILES_H_
#define QUILLBOX_HOST_FILES_H_

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/sink.h"

namespace quillbox {

/// Writes all of [from, from+count) to `fd`, through EINTR and short
/// writes; 0, or the errno that stopped it.
int WriteAll(int fd, const char* from, size_t count) noexcept;

/// Buffers bytes for a file descriptor and writes them in large blocks.
class FdSink : public ByteSink {
 public:
  /// With `quiet`, write errors are dropped (standard output to a closed
  /// pipe must not end the run), and without memory for its buffer the sink
  /// writes unbuffered; otherwise that is std::bad_alloc.
  explicit FdSink(int fd, bool quiet = false);
  ~FdSink() override;
  void Write(std::string_view bytes) override {
    if (bytes.size() <= capacity_ - used_) [[likely]] {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    WriteLarge(bytes);
  }
  /// Writes out what is buffered. Throws RunError unless quiet.
  void Flush() override;
  void set_fd(int fd) { fd_ = fd; }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  void WriteLarge(std::string_view bytes);
  void WriteOut(const char* from, size_t count);

  int fd_;
  bool quiet_;
  std::unique_ptr<char[]> buffer_;  // null without memory: unbuffered
  size_t capacity_;
  size_t used_ = 0;
};

/// File #1: the callers log, open for reading: in order, or (a regular
/// file) at any offset from any thread.
class LogFile : public ByteSource, public BlockSource {
 public:
  /// Opens `name`; throws RunError ("File not found", "Path not found", ...).
  explicit LogFile(const std::string& name);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  size_t Read(char* into, size_t room) override;
  size_t ReadAt(char* into, size_t room, uint64_t offset) override;
  /// A regular file, which ReadAt can read.
  bool regular() const { return regular_; }
  /// Its size when it was opened.
  uint64_t size() const { return size_; }
  /// Told before a read of a log that may wait (not a regular file).
  void set_wait_hook(WaitHook* hook) { hook_ = hook; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  bool regular_ = false;
  uint64_t size_ = 0;
  WaitHook* hook_ = nullptr;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

/// The 1-based line of the regular file `path` that byte `offset` is on,
/// lines ending at an LF or at a CR not followed by one; 0 when the file is
/// not a regular file or cannot be read again.
int64_t LineAt(const std::string& path, uint64_t offset);

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed,
/// so that no file the run opens takes their place.
void OpenClosedStandardDescriptors();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_FILES_H_
