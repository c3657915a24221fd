// RunState: the one record of a run. Each field has one owner that writes
// it (the command line, the scanner, the table, the screen layout) and is
// read by the others; the program run creates it and passes it down.
#ifndef QUILLBOX_BASE_RUN_STATE_H_
#define QUILLBOX_BASE_RUN_STATE_H_

#include <cstdint>
#include <string>

namespace quillbox {

struct RunState {
  // The command line and the manual entry.
  std::string command_tail;
  std::string log_name;
  std::string report_name;

  // The log scanner.
  std::string current_field;
  bool awaiting_caller_line = false;
  bool start_stamp_taken = false;
  std::string from_stamp;
  std::string through_stamp;
  std::string caller_name;
  std::string upload_file_name;
  uint64_t file_count = 0;

  // The uploader table.
  uint64_t uploader_count = 0;

  // The screen layout.
  int progress_row = 2;
  int progress_colour = 12;
  std::string blank_pad = std::string(10, ' ');
  bool warned_not_standard = false;  // the not-standard warning was shown
  bool lines_end_in_lf = false;      // a log read whole holds LFs, no CR
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_RUN_STATE_H_
