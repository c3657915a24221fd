#include "log/scanner.h"

#include "base/dates.h"
#include "base/text.h"
#include "log/scan_loop.h"

namespace quillbox {
namespace {

constexpr std::string_view kStartedMarker = "This callers log was started";
constexpr std::string_view kStartStampMarker = ". <<<";
constexpr std::string_view kNodeMarker = "using Node";
constexpr std::string_view kCalledMarker = "called";
constexpr std::string_view kAtMarker = "at";
constexpr std::string_view kEndStampMarker = "!<<<<<<<<<<<<";

// In the order KindOfMarkers reads their bits.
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

std::optional<std::string_view> NodeStampIn(std::string_view value) {
  TextPosition p = InStr(value, kNodeMarker);
  if (p < 1) return std::nullopt;
  return Mid(value, p - 21, 20,
             "a node line with \"using Node\" within its first 21 "
             "characters");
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
  unsigned marks = 0;
  for (size_t k = 0; k < std::size(kExamined); ++k)
    if (Holds(value, kExamined[k])) marks |= 1u << k;
  return KindOfMarkers(false, marks);
}

void TableSink::NoteCallDay(std::string_view line) {
  state_.call_day = CallDay(line);
  size_t called = line.find("called");
  state_.call_time = called == std::string_view::npos
                         ? std::nullopt
                         : TimeIn(line.substr(called));
}

void TableSink::NoteNode(std::string_view line) {
  // "*** CALLER # 7 on Node 2 ***": the word after "Node".
  UploadNotes& notes = *state_.upload_notes;
  notes.node.clear();
  size_t at = line.find("Node ");
  if (at == std::string_view::npos) return;
  at += 5;
  size_t end = line.find_first_of(" ,*", at);
  notes.node = line.substr(at, end == std::string_view::npos ? end : end - at);
}

void TableSink::NoteUpload(std::string_view line) {
  UploadNotes& notes = *state_.upload_notes;
  auto [slot, added] = notes.slot_of.try_emplace(
      state_.caller_name, static_cast<uint32_t>(notes.slot_of.size()));
  (void)added;
  UploadNote note;
  note.slot = slot->second;
  note.log = notes.log;
  note.offset = reader_.field_start();
  note.day = UploadDay(state_.call_day, state_.call_time, line);
  size_t at = line.find("at");
  if (at != std::string_view::npos) {
    std::string_view after = line.substr(at + 2);
    size_t start = after.find_first_not_of(' ');
    if (start != std::string_view::npos) {
      after.remove_prefix(start);
      size_t end = after.find_first_not_of("0123456789:");
      if (end != 0) note.time = after.substr(0, end);
    }
  }
  note.node = notes.node;
  notes.notes.push_back(std::move(note));
}

bool TableSink::InWindow(std::string_view line) {
  std::optional<int64_t> day =
      UploadDay(state_.call_day, state_.call_time, line);
  if (!day) {
    ++state_.undated_left_out;
    return false;
  }
  return (!state_.since_day || *day >= *state_.since_day) &&
         (!state_.until_day || *day <= *state_.until_day);
}

bool ScanFieldsInto(RunState& state, FieldReader& reader, uint64_t limit,
                    UploaderTable& table, ScanDisplay& display) {
  ScanFlags flags{state.awaiting_caller_line, state.start_stamp_taken};
  // The flags go back into the state whatever ends the loop.
  struct Back {
    ~Back() {
      state.awaiting_caller_line = flags.awaiting_caller_line;
      state.start_stamp_taken = flags.start_stamp_taken;
    }
    RunState& state;
    const ScanFlags& flags;
  } back{state, flags};
  TableSink sink(state, table, display, reader);
  return ScanFields(reader, limit, flags, sink);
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
    ScanFlags flags{state.awaiting_caller_line, state.start_stamp_taken};
    TableSink sink(state, table, display, reader);
    ExamineValue(state.current_field, flags, sink);
    state.awaiting_caller_line = flags.awaiting_caller_line;
  }
}

void ScanLog(RunState& state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display) {
  NotingFieldStart(reader, [&] {
    ScanFirstValue(state, reader, table, display);
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

void ScanLogOnward(RunState& state, FieldReader& reader, UploaderTable& table,
                   ScanDisplay& display) {
  NotingFieldStart(reader, [&] {
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

}  // namespace quillbox
