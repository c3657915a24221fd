// What a listing for the web tells of each upload beside its uploader and
// file: its day and time, the node of the call, and where in which log it
// was found. Kept only when such a listing is asked for (--listing), in log
// order, by the scan; the report's writer gives them out slot by slot.
#ifndef QUILLBOX_BASE_UPLOAD_NOTES_H_
#define QUILLBOX_BASE_UPLOAD_NOTES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillbox {

struct UploadNote {
  uint32_t slot = 0;    // the uploader's slot in the table
  uint32_t log = 0;     // which of the logs named
  uint64_t offset = 0;  // where its field starts in that log
  int64_t line = 0;     // its line there, once known; 0 where it cannot be
  std::optional<int64_t> day;  // days from 1970-01-01
  std::string time;            // as the upload line gives it: HH:MM[:SS]
  std::string node;            // as the caller header gives it
};

struct UploadNotes {
  std::vector<UploadNote> notes;                      // in log order
  std::unordered_map<std::string, uint32_t> slot_of;  // names, first-seen
  uint32_t log = 0;                                   // the log being read
  std::string node;  // of the last caller header
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_UPLOAD_NOTES_H_
