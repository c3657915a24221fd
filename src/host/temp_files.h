// The report's temporary files: their names, the lock that tells a live
// run's file from one a killed run left, and the clean-up of the latter.
//
// A temporary report is named ".quillbox-report-", sixteen letters or
// digits and ".tmp": a shape no person gives a file of their own, since
// only that shape is ever removed. Its writer holds an exclusive flock on it
// for as long as it lives, so a file of that name that nobody has locked (and
// that has not changed for a minute, which covers the instant between creating
// and locking it) was left by a run that SIGKILL or a power loss ended: any
// later run in that directory removes it. The two files kept while a report is
// rewritten in place (".quillbox-new-..." and ".quillbox-old-...") are never
// removed so: they are what a sysop recovers from.
#ifndef QUILLBOX_HOST_TEMP_FILES_H_
#define QUILLBOX_HOST_TEMP_FILES_H_

#include <string>
#include <string_view>

namespace quillbox {

/// `dir` + "/" + `base`, without a doubled slash for "/".
std::string InDirectory(const std::string& dir, const std::string& base);

/// Removes the file `path` (again where a signal broke in); false when it
/// could not be, errno telling why.
bool RemoveFile(const std::string& path);

/// A fresh name for a temporary report, of the shape above, different for
/// each `attempt`.
std::string TemporaryReportBase(unsigned attempt);

/// The pattern for mkostemps of a temporary report's name: its last six
/// letters before ".tmp" are mkostemps' to choose.
std::string TemporaryReportPattern();
inline constexpr int kTemporaryReportSuffix = 4;  // ".tmp"

/// A fresh name ".quillbox-" `prefix` "XXXXXX" for the files an in-place
/// rewrite keeps ("new-", "old-"), different for each `attempt`.
std::string TemporaryBase(unsigned attempt, const std::string& prefix);

/// Pure: whether `base` is the name of a temporary report.
bool IsTemporaryReportName(const std::string& base);

/// Removes the temporary reports in `dir` that are ours, unlocked and
/// unchanged for a minute, and so the copies a killed rewrite left
/// incomplete (never a whole one: a person may need it). Never throws; a
/// file it cannot judge stays.
void RemoveAbandonedTemporaries(const std::string& dir);

/// Where a report rewritten in place keeps its new and its old contents
/// when its own directory cannot hold them: a directory a boot keeps (not
/// $TMPDIR or /tmp, which a boot may empty), $XDG_STATE_HOME when it names
/// one we may write, else /var/tmp.
std::string CopiesDirectory();

/// fsync of the directory `dir`, so that the names made and removed in it
/// last through a power loss: 0, or the errno.
int SyncDirectory(const std::string& dir);

/// What a kept copy is named while it is made, and once it is whole and
/// synced: ".quillbox-incomplete-XXXXXX", then ".quillbox-old-XXXXXX".
inline constexpr std::string_view kIncompletePrefix = ".quillbox-incomplete-";
inline constexpr std::string_view kOldPrefix = ".quillbox-old-";

/// True when we may create files in `dir`.
bool MayCreateIn(const std::string& dir);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_TEMP_FILES_H_
