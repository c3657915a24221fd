#include "log/scanner.h"

#include "log/scan_loop.h"

namespace quillbox {
void CutStartStamp(ScanParts state) {
  state.scan.from_stamp = StartStampIn(state.scan.current_field);
}

void CutUploadFileName(ScanParts state) {
  state.scan.upload_file_name = UploadFileNameIn(state.scan.current_field);
}

// The window is tested before File, so an upload left out reaches neither the file count, the
// table nor the display. One without a day is tallied as undated; one whose day lies outside the
// window is dropped without a tally.
void TableVisitor::UploadWithFacts(std::string_view file,
                                   std::string_view line) {
  UploadFacts facts;
  facts.time = UploadTime(line, file);
  facts.day = UploadDay(state_.scan.days, facts.time);
  if (state_.settings.windowed()) {
    if (!facts.day) {
      state_.CountUndated(1);
      return;
    }
    if (!state_.settings.InWindow(*facts.day)) return;
  }
  UploaderTable::Handle uploader = File(file);
  if (UploadNotes* notes = state_.scan.upload_notes) {
    facts.node = state_.scan.days.call_node;
    if (notes->with_lines)
      facts.line = static_cast<uint64_t>(reader_.LineOfFieldStart());
    notes->notes.emplace_back(uploader, facts);
  }
}

bool ScanFieldsInto(ScanParts state, FieldReader& reader, uint64_t limit,
                    UploaderTable& table, ScanDisplay& display) {
  TableVisitor visitor(state, table, display, reader);
  return ScanFields(reader, limit, state.scan.flags, visitor);
}

void ScanFirstValue(ScanParts state, FieldReader& reader, UploaderTable& table,
                    ScanDisplay& display) {
  reader.ReadLogField(state.scan.current_field);
  if (Holds(state.scan.current_field, kStartedMarker)) {
    state.scan.flags.start_stamp_taken = true;
    CutStartStamp(state);
    if (state.reckons_days())
      DayReckoner(state.scan.days)
          .Stamp(state.scan.current_field, kStartedMarker);
    display.ShowOpeningLine(state.scan.current_field);
  } else {
    state.scan.not_standard = true;
    display.ShowNotStandardWarning();
    TableVisitor visitor(state, table, display, reader);
    ExamineValue(state.scan.current_field, state.scan.flags, visitor);
  }
}

void ScanLog(ScanParts state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display) {
  if (state.counts_lines() && !reader.counts_lines()) reader.CountLines();
  NotingFieldStart(reader, [&] {
    ScanFirstValue(state, reader, table, display);
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

bool ScanOnwardFirstValue(ScanParts state, FieldReader& reader,
                          UploaderTable& table, ScanDisplay& display) {
  FieldReader::Step step = reader.NextField(FieldReader::Unmarked::kRead,
                                            kExaminedMarkers, UINT64_MAX);
  if (step.kind != FieldReader::Step::kField) return false;
  std::string_view value = step.value;
  if (Holds(value, kStartedMarker))
    DayReckoner(state.scan.days).Stamp(value, kStartedMarker);
  TableVisitor visitor(state, table, display, reader);
  ScanValue(value, state.scan.flags, visitor);
  return true;
}

void ScanLogOnward(ScanParts state, FieldReader& reader, UploaderTable& table,
                   ScanDisplay& display) {
  if (state.counts_lines() && !reader.counts_lines()) reader.CountLines();
  NotingFieldStart(reader, [&] {
    // A later log's opening line, a field like any other, gives the days
    // their date.
    if (state.reckons_days() &&
        !ScanOnwardFirstValue(state, reader, table, display))
      return;
    // Without days reckoned, this takes the part's first field too.
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

void ScanLogFrom(ScanParts state, FieldReader& reader, int64_t line,
                 UploaderTable& table, ScanDisplay& display) {
  if (state.counts_lines() && !reader.counts_lines()) reader.CountLines(line);
  NotingFieldStart(reader, [&] {
    ScanFieldsInto(state, reader, UINT64_MAX, table, display);
  });
}

}  // namespace quillbox
