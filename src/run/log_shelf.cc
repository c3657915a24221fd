/*
 * Keeps each log's device and inode from the constructor on, and holds every later reopening by
 * name to them.
 */
#include "run/log_shelf.h"

#include "base/errors.h"

namespace quillbox {

LogShelf::LogShelf(
    const std::vector<std::string>& names,
    const std::function<void(const std::string&, const std::function<void()>&)>&
        opening)
    : names_(names) {
  for (size_t i = 0; i < names.size(); ++i) {
    std::optional<LogFile>& file = files_.emplace_back();
    // `opening` must run the function it is given or throw: the next line reads through `file`.
    opening(names[i], [&] { file.emplace(names[i]); });
    identities_.push_back({file->regular(), file->device(), file->inode()});
    if (file->regular()) file.reset();
  }
}

LogFile& LogShelf::Open(size_t i) {
  std::optional<LogFile>& file = files_[i];
  if (file) return *file;
  file.emplace(names_[i]);
  const Identity& was = identities_[i];
  if (!file->regular() || file->device() != was.device ||
      file->inode() != was.inode) {
    // Emptied before the throw, or the next Open would return the wrong file unchecked.
    file.reset();
    throw RunError(ErrorNumber::kPathFileAccessError,
                   "the log changed while the logs were read (rotated?): "
                   "run again");
  }
  return *file;
}

void LogShelf::Close(size_t i) {
  if (identities_[i].regular) files_[i].reset();
}

}  // namespace quillbox
