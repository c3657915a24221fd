// The scan loop: the rules of reading a log's fields after its first value,
// written once, for every path that reads them. The one-thread scan, the
// readers of the parallel scan (each from its block's start) and the
// merge's own reading all run ScanFields; they differ only in the visitor the
// loop hands its findings to, and in the flags they start from.
//
// A visitor has five calls, made in log order, each of which may throw:
//
//   void Caller(std::string_view name, std::string_view line);
//                                          a caller line's name, and the line
//   void Upload(std::string_view file, std::string_view line);
//                                          an upload line's file, and the line
//   void Header(std::string_view line);    a caller header
//   void Through(std::string_view stamp, std::string_view line);
//                                          a closing line's stamp, the line
//   void From(std::string_view stamp);     the start stamp of a node line
//
// (An upload goes to the caller of the last Caller, or to the caller carried
// in from before.) When anything throws, the reader's field_start() is the
// field it concerns: the loop reads no further field after a failure.
#ifndef QUILLBOX_LOG_SCAN_LOOP_H_
#define QUILLBOX_LOG_SCAN_LOOP_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_state.h"
#include "base/scan_display.h"
#include "log/field_reader.h"
#include "log/line_rules.h"
#include "log/scanner.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// What a visitor must have: the five calls above.
template <typename S>
concept ScanVisitor = requires(S& visitor, std::string_view text) {
  visitor.Caller(text, text);
  visitor.Upload(text, text);
  visitor.Header(text);
  visitor.Through(text, text);
  visitor.From(text);
};

/// Acts on one value as the scanner does after the first: a caller line
/// (after a header), a header, an upload line and/or a closing line.
/// `marks` are the examined markers the value holds, where the reader knows
/// them (-1 where not).
template <ScanVisitor Visitor>
[[gnu::always_inline]] inline void ExamineValue(std::string_view value,
                                                ScanFlags& flags,
                                                Visitor& visitor,
                                                int marks = -1) {
  uint8_t kind = marks < 0 ? ClassifyField(flags.awaiting_caller_line, value)
                           : KindOfMarkers(flags.awaiting_caller_line,
                                           static_cast<unsigned>(marks));
  if (kind & kCallerLine) {
    flags.awaiting_caller_line = false;
    visitor.Caller(CallerNameIn(value), value);
    return;
  }
  if (kind & kCallerHeader) {
    flags.awaiting_caller_line = true;
    visitor.Header(value);
    return;
  }
  if (kind & kUploadLine) visitor.Upload(UploadFileNameIn(value), value);
  if (kind & kClosingLine) visitor.Through(EndStampIn(value), value);
}

/// A value after the first, as the loop takes it: while the start stamp is
/// not known, looked at for a node line first; then examined.
template <ScanVisitor Visitor>
void ScanValue(std::string_view value, ScanFlags& flags, Visitor& visitor,
               int marks = -1) {
  if (!flags.start_stamp_taken) {
    if (std::optional<std::string_view> stamp = NodeStampIn(value)) {
      visitor.From(*stamp);
      flags.start_stamp_taken = true;
    }
  }
  ExamineValue(value, flags, visitor, marks);
}

/// Reads and examines fields from where `reader` stands until the first
/// field start at or past the log's offset `limit`, or the end of the log's
/// data; false at that end. While the start stamp is not known each value
/// is looked at for a node line first; once it is, and no caller line is
/// awaited, fields no marker can be in are passed over unread.
template <ScanVisitor Visitor>
bool ScanFields(FieldReader& reader, uint64_t limit, ScanFlags& flags,
                Visitor& visitor) {
  reader.WatchMarkers(kExaminedMarkers);
  // The common stretch, from marker to marker; a caller line awaited is
  // the next field, whatever it holds.
  auto take = [&](std::string_view value, unsigned marks) {
    ExamineValue(value, flags, visitor, static_cast<int>(marks));
    return !flags.awaiting_caller_line;
  };
  for (;;) {
    if (flags.start_stamp_taken && !flags.awaiting_caller_line)
      reader.WalkMarked(kExaminedMarkers, limit, take);
    FieldReader::Step step =
        reader.NextField(flags.start_stamp_taken && !flags.awaiting_caller_line
                             ? FieldReader::Unmarked::kSkip
                             : FieldReader::Unmarked::kRead,
                         kExaminedMarkers, limit);
    switch (step.kind) {
      case FieldReader::Step::kLimit:
        return true;
      case FieldReader::Step::kEnd:
        return false;
      case FieldReader::Step::kField:
        break;
    }
    ScanValue(step.value, flags, visitor, step.marks);
  }
}

/// The visitor of a scan that files every upload at once: the run's state,
/// the table, and the display that shows each upload. With a window of
/// days or a listing, it reckons each call's day and takes each upload's
/// facts (day, time, node, and line for a listing) as it goes; with a
/// window, an upload outside it (or of no known day) is passed over.
class TableVisitor {
 public:
  /// `reader` tells where an upload's field starts, and its line.
  TableVisitor(ScanParts state, UploaderTable& table, ScanDisplay& display,
               FieldReader& reader)
      : state_(state),
        table_(table),
        display_(display),
        reader_(reader),
        reckons_(state.reckons_days()) {}
  void Caller(std::string_view name, std::string_view line) {
    state_.scan.caller_name = name;
    if (reckons_) DayReckoner(state_.scan.days).Call(line, name);
  }
  void Header(std::string_view line) {
    if (reckons_) DayReckoner(state_.scan.days).Header(line);
  }
  void Upload(std::string_view file, std::string_view line) {
    if (reckons_)
      UploadWithFacts(file, line);
    else
      File(file);
  }
  void Through(std::string_view stamp, std::string_view line) {
    state_.scan.through_stamp = stamp;
    if (reckons_) DayReckoner(state_.scan.days).Stamp(line, kEndedMarker);
  }
  void From(std::string_view stamp) { state_.scan.from_stamp = stamp; }

 private:
  /// Counts the upload of `file` and files it: its uploader's handle.
  UploaderTable::Handle File(std::string_view file) {
    state_.scan.upload_file_name = file;
    ++state_.totals.file_count;
    return RecordUpload(state_.scan, state_.totals, table_, display_);
  }
  void UploadWithFacts(std::string_view file, std::string_view line);
  ScanParts state_;
  UploaderTable& table_;
  ScanDisplay& display_;
  FieldReader& reader_;
  const bool reckons_;
};

/// ScanFields into the run's state and table, its flags the state's own.
bool ScanFieldsInto(ScanParts state, FieldReader& reader, uint64_t limit,
                    UploaderTable& table, ScanDisplay& display);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCAN_LOOP_H_
