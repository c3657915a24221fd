// The upload listing report: the head with the counts and the period, one
// section per uploader with their files five to a line in print zones, and
// the foot with the credit line. Every byte goes through the print rules on
// the report's channel, so the zones follow its one-byte column.
#ifndef QUILLBOX_REPORT_REPORT_WRITER_H_
#define QUILLBOX_REPORT_REPORT_WRITER_H_

#include <ctime>
#include <functional>
#include <string_view>

#include "base/run_state.h"
#include "output/print.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// File names on one line of an uploader's section.
inline constexpr int kFilesPerReportLine = 5;

/// The local time of day and date, read when the period line is written.
using LocalClock = std::function<std::tm()>;

/// Writes the whole report on `report`.
void WriteReport(const RunState& state, const UploaderTable& table,
                 PrintChannel& report, const LocalClock& clock);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_REPORT_WRITER_H_
