// The file layer: the log opened for reading (file #1) and the report
// written in its place (file #2), with every host error mapped onto the
// run's error table.
//
// The report is never truncated in place. Opening it checks that it can be
// written and creates a temporary file beside it; Commit() writes the rest
// out, syncs it, and renames it over the report name, so that a run that
// fails at any point leaves the old report exactly as it was. A report name
// that is not a regular file (/dev/null, a terminal, a pipe) is written
// directly. A report name that is a link keeps the link: its target is
// replaced.
#ifndef QUILLBOX_HOST_FILES_H_
#define QUILLBOX_HOST_FILES_H_

#include <sys/types.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/sink.h"

namespace quillbox {

/// Buffers bytes for a file descriptor and writes them in large blocks.
class FdSink : public ByteSink {
 public:
  /// With `quiet`, write errors are dropped (standard output to a closed
  /// pipe must not end the run).
  explicit FdSink(int fd, bool quiet = false);
  ~FdSink() override;
  void Write(std::string_view bytes) override {
    if (bytes.size() <= kBlock - used_) [[likely]] {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    WriteLarge(bytes);
  }
  /// Writes out what is buffered. Throws RunError unless quiet.
  void Flush();
  void set_fd(int fd) { fd_ = fd; }

 private:
  static constexpr size_t kBlock = 1 << 20;
  void WriteLarge(std::string_view bytes);
  void WriteOut(const char* from, size_t count);

  int fd_;
  bool quiet_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

/// File #1: the callers log, open for reading.
class LogFile : public ByteSource {
 public:
  /// Opens `name`; throws RunError ("File not found", "Path not found", ...).
  explicit LogFile(const std::string& name);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  size_t Read(char* into, size_t room) override;
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

/// File #2: the report, written to a temporary file and renamed into place.
class ReportFile {
 public:
  /// Checks the report can be written and creates the temporary file.
  /// Throws RunError; "File already open" when it names the log.
  ReportFile(const std::string& name, const std::string& log_name,
             const LogFile& log);
  /// Without a Commit(), removes the temporary file.
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  ByteSink& sink() { return sink_; }
  /// Writes out the report and puts it in place. Throws RunError.
  void Commit();

 private:
  void Abandon();

  std::string target_;     // the file that ends up holding the report
  std::string temp_path_;  // empty when writing directly
  int fd_ = -1;
  mode_t mode_ = 0666;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  FdSink sink_{-1};
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_FILES_H_
