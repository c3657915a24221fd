// Rewriting a report in place, for a report that a rename would not
// replace for every name it has (a second hard link, a directory we may not
// write), without ever losing the old one.
//
// The complete new report is written and synced first, in a file of its
// own. Then, while every catchable signal is held off by the caller: room
// for it is reserved in the old file (and the file size limit checked), the
// old contents are copied aside and synced (".quillbox-old-XXXXXX", beside
// the new report), the new contents are copied over the old and synced, and
// the copy aside is removed. A copy that fails puts the old contents back
// from the copy aside and then reports the failure.
//
// Out of reach: SIGKILL or a power loss during the copy over the old file.
// The copy aside then still holds the old report, and the new report file
// (which the caller names ".quillbox-new-XXXXXX") the complete new one.
// A report we may write but not read (mode 0222) has no copy aside: a copy
// over it that fails, or is cut off so, leaves it holding part of the new
// report, and its old contents are gone.
#ifndef QUILLBOX_HOST_IN_PLACE_H_
#define QUILLBOX_HOST_IN_PLACE_H_

#include <cstdint>
#include <string>

namespace quillbox {

/// Copies the `size` bytes of the synced new report `from` over the
/// contents of `target`, keeping the old contents aside in `dir` meanwhile
/// when the target is `readable` (a report we may write but not read has
/// no copy aside). Throws RunError; after a throw a readable target holds
/// its old contents, unless the cause says where they are; an unreadable
/// one may not, and the cause then says so.
struct LeftFile {
  std::string path;  // empty: none
  int err = 0;       // why it could not be removed
};
/// Returns the copy aside where it could not be removed after a rewrite
/// that succeeded.
LeftFile ReplaceContents(int target, bool readable, int from, uint64_t size,
                         const std::string& dir);

/// Copies `size` bytes from the start of `from` to the start of `to`; 0,
/// or the errno that stopped it.
int CopyContents(int from, int to, uint64_t size) noexcept;

}  // namespace quillbox

#endif  // QUILLBOX_HOST_IN_PLACE_H_
