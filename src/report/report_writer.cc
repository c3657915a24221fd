/*
 * Lays out the upload listing as text, either straight through one channel or with the uploaders'
 * sections made in memory by several threads. Both ways share the same head, section and foot
 * functions, so a change to one of these reaches both. For the threaded way the table is first
 * split into ranges of whole uploaders, and the thread count is settled from the number of ranges
 * and the memory. The calling thread then writes the head, copies each range's bytes to the sink
 * in table order, and writes the foot.
 */
#include "report/report_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/dates.h"
#include "base/limits.h"
#include "base/texts.h"
#include "report/range_makers.h"

namespace quillbox {
namespace {

// " through hh:mm:ss on mm-dd-yyyy."
std::string ClockPeriodEnd(const std::tm& now) {
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 126 print as 01 and 2026. An ordinary
  // date makes 32 characters, which leaves room in the buffer.
  std::snprintf(text, sizeof text, " through %02d:%02d:%02d on %02d-%02d-%04d.",
                now.tm_hour, now.tm_min, now.tm_sec, now.tm_mon + 1,
                now.tm_mday, now.tm_year + 1900);
  return text;
}

void WriteHead(const ReportHead& head, PrintChannel& out,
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
  PrintNumber(out, static_cast<int64_t>(head.uploader_count), kStay);
  PrintText(out, "individuals uploaded", kStay);
  PrintNumber(out, static_cast<int64_t>(head.file_count), kStay);
  PrintText(out, "files from", kEndLine);
  PrintText(out, head.from, kStay);
  // The clock is read only in this branch, so a head with its own end gives the same text at any
  // hour.
  if (head.through.empty()) {
    PrintText(out, ClockPeriodEnd(clock()), kEndLine);
  } else {
    PrintText(out, "through ", kStay);
    PrintText(out, head.through, kStay);
    PrintText(out, ".", kEndLine);
  }
  PrintText(out, std::string(66, '-'), kEndLine);
}

void WriteUploader(const UploaderTable& table, size_t uploader,
                   PrintChannel& out) {
  PrintText(out, " ", kEndLine);
  PrintText(out, table.name(uploader), kStay);
  uint64_t count = table.count(uploader);
  if (count == 1) {
    PrintText(out, "uploaded this file:", kEndLine);
  } else {
    PrintText(out, "uploaded the following", kStay);
    PrintNumber(out, static_cast<int64_t>(count), kStay);
    PrintText(out, "files:", kEndLine);
  }
  // Each file in its zone, a line of them at once.
  std::string_view line[kFilesPerReportLine];
  // k counts the names waiting in `line`, j all names seen so far.
  size_t k = 0;
  uint64_t j = 0;
  table.ForEachFile(uploader, [&](std::string_view file) {
    ++j;
    line[k++] = file;
    // A full line is held back when it ends the list, so the print after the loop has names left:
    // 10 files go out as 5 here and 5 there, 7 as 5 and 2. This needs `count` to equal the number
    // of files visited, or `line` would overrun.
    if (k >= kFilesPerReportLine && j != count) {
      PrintZoned(out, std::span(line, k));
      PrintText(out, " ", kEndLine);
      k = 0;
    }
  });
  PrintZoned(out, std::span(line, k));
  PrintText(out, " ", kEndLine);
}

void WriteFoot(PrintChannel& out) {
  PrintText(out, std::string(53, '-'), kEndLine);
  PrintText(out, "QUILLBOX", kStay);
  PrintText(out, " ", kStay);
  PrintText(out, kCreditText, kEndLine);
}

// A range of sections is cut once it holds this many files (about 300 KiB of
// report), or at its last uploader.
constexpr uint64_t kRangeFiles = 1 << 14;

// The bytes of a range: 24 a file at most.
constexpr uint64_t kRangeBytes = kRangeFiles * 24;

// The sections of a range of uploaders, made apart from the report.
struct Range {
  size_t first, last;  // uploaders [first, last)
};

// Each run moves `last` past its uploader, and each cut closes [first, last) and starts the next
// range there. With a limit of 4, uploaders of 3, 1 and 6 files give [0, 2) and [2, 3). UINT64_MAX
// means that no uploader is large enough to be set apart.
std::vector<Range> RangesOf(const UploaderTable& table) {
  std::vector<Range> ranges;
  size_t first = 0, last = 0;
  CutIntoRanges(
      table, kRangeFiles, RangeCut::kBetweenUploaders, UINT64_MAX,
      [&](const FileRun& run) { last = run.uploader + 1; },
      [&] {
        ranges.push_back({first, last});
        first = last;
      });
  return ranges;
}

void MakeSections(const UploaderTable& table, Range range, ByteTarget target,
                  StringSink& into) {
  // A channel for each range keeps the print column out of reach of the other threads.
  ByteChannel out(into, target);
  for (size_t uploader = range.first; uploader < range.last; ++uploader)
    WriteUploader(table, uploader, out);
}

}  // namespace

ReportHead ReportHeadOf(const RunState& state) {
  ReportHead head;
  head.uploader_count = state.totals.uploader_count;
  head.file_count = state.totals.file_count;
  // WriteHead puts "through " right after this text, so the blank between them has to come from
  // here.
  head.from = state.settings.since_day
                  ? DateText(*state.settings.since_day) + " "
                  : state.scan.from_stamp;
  head.through = state.settings.until_day ? DateText(*state.settings.until_day)
                                          : state.scan.through_stamp;
  return head;
}

void WriteReportOn(const ReportHead& head, const UploaderTable& table,
                   ByteSink& sink, ByteTarget target, const LocalClock& clock,
                   unsigned threads, uint64_t memory) {
  ByteChannel out(sink, target);
  std::vector<Range> ranges = RangesOf(table);
  threads = RangeMakersFor(threads, ranges.size(), kMostRangeMakers, memory,
                           kRangeBytes);
  // Nothing has been written yet, so WriteReport can still produce the whole report on this
  // channel.
  if (threads <= 1) {
    WriteReport(head, table, out, clock);
    return;
  }
  WriteHead(head, out, clock);
  // The lambda refers to `ranges`, which must stay unchanged while the makers live; being declared
  // earlier, it is destroyed after them.
  RangeMakers makers(ranges.size(), threads, [&](size_t k, StringSink& into) {
    MakeSections(table, ranges[k], target, into);
  });
  for (size_t k = 0; k < ranges.size(); ++k) {
    // Sections end at a line's start: the channel's column stays 0.
    sink.Write(makers.AwaitMade(k));
    // For targets other than a file, each range is sent on before the wait for the next.
    if (target != ByteTarget::kFile) sink.Flush();
    makers.Done(k);
  }
  WriteFoot(out);
}

void WriteReport(const ReportHead& head, const UploaderTable& table,
                 PrintChannel& report, const LocalClock& clock) {
  WriteHead(head, report, clock);
  for (size_t uploader = 0; uploader < table.size(); ++uploader)
    WriteUploader(table, uploader, report);
  WriteFoot(report);
}

}  // namespace quillbox
