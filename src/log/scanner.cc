#include "log/scanner.h"

#include "log/scan_loop.h"

namespace quillbox {
void TakeStartStamp(RunState& state) {
  state.from_stamp = StartStampIn(state.current_field);
}

void TakeUploadFileName(RunState& state) {
  state.upload_file_name = UploadFileNameIn(state.current_field);
}

void TableSink::UploadWithFacts(std::string_view file, std::string_view line) {
  UploadFacts facts;
  facts.time = UploadTime(line, file);
  facts.day = UploadDay(state_.days, facts.time);
  if (state_.windowed()) {
    if (!facts.day) {
      state_.CountUndated(1);
      return;
    }
    if (!state_.InWindow(*facts.day)) return;
  }
  UploaderTable::Handle slot = File(file);
  if (UploadNotes* notes = state_.upload_notes) {
    facts.node = state_.days.call_node;
    if (notes->with_lines)
      facts.line = static_cast<uint64_t>(reader_.LineOfFieldStart());
    notes->notes.emplace_back(slot, facts);
  }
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
    if (state.reckons_days())
      DayReckoner(state.days).Stamp(state.current_field, kStartedMarker);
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
  if (state.counts_lines() && !reader.counts_lines()) reader.CountLines();
  NotingFieldStart(reader, [&] {
    ScanFirstValue(state, reader, table, display);
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

bool ScanOnwardFirstValue(RunState& state, FieldReader& reader,
                          UploaderTable& table, ScanDisplay& display) {
  std::string room;
  std::string_view value;
  if (reader.NextField(false, kExaminedMarkers, UINT64_MAX, room, value) !=
      FieldReader::Next::kField)
    return false;
  if (Holds(value, kStartedMarker))
    DayReckoner(state.days).Stamp(value, kStartedMarker);
  ScanFlags flags{state.awaiting_caller_line, state.start_stamp_taken};
  TableSink sink(state, table, display, reader);
  TakeValue(value, flags, sink);
  state.awaiting_caller_line = flags.awaiting_caller_line;
  state.start_stamp_taken = flags.start_stamp_taken;
  return true;
}

void ScanLogOnward(RunState& state, FieldReader& reader, UploaderTable& table,
                   ScanDisplay& display) {
  if (state.counts_lines() && !reader.counts_lines()) reader.CountLines();
  NotingFieldStart(reader, [&] {
    // A later log's opening line, a field like any other, gives the days
    // their date.
    if (state.reckons_days() &&
        !ScanOnwardFirstValue(state, reader, table, display))
      return;
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

}  // namespace quillbox
