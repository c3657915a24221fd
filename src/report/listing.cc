#include "report/listing.h"

#include <cstdio>
#include <string_view>

#include "base/dates.h"
#include "output/glyphs.h"

namespace quillbox {
namespace {

// Bytes of the log as UTF-8 text, trailing blanks dropped.
std::string Utf8(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  std::string text;
  char room[4];
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F)
      text += c;
    else
      text += Glyph(byte, /*utf8=*/true, room);
  }
  return text;
}

// True when `text` is well-formed UTF-8 without control bytes.
bool PlainUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return false;
      ++i;
      continue;
    }
    size_t more;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (byte >= 0xC2 && byte <= 0xDF) {
      more = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      more = 2;
      if (byte == 0xE0) low = 0xA0;   // no overlong form
      if (byte == 0xED) high = 0x9F;  // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      more = 3;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      auto next = static_cast<uint8_t>(text[i + k]);
      if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
        return false;
    }
    i += more + 1;
  }
  return true;
}

// A log's name as the listing tells it: as given where it is UTF-8, else
// read as the log's own bytes are.
std::string NameText(const std::string& name) {
  return PlainUtf8(name) ? name : Utf8(name);
}

// A CSV field: quoted where it holds a comma, a quote or a line end.
std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A JSON string.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What is told of one upload.
struct Row {
  std::string uploader, file, date, time, node, log, line;
};

// Each upload in the report's order, with its notes.
template <typename Visit>
void ForEachRow(const UploaderTable& table, const UploadNotes& notes,
                const std::vector<std::string>& log_names, Visit visit) {
  // The notes of each slot, in upload order.
  std::vector<std::vector<const UploadNote*>> of_slot(table.size());
  for (const UploadNote& note : notes.notes)
    if (note.slot < of_slot.size()) of_slot[note.slot].push_back(&note);
  for (size_t slot = 0; slot < table.size(); ++slot) {
    std::string uploader = Utf8(table.name(slot));
    size_t k = 0;
    table.ForEachFile(slot, [&](std::string_view file) {
      Row row{uploader, Utf8(file), "", "", "", "", ""};
      if (k < of_slot[slot].size()) {
        const UploadNote& note = *of_slot[slot][k];
        if (note.day) row.date = IsoDate(*note.day);
        row.time = note.time;
        row.node = Utf8(note.node);
        if (note.log < log_names.size())
          row.log = NameText(log_names[note.log]);
        if (note.line > 0) row.line = std::to_string(note.line);
      }
      ++k;
      visit(slot, row);
    });
  }
}

void WriteCsv(const UploaderTable& table, const UploadNotes& notes,
              const std::vector<std::string>& log_names, ByteSink& sink) {
  sink.Write("uploader,file,date,time,node,log,line\n");
  std::string line;
  ForEachRow(table, notes, log_names, [&](size_t, const Row& row) {
    line.clear();
    for (const std::string* field :
         {&row.uploader, &row.file, &row.date, &row.time, &row.node, &row.log,
          &row.line}) {
      if (field != &row.uploader) line += ',';
      line += Csv(*field);
    }
    line += '\n';
    sink.Write(line);
  });
}

void WriteJson(const RunState& state, const UploaderTable& table,
               const UploadNotes& notes,
               const std::vector<std::string>& log_names, ByteSink& sink) {
  std::string out = "{\n";
  if (state.windowed()) {
    out += "  \"window\": {\"since\": " +
           (state.since_day ? Json(IsoDate(*state.since_day)) : "null") +
           ", \"until\": " +
           (state.until_day ? Json(IsoDate(*state.until_day)) : "null") +
           "},\n";
  } else {
    out += "  \"period\": {\"from\": " + Json(Utf8(state.from_stamp)) +
           ", \"through\": " +
           (state.through_stamp.empty() ? "null"
                                        : Json(Utf8(state.through_stamp))) +
           "},\n";
  }
  out += "  \"uploaders\": " + std::to_string(state.uploader_count) +
         ",\n  \"files\": " + std::to_string(state.file_count) +
         ",\n  \"listing\": [";
  sink.Write(out);
  size_t current = SIZE_MAX;
  ForEachRow(table, notes, log_names, [&](size_t slot, const Row& row) {
    out.clear();
    if (slot != current) {
      if (current != SIZE_MAX) out += "\n    ]},";
      out += "\n    {\"uploader\": " + Json(row.uploader) + ", \"files\": [";
      current = slot;
    } else {
      out += ",";
    }
    out += "\n      {\"file\": " + Json(row.file) +
           ", \"date\": " + (row.date.empty() ? "null" : Json(row.date)) +
           ", \"time\": " + (row.time.empty() ? "null" : Json(row.time)) +
           ", \"node\": " + (row.node.empty() ? "null" : Json(row.node)) +
           ", \"log\": " + Json(row.log) +
           ", \"line\": " + (row.line.empty() ? "null" : row.line) + "}";
    sink.Write(out);
  });
  sink.Write(current == SIZE_MAX ? "]\n}\n" : "\n    ]}\n  ]\n}\n");
}

}  // namespace

void WriteListing(ListingForm form, const RunState& state,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink) {
  if (form == ListingForm::kCsv)
    WriteCsv(table, notes, log_names, sink);
  else
    WriteJson(state, table, notes, log_names, sink);
}

}  // namespace quillbox
