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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/sink.h"
#include "host/decompress.h"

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
  /// A write of kDirect bytes or more goes out from where it lies, after
  /// what is buffered: copied, it would cost a pass over its bytes.
  void Write(std::string_view bytes) override {
    if (bytes.size() <= capacity_ - used_ && bytes.size() < kDirect)
        [[likely]] {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    WriteLarge(bytes);
  }
  /// Writes out what is buffered. Throws RunError unless quiet.
  void Flush() override;
  void set_fd(int fd) { fd_ = fd; }
  /// Each block written to a file starts on its way to the disk at once
  /// (sync_file_range), so that the fsync at the end has less to wait for.
  void set_write_behind(bool on) { write_behind_ = on; }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  static constexpr size_t kDirect = size_t{1} << 16;
  void WriteLarge(std::string_view bytes);
  void WriteOut(const char* from, size_t count);

  int fd_;
  bool quiet_;
  std::unique_ptr<char[]> buffer_;  // null without memory: unbuffered
  size_t capacity_;
  size_t used_ = 0;
  bool write_behind_ = false;
  uint64_t written_ = 0;  // bytes written through this sink
};

/// File #1: the callers log, open for reading: in order, or (a plain
/// regular file) at any offset from any thread. "-" is standard input. A
/// gzip or xz stream is read decompressed (see decompress.h).
class LogFile : public ByteSource, public BlockSource {
 public:
  /// Opens `name`; throws RunError ("File not found", "Path not found", ...).
  /// A FIFO is opened without waiting: its first read waits for a writer.
  explicit LogFile(const std::string& name);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  size_t Read(char* into, size_t room) override;
  size_t ReadAt(char* into, size_t room, uint64_t offset) override;
  /// A plain regular file, which ReadAt can read.
  bool seekable() const { return regular_ && !decompressor_; }
  /// A regular file, plain or compressed.
  bool regular() const { return regular_; }
  /// Its size when it was opened.
  uint64_t size() const { return size_; }
  /// Decodes what is left of a compressed log to its stream's end, without
  /// giving it to anyone, so that a stream corrupt or cut short after where
  /// the scan stopped is still known: throws RunError ("Device I/O
  /// error") then. Nothing for a plain log.
  void CheckToEnd();
  /// True when the log holds line feeds and no carriage return, so that it
  /// reads as one long line: a plain file is looked through again (the
  /// first CR ends the look), a stream or a compressed log in what was
  /// read of it. False where it cannot be read again.
  bool LineFeedsOnly();
  /// A compressed log had bytes after its data that were passed over
  /// (gzip's "trailing garbage"), known once it is read to its end.
  bool TrailingGarbage() const {
    return decompressor_ && decompressor_->trailing_garbage();
  }
  /// Told before a read of a log that may wait (not a regular file).
  void set_wait_hook(WaitHook* hook) { hook_ = hook; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  /// Its last change when it was opened, in nanoseconds since 1970.
  int64_t mtime_ns() const { return mtime_ns_; }
  /// A compressed log.
  bool compressed() const { return decompressor_ != nullptr; }
  /// The descriptor it reads, for a stream followed as it comes.
  int descriptor() const { return fd_; }

 private:
  /// The file's own bytes, in order.
  size_t ReadRaw(char* into, size_t room);
  /// Reads the first bytes of a stream until its format is known.
  void SniffStream();
  /// Decompresses from now on, unless `format` is plain.
  void UseFormat(LogFormat format);
  size_t ReadDecompressed(char* into, size_t room);
  /// Read without noting its line ends.
  size_t ReadOn(char* into, size_t room);
  /// Notes whether [from, from+count) holds a CR or an LF, until a CR is
  /// seen.
  void NoteLineEnds(const char* from, size_t count);

  int fd_ = -1;
  bool owned_ = true;
  bool regular_ = false;
  bool sniffed_ = false;
  uint64_t size_ = 0;
  WaitHook* hook_ = nullptr;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t mtime_ns_ = 0;
  std::unique_ptr<Decompressor> decompressor_;
  std::unique_ptr<char[]> in_;  // raw bytes read ahead: sniffed, or to decode
  size_t in_at_ = 0, in_end_ = 0;
  bool raw_ended_ = false;
  bool saw_cr_ = false, saw_lf_ = false;  // in what Read gave
};

/// Where a byte of a log is: its 1-based line (lines ending at an LF or at
/// a CR not followed by one; 0 when the log cannot be read again, such as
/// a pipe), and whether the log's lines end in LF alone (LFs seen before
/// the byte or in the 64 KiB after it, and no CR). `in_unended_line`: the
/// byte is in the log's last line, which has no line end yet (no CR nor
/// Ctrl-Z from it to the end, which is no further than a field may be
/// long, and a CR before it): a line the board is still writing.
struct LogPlace {
  int64_t line = 0;
  bool lf_only = false;
  bool in_unended_line = false;
};

/// Reads the regular file `path` again (decompressed) to find `offset`.
LogPlace PlaceInLog(const std::string& path, uint64_t offset);

/// Up to the first `most` bytes of the regular file `path` (all of it, by
/// default); none where there is no such file, or it is no regular file
/// (a FIFO's bytes are its reader's, and are not taken). Throws RunError
/// where it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const std::string& path,
                                         size_t most = SIZE_MAX);

/// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed,
/// so that no file the run opens takes their place.
void OpenClosedStandardDescriptors();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_FILES_H_
