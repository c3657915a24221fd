#include "log/scanner.h"

#include "base/text.h"

namespace quillbox {
namespace {

constexpr std::string_view kStartedMarker = "This callers log was started";
constexpr std::string_view kStartStampMarker = ". <<<";
constexpr std::string_view kNodeMarker = "using Node";
constexpr std::string_view kCalledMarker = "called";
constexpr std::string_view kAtMarker = "at";
constexpr std::string_view kEndStampMarker = "!<<<<<<<<<<<<";

constexpr std::string_view kExamined[] = {kCallerMarker, kUploadMarker,
                                          kEndedMarker};

}  // namespace

const Markers kExaminedMarkers = kExamined;

void TakeStartStamp(RunState& state) {
  TextPosition p = InStr(state.current_field, kStartStampMarker);
  state.from_stamp = Mid(state.current_field, p - 20, 20,
                         "an opening line without \". <<<\" after its first "
                         "20 characters");
}

void TakeNodeStamp(RunState& state) {
  TextPosition p = InStr(state.current_field, kNodeMarker);
  if (p < 1) return;
  state.from_stamp = Mid(state.current_field, p - 21, 20,
                         "a node line with \"using Node\" within its first 21 "
                         "characters");
  state.start_stamp_taken = true;
}

std::string_view CallerNameIn(std::string_view value) {
  TextPosition p = InStr(value, kCalledMarker);
  return Left(value, p - 1, "a caller line without \"called\"");
}

std::string_view UploadFileNameIn(std::string_view value) {
  TextPosition a = InStr(value, kAtMarker);
  std::string_view head = Left(value, a - 1, "an upload line without \"at\"");
  TextPosition u = InStr(head, kUploadMarker);
  return Mid(head, u + 9, (a - 1) - (u + 9),
             "an upload line whose \"at\" comes before the file name");
}

std::string_view EndStampIn(std::string_view value) {
  TextPosition p = InStr(value, kEndStampMarker);
  return Mid(value, p - 17, 17,
             "a closing line without \"!<<<<<<<<<<<<\" after its first 17 "
             "characters");
}

void TakeUploadFileName(RunState& state) {
  state.upload_file_name = UploadFileNameIn(state.current_field);
}

uint8_t ClassifyField(bool awaiting_caller_line, std::string_view value) {
  if (awaiting_caller_line) return kCallerLine;
  if (Holds(value, kCallerMarker)) return kCallerHeader;
  return (Holds(value, kUploadMarker) ? kUploadLine : 0) |
         (Holds(value, kEndedMarker) ? kClosingLine : 0);
}

void ExamineField(RunState& state, UploaderTable& table, ScanDisplay& display) {
  std::string_view value = state.current_field;
  uint8_t kind = ClassifyField(state.awaiting_caller_line, value);
  if (kind & kCallerLine) {
    state.awaiting_caller_line = false;
    state.caller_name = CallerNameIn(value);
    return;
  }
  if (kind & kCallerHeader) {
    state.awaiting_caller_line = true;
    return;
  }
  if (kind & kUploadLine) {
    state.upload_file_name = UploadFileNameIn(value);
    ++state.file_count;
    RecordUpload(state, table, display);
  }
  if (kind & kClosingLine) state.through_stamp = EndStampIn(value);
}

void ExamineNextField(RunState& state, FieldReader& reader,
                      UploaderTable& table, ScanDisplay& display) {
  reader.ReadLogField(state.current_field);
  if (!state.start_stamp_taken) TakeNodeStamp(state);
  ExamineField(state, table, display);
}

void ScanFirstValue(RunState& state, FieldReader& reader, UploaderTable& table,
                    ScanDisplay& display) {
  reader.ReadLogField(state.current_field);
  if (Holds(state.current_field, kStartedMarker)) {
    state.start_stamp_taken = true;
    TakeStartStamp(state);
    display.ShowOpeningLine(state.current_field);
  } else {
    display.ShowNotStandardWarning();
    ExamineField(state, table, display);
  }
}

void ScanLog(RunState& state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display) {
  ScanFirstValue(state, reader, table, display);
  while (!reader.LogAtEnd()) {
    if (state.start_stamp_taken && !state.awaiting_caller_line) {
      reader.SkipFieldsWithout(kExaminedMarkers);
      if (reader.LogAtEnd()) break;
    }
    ExamineNextField(state, reader, table, display);
  }
}

void ScanLog(RunState& state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display, uint64_t& field_start) {
  NotingFieldStart(reader, field_start,
                   [&] { ScanLog(state, reader, table, display); });
}

}  // namespace quillbox
