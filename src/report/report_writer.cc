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
  PrintText(out, "Uploaded Files Report For Spitfire 3.1 BBS Systems",
            kEndLine);
  PrintText(out, " ", kEndLine);
  PrintText(out,
            "The following listing is provided as a reference for "
            "downloaders.",
            kEndLine);
  PrintText(out,
            "Files are grouped under the name of the person who uploaded "
            "them.",
            kEndLine);
  PrintText(out, " ", kEndLine);
  PrintText(out, "QUILLBOX found that", kStay);
  PrintNumber(out, static_cast<int64_t>(state.uploader_count), kStay);
  PrintText(out, "individuals uploaded", kStay);
  PrintNumber(out, static_cast<int64_t>(state.file_count), kStay);
  PrintText(out, "files from", kEndLine);
  PrintText(out, state.from_stamp, kStay);
  if (state.through_stamp.empty()) {
    PrintText(out, ClockPeriodEnd(clock()), kEndLine);
  } else {
    PrintText(out, "through ", kStay);
    PrintText(out, state.through_stamp, kStay);
    PrintText(out, ".", kEndLine);
  }
  PrintText(out, std::string(66, '-'), kEndLine);
}

void WriteSlot(const UploaderTable& table, size_t slot, PrintChannel& out) {
  PrintText(out, " ", kEndLine);
  PrintText(out, table.name(slot), kStay);
  uint64_t count = table.count(slot);
  if (count == 1) {
    PrintText(out, "uploaded this file:", kEndLine);
  } else {
    PrintText(out, "uploaded the following", kStay);
    PrintNumber(out, static_cast<int64_t>(count), kStay);
    PrintText(out, "files:", kEndLine);
  }
  int k = 0;
  uint64_t j = 0;
  table.ForEachFile(slot, [&](std::string_view file) {
    ++j;
    ++k;
    PrintText(out, file, kNextZone);
    if (k >= kFilesPerReportLine && j != count) {
      PrintText(out, " ", kEndLine);
      k = 0;
    }
  });
  PrintText(out, " ", kEndLine);
}

}  // namespace

void WriteReport(const RunState& state, const UploaderTable& table,
                 PrintChannel& report, const LocalClock& clock) {
  WriteHead(state, report, clock);
  for (size_t slot = 0; slot < table.size(); ++slot)
    WriteSlot(table, slot, report);
  PrintText(report, std::string(53, '-'), kEndLine);
  PrintText(report, "QUILLBOX", kStay);
  PrintText(report, " ", kStay);
  PrintText(report, kCreditText, kEndLine);
}

}  // namespace quillbox
