// The upload listing report: the head with the counts and the period, one
// section per uploader with their files five to a line in print zones, and
// the foot with the credit line. Every byte goes through the print rules on
// the report's channel, so the zones follow its one-byte column.
//
// Each uploader's section starts and ends at a line's start, so sections
// can be made apart: WriteReportOn makes them on several threads, each
// range of sections into bytes of its own, and writes them in order. Its
// one-thread twin is WriteReport, and its bytes are WriteReport's.
#ifndef QUILLBOX_REPORT_REPORT_WRITER_H_
#define QUILLBOX_REPORT_REPORT_WRITER_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/run_state.h"
#include "output/print.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// File names on one line of an uploader's section.
inline constexpr int kFilesPerReportLine = 5;

/// The local time of day and date, read when the period line is written.
using LocalClock = std::function<std::tm()>;

/// What the report's head tells: the totals and the period, from a stamp
/// through a stamp (through the run's clock when `through` is empty).
struct ReportHead {
  uint64_t uploader_count = 0;
  uint64_t file_count = 0;
  std::string from;
  std::string through;
};

/// The head of the report of a run that ended in `state`: the log's period
/// as its lines give it, or the window's days in its place (the first day
/// with the blank a stamp would end with).
ReportHead ReportHeadOf(const RunState& state);

/// Writes the whole report on `report`.
void WriteReport(const ReportHead& head, const UploaderTable& table,
                 PrintChannel& report, const LocalClock& clock);

/// Writes the whole report to `sink`, as a ByteChannel of `target` would
/// take it, its sections made by up to `threads` threads at once (at most
/// 16, and no more than there are ranges of them), as many as `memory` pays
/// for (each thread's stack and two ranges of sections in flight). A thread
/// that fails hands back nothing, and the caller's thread makes those sections
/// itself. Throws what the sink throws.
void WriteReportOn(const ReportHead& head, const UploaderTable& table,
                   ByteSink& sink, ByteTarget target, const LocalClock& clock,
                   unsigned threads, uint64_t memory = UINT64_MAX);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_REPORT_WRITER_H_
