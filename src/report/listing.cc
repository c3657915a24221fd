#include "report/listing.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_map>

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

// A CSV field: an apostrophe before a first byte a spreadsheet would take
// for a formula; quoted where it holds a comma, a quote or a line end.
std::string Csv(const std::string& text) {
  std::string cell = text;
  if (!cell.empty() &&
      std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos)
    cell.insert(0, 1, '\'');
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A JSON string.
std::string Json(std::string_view text) {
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

// A JSON string, or null for nothing.
std::string JsonOr(const std::optional<std::string>& text) {
  return text ? Json(*text) : "null";
}

// A moment as ISO 8601 local time, or nothing where its day is not known.
std::optional<std::string> IsoMoment(const Moment& moment) {
  if (!moment.day) return std::nullopt;
  ClockTime time = moment.time.value_or(ClockTime{});
  time.with_seconds = true;
  return IsoDate(*moment.day) + "T" + TimeText(time);
}

// The run's time as ISO 8601 with its offset from UTC.
std::string IsoGenerated(const std::tm& now) {
  char text[64];
  long offset = now.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                now.tm_min, now.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

// What is told of one upload.
struct Row {
  std::string uploader, file;
  std::optional<std::string> day, time;
  std::optional<uint16_t> node;
  std::string log;
  uint64_t line = 0;
};

// Calls visit(slot, count, row) for each upload in the report's order,
// with the facts its note holds.
template <typename Visit>
void ForEachRow(const UploaderTable& table, const UploadNotes& notes,
                const std::vector<std::string>& log_names, Visit visit) {
  // The notes of each slot, in log order: counted, then placed.
  std::unordered_map<UploaderTable::Handle, uint32_t> slot_of;
  slot_of.reserve(table.size());
  for (size_t slot = 0; slot < table.size(); ++slot)
    slot_of.emplace(table.handle(slot), static_cast<uint32_t>(slot));
  std::vector<uint32_t> slot_of_note(notes.notes.size());
  std::vector<size_t> first(table.size() + 1, 0);
  for (size_t i = 0; i < notes.notes.size(); ++i) {
    slot_of_note[i] = slot_of.at(notes.notes[i].uploader());
    ++first[slot_of_note[i] + 1];
  }
  for (size_t slot = 0; slot < table.size(); ++slot)
    first[slot + 1] += first[slot];
  std::vector<uint32_t> placed(notes.notes.size());
  {
    std::vector<size_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < notes.notes.size(); ++i)
      placed[next[slot_of_note[i]]++] = static_cast<uint32_t>(i);
  }
  std::vector<std::string> logs;
  for (const std::string& name : log_names) logs.push_back(NameText(name));
  for (size_t slot = 0; slot < table.size(); ++slot) {
    std::string uploader = Utf8(table.name(slot));
    size_t k = first[slot];
    table.ForEachFile(slot, [&](std::string_view file) {
      Row row;
      row.uploader = uploader;
      row.file = Utf8(file);
      // Every upload filed has its note: the table and the notes are made
      // by the same calls.
      const UploadNote& note = notes.notes.at(placed.at(k));
      if (std::optional<int64_t> day = note.day()) row.day = IsoDate(*day);
      if (std::optional<ClockTime> time = note.time())
        row.time = TimeText(*time);
      row.node = note.node();
      uint32_t log = notes.LogOf(placed[k]);
      if (log < logs.size()) row.log = logs[log];
      row.line = note.line();
      ++k;
      visit(slot, row);
    });
  }
}

void WriteCsv(const UploaderTable& table, const UploadNotes& notes,
              const std::vector<std::string>& log_names, ByteSink& sink) {
  sink.Write("uploader,file,day,time,node,log,line\n");
  std::string line;
  ForEachRow(table, notes, log_names, [&](size_t, const Row& row) {
    line.clear();
    line += Csv(row.uploader) + ',' + Csv(row.file) + ',' +
            row.day.value_or("") + ',' + row.time.value_or("") + ',';
    if (row.node) line += std::to_string(*row.node);
    line += ',' + Csv(row.log) + ',';
    if (row.line > 0) line += std::to_string(row.line);
    line += '\n';
    sink.Write(line);
  });
}

void WriteJson(const ListingHead& head, const UploaderTable& table,
               const UploadNotes& notes,
               const std::vector<std::string>& log_names, ByteSink& sink) {
  // The uploads of each day, for a chart.
  std::map<int64_t, uint64_t> per_day;
  uint64_t undated = 0;
  for (const UploadNote& note : notes.notes) {
    if (std::optional<int64_t> day = note.day())
      ++per_day[*day];
    else
      ++undated;
  }
  std::string out =
      "{\n  \"format\": \"quillbox-listing\",\n  \"version\": 1,\n"
      "  \"generated\": " +
      Json(IsoGenerated(head.generated)) +
      ",\n  \"period\": {\"from\": " + JsonOr(IsoMoment(head.from)) +
      ", \"through\": " + JsonOr(IsoMoment(head.through)) + "},\n";
  if (head.since || head.until)
    out += "  \"window\": {\"since\": " +
           JsonOr(head.since ? std::optional(IsoDate(*head.since))
                             : std::nullopt) +
           ", \"until\": " +
           JsonOr(head.until ? std::optional(IsoDate(*head.until))
                             : std::nullopt) +
           "},\n";
  else
    out += "  \"window\": null,\n";
  out += "  \"totals\": {\"uploaders\": " + std::to_string(table.size()) +
         ", \"uploads\": " + std::to_string(notes.notes.size()) +
         "},\n  \"days\": [";
  const char* comma = "";
  for (const auto& [day, count] : per_day) {
    out += std::string(comma) + "\n    {\"day\": " + Json(IsoDate(day)) +
           ", \"uploads\": " + std::to_string(count) + "}";
    comma = ",";
  }
  if (undated > 0)
    out += std::string(comma) +
           "\n    {\"day\": null, \"uploads\": " + std::to_string(undated) +
           "}";
  out += per_day.empty() && undated == 0 ? "],\n" : "\n  ],\n";
  out += "  \"uploaders\": [";
  sink.Write(out);
  size_t current = SIZE_MAX;
  ForEachRow(table, notes, log_names, [&](size_t slot, const Row& row) {
    out.clear();
    if (slot != current) {
      if (current != SIZE_MAX) out += "\n    ]},";
      out += "\n    {\"name\": " + Json(row.uploader) +
             ", \"uploads\": " + std::to_string(table.count(slot)) +
             ", \"files\": [";
      current = slot;
    } else {
      out += ",";
    }
    out += "\n      {\"file\": " + Json(row.file) +
           ", \"day\": " + JsonOr(row.day) + ", \"time\": " + JsonOr(row.time) +
           ", \"node\": " + (row.node ? std::to_string(*row.node) : "null") +
           ", \"log\": " + Json(row.log) +
           ", \"line\": " + (row.line > 0 ? std::to_string(row.line) : "null") +
           "}";
    sink.Write(out);
  });
  sink.Write(current == SIZE_MAX ? "]\n}\n" : "\n    ]}\n  ]\n}\n");
}

}  // namespace

void WriteListing(ListingForm form, const ListingHead& head,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink) {
  if (form == ListingForm::kCsv)
    WriteCsv(table, notes, log_names, sink);
  else
    WriteJson(head, table, notes, log_names, sink);
}

}  // namespace quillbox
