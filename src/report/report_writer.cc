#include "report/report_writer.h"

#include <cstdio>
#include <string>

#include "base/texts.h"

namespace quillbox {
namespace {

// " through hh:mm:ss on mm-dd-yyyy."
std::string ClockPeriodEnd(const std::tm& now) {
  char text[64];
  std::snprintf(text, sizeof text, " through %02d:%02d:%02d on %02d-%02d-%04d.",
                now.tm_hour, now.tm_min, now.tm_sec, now.tm_mon + 1,
                now.tm_mday, now.tm_year + 1900);
  return text;
}

void WriteHead(const RunState& state, PrintChannel& out,
               const LocalClock& clock) {
  PrintText(out, "Uploaded Files Report For Spitfire 3.1 BBS Systems", EndLine);
  PrintText(out, " ", EndLine);
  PrintText(out,
            "The following listing is provided as a reference for "
            "downloaders.",
            EndLine);
  PrintText(out,
            "Files are grouped under the name of the person who uploaded "
            "them.",
            EndLine);
  PrintText(out, " ", EndLine);
  PrintText(out, "QUILLBOX found that", Stay);
  PrintNumber(out, static_cast<int64_t>(state.uploader_count), Stay);
  PrintText(out, "individuals uploaded", Stay);
  PrintNumber(out, static_cast<int64_t>(state.file_count), Stay);
  PrintText(out, "files from", EndLine);
  PrintText(out, state.from_stamp, Stay);
  if (state.through_stamp.empty()) {
    PrintText(out, ClockPeriodEnd(clock()), EndLine);
  } else {
    PrintText(out, "through ", Stay);
    PrintText(out, state.through_stamp, Stay);
    PrintText(out, ".", EndLine);
  }
  PrintText(out, std::string(66, '-'), EndLine);
}

void WriteSlot(const UploaderTable& table, size_t slot, PrintChannel& out) {
  PrintText(out, " ", EndLine);
  PrintText(out, table.name(slot), Stay);
  uint64_t count = table.count(slot);
  if (count == 1) {
    PrintText(out, "uploaded this file:", EndLine);
  } else {
    PrintText(out, "uploaded the following", Stay);
    PrintNumber(out, static_cast<int64_t>(count), Stay);
    PrintText(out, "files:", EndLine);
  }
  int k = 0;
  uint64_t j = 0;
  table.ForEachFile(slot, [&](std::string_view file) {
    ++j;
    ++k;
    PrintText(out, file, NextZone);
    if (k >= FilesPerReportLine && j != count) {
      PrintText(out, " ", EndLine);
      k = 0;
    }
  });
  PrintText(out, " ", EndLine);
}

}  // namespace

void WriteReport(const RunState& state, const UploaderTable& table,
                 PrintChannel& report, const LocalClock& clock) {
  WriteHead(state, report, clock);
  for (size_t slot = 0; slot < table.size(); ++slot)
    WriteSlot(table, slot, report);
  PrintText(report, std::string(53, '-'), EndLine);
  PrintText(report, "QUILLBOX", Stay);
  PrintText(report, " ", Stay);
  PrintText(report, kCreditText, EndLine);
}

}  // namespace quillbox
