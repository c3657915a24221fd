// File #2, the report, and how it takes the place of an old one.
//
// Nothing is written to the report before the scan has succeeded, and a run
// that fails leaves the old report exactly as it was. How the new report
// takes its place depends on what the name reaches:
//
//  - a regular file, or no file yet: the report is written to an unnamed
//    file in the same directory (O_TMPFILE, or a named ".quillbox-report-*.tmp"
//    where the file system has none), synced, and linked in under the
//    report's name when it is new, else given a name and renamed over the
//    old one; a report ended by a signal leaves nothing, and what SIGKILL
//    can leave a later run removes (temp_files.h);
//  - a regular file that the rename would not keep whole (a second hard
//    link, a directory we may not write, another user's file or one of a
//    group we are not in, whose owner or group a new file could not get): the
//    new report is written whole beside it (or in $TMPDIR) and then copied over
//    its contents, as in_place.h tells;
//  - a symlink: followed, so the link stays and its target is replaced or
//    created; a link in a sticky world-writable directory owned by neither
//    us nor the directory's owner is refused ("Permission denied"), as the
//    kernel's protected_symlinks rule refuses it;
//  - an open descriptor (- for standard output, /dev/stdout, /dev/stderr,
//    /dev/fd/N, /proc/self/fd/N): written through that descriptor, with the
//    flags the shell gave it, never replaced;
//  - a device or a FIFO: written directly; a FIFO without a reader fails at
//    once ("Device unavailable").
#ifndef QUILLBOX_HOST_REPORT_FILE_H_
#define QUILLBOX_HOST_REPORT_FILE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/emergency.h"
#include "host/files.h"
#include "host/in_place.h"

namespace quillbox {

/// True when the report named `name` would go to the very file standard
/// output is open on: "-", /dev/stdout, /dev/fd/N of that file, or one of
/// its names.
bool ReportReachesStandardOutput(const std::string& name);
/// True when the log named `name` is the file standard output is open on.
bool LogIsStandardOutput(const std::string& name);

/// A log the report must not be: its name and which file it is.
struct NamedLog {
  const std::string& name;
  dev_t device;
  ino_t inode;
};

class ReportFile {
 public:
  /// Checks that the report can be written and prepares its place. Throws
  /// RunError; "File already open" when it names the log.
  ReportFile(const std::string& name, const std::string& log_name,
             const LogFile& log);
  /// The same for a run of several logs: the report may be none of them
  /// (the cause then names which).
  /// `slot` is the output's own among those of the run (below
  /// kEmergencyTempFiles), for the removal of its temporary file on a
  /// signal.
  ReportFile(const std::string& name, const std::vector<NamedLog>& logs,
             unsigned slot = 0);
  /// Without a Commit(), the old report stays and nothing new is left.
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  ByteSink& sink() { return sink_; }
  /// True when the report goes to a terminal.
  bool is_terminal() const;
  /// Writes out the report and puts it in place. Throws RunError; the old
  /// report is then as it was. Once it is in place, signals are held to
  /// the end of the run, which then ends as a run that did its job.
  void Commit();
  /// Commit's first half: writes out the report and syncs it, short of
  /// putting it in place. Throws RunError.
  void Prepare();
  /// Commit's second half, once prepared: puts it in place. Throws
  /// RunError; the old report is then as it was.
  void PutInPlace();
  /// The errno of a close that failed once the report, synced, was in
  /// place (a warning, not a failure); 0 when none did.
  int close_error() const { return close_error_; }
  /// The errno of the sync of the report's directory once it was in place
  /// (a warning: a power loss may still bring the old report back); 0
  /// when it was synced.
  int dir_sync_error() const { return dir_sync_error_; }
  /// The files of a rewrite in place that could not be removed once the
  /// report was in place, with the errno that kept each.
  const std::vector<LeftFile>& left_behind() const { return left_behind_; }

 private:
  friend void PlaceTogether(const std::vector<ReportFile*>& reports);
  /// Before PutInPlace: keeps the old report under a temporary report's name
  /// (none where there was no old one), so that Undo can put it back.
  /// False where that cannot be (a rewrite in place, a descriptor, a file
  /// system without hard links).
  bool KeepOld();
  /// After PutInPlace: the old report back as it was (or none, where none was).
  void Undo();
  /// Once all are in place: the kept old report's name removed.
  void ForgetOld();

  enum class Mode { kReplace, kInPlace, kDirect };
  void OpenDescriptor(int number, const std::vector<NamedLog>& logs);
  void OpenDirect(const std::string& path);
  void OpenInPlace(const std::string& path);
  void CreateTemporary(const std::string& dir);
  /// Gives the temporary file the name `path` (linked in when it has no
  /// name yet, else renamed), never over a file; a `final` name is the
  /// report's own, which a signal then leaves alone. 0, or the errno.
  int GiveName(const std::string& path, bool final = false);
  /// Names the temporary file ".quillbox-" `prefix` "XXXXXX" in its
  /// directory.
  void NameTemporary(const std::string& prefix);
  void CommitInPlace();
  void Abandon();

  Mode mode_ = Mode::kReplace;
  std::string target_;          // the file that ends up holding the report
  std::string dir_;             // its directory
  std::string temp_dir_;        // where the temporary file lives
  std::string temp_path_;       // the temporary file's name, once it has one
  bool unnamed_ = false;        // the temporary file has no name yet
  bool target_absent_ = false;  // no file had the report's name
  int target_fd_ = -1;          // in place: the old report, open
  bool target_readable_ = false;
  int fd_ = -1;
  int close_error_ = 0;
  int dir_sync_error_ = 0;
  std::vector<LeftFile> left_behind_;
  mode_t file_mode_ = 0666;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  FdSink sink_{-1};
  unsigned slot_ = 0;
  std::string name_;  // as given, for an error of PlaceTogether
  bool placed_ = false;
  bool undoable_ = false;  // KeepOld kept the old report, or there was none
  std::string kept_path_;  // the old report's second name, while kept
};

/// Puts `reports`, each prepared, in place as one: where any fails, those
/// already in place get their old reports back (one written through a
/// descriptor or a device is out already, and one rewritten in place is
/// put last and cannot be undone), and the error, naming its report, is
/// thrown. Signals are held from the first placement to the end of the
/// run.
void PlaceTogether(const std::vector<ReportFile*>& reports);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_REPORT_FILE_H_
