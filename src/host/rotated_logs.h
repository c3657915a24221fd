// The rotated logs beside a callers log (--rotated), as logrotate names
// them: numbered, callers.log.N (a higher N older), or dated,
// callers.log-YYYYMMDD (an earlier date older), either one compressed
// as .gz, .xz or .bz2. A directory that holds both (dateext turned on or
// off some day) is read dated first, then numbered, each oldest first.
#ifndef QUILLBOX_HOST_ROTATED_LOGS_H_
#define QUILLBOX_HOST_ROTATED_LOGS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

/// Pure: of `names` (a directory's entries), those that are rotated logs of
/// the log named `base` (a name without a directory), oldest first.
std::vector<std::string> RotatedNames(std::string_view base,
                                      const std::vector<std::string>& names);

/// A rotated log found beside a log.
struct RotatedLog {
  std::string path;     // as the log's own name has it: its directory, then
                        // the rotated log's name
  int64_t written_day;  // the local day it was last written (days from
                        // 1970-01-01): no call in it is later
};

/// The rotated logs beside the log `path`, oldest first: only regular
/// files, links followed. None for standard input ("-"). Throws RunError
/// (concerning the directory) where the directory cannot be read.
std::vector<RotatedLog> FindRotatedLogs(const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_ROTATED_LOGS_H_
