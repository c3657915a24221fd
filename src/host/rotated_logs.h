// The rotated logs beside a callers log (--rotated), by every name
// logrotate gives them: numbered, callers.log.N (a higher N older), or
// dated by dateext with any dateformat of %Y %m %d %H %M %S and %s joined
// by '-', '_' or '.' (callers.log-20261220, callers.log-20261220-1766239200,
// callers.log.2026-12-20, callers.log-2026122013), an earlier time older;
// either one plain or compressed as .gz, .xz or .bz2. A directory that
// holds both (dateext turned on or off some day) is read dated first, then
// numbered, each oldest first.
#ifndef QUILLBOX_HOST_ROTATED_LOGS_H_
#define QUILLBOX_HOST_ROTATED_LOGS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

/// Why a sibling of a log (a name that begins with the log's and a '.',
/// '-' or '_') is not read as one of its rotated logs.
enum class LeftOutWhy {
  kNotRotatedName,    // no name logrotate gives (callers.log.old)
  kUnreadForm,        // compressed in a form never read (.zst, .lz4, ...)
  kNotRegularFile,    // a directory, a FIFO, a device
  kLinkLeadsNowhere,  // a dangling link or a loop of links
  kRotationBackup,    // where logrotate's create moved a log the board made
                      // during the rotation (callers.log-2026122004.backup)
};

/// A sibling left unread, and why.
struct LeftOutSibling {
  std::string name;
  LeftOutWhy why;
};

/// What a directory's entries give of a log's rotated logs.
struct RotatedNames {
  std::vector<std::string> oldest_first;  // the rotated logs, to be read
  std::vector<LeftOutSibling> left_out;   // the other siblings, by name
};

/// Pure: of `names` (a directory's entries), the rotated logs of the log
/// named `base` (a name without a directory), oldest first, and the
/// siblings that are none.
RotatedNames RotatedNamesOf(std::string_view base,
                            const std::vector<std::string>& names);

/// The text of `why` for --verbose ("not a name logrotate gives").
std::string_view LeftOutText(LeftOutWhy why);

/// A rotated log found beside a log.
struct RotatedLog {
  std::string path;     // as the log's own name has it: its directory, then
                        // the rotated log's name
  int64_t written_day;  // the local day it was last written (days from
                        // 1970-01-01): no call in it is later
};

/// The rotated logs beside a log, oldest first, and the siblings left out
/// (their paths as the log's name has it).
struct FoundRotated {
  std::vector<RotatedLog> logs;
  std::vector<LeftOutSibling> left_out;
};

/// The rotated logs beside the log `path`: only regular files, links
/// followed. None for standard input ("-"). Throws RunError (concerning
/// the directory, or a sibling) where the directory or a sibling's status
/// cannot be read.
FoundRotated FindRotatedLogs(const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_ROTATED_LOGS_H_
