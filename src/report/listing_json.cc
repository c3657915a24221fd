// The listing as JSON, layout "quillbox-listing" version 1.
#include <cstdio>
#include <optional>
#include <string_view>

#include "base/dates.h"
#include "report/listing_format.h"

namespace quillbox {
namespace {

// A JSON string of UTF-8 text.
void AppendJson(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Unsigned, so that the bytes of a UTF-8 character, 80h and up, never compare as below 20h and
    // pass through unchanged.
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
  out += '"';
}
std::string Json(std::string_view text) {
  std::string out;
  AppendJson(out, text);
  return out;
}

// A JSON string, or null for nothing.
std::string JsonOr(const std::optional<std::string>& text) {
  // The null stands without quotes; a text that is present but empty still gives "".
  return text ? Json(*text) : "null";
}

// The bytes of a JSON string that need no escape (control bytes are
// glyphs, so only the quote and the backslash do).
constexpr std::array<bool, 256> kJsonPlain = PlainBytesBut("\"\\");
// PutLogText calls this for the quote and the backslash alone, so a backslash before the byte is
// the whole escape.
char* EscapeJson(char c, char* at) {
  *at++ = '\\';
  *at++ = c;
  return at;
}

// A log's bytes (a file name) as a JSON string: read as code page 437,
// trailing blanks dropped.
void AppendJsonOfLog(std::string& out, std::string_view bytes) {
  // Room for the worst case, six bytes a byte, and the two quotes; Put checks nothing, so the
  // bound must hold.
  RowWriter to(out, 6 * bytes.size() + 2);
  to.Put('"');
  to.PutLogText(bytes, kJsonPlain, EscapeJson);
  to.Put('"');
}

void AppendJsonRow(std::string& out, const ListingRow& row) {
  // The 128 covers all but the file and log names: keys, punctuation, a ten-character day, an
  // eight-character time, a five-digit node and a twenty-digit line come to at most 117. A longer
  // key or a new field needs this sum done again.
  RowWriter to(out, 6 * row.file.size() + row.log->size() + 128);
  if (!row.first) to.Put(',');
  to.Put("\n      {\"file\": \"");
  to.PutLogText(row.file, kJsonPlain, EscapeJson);
  to.Put("\", \"day\": ");
  if (row.day) {
    to.Put('"');
    to.Put(*row.day);
    to.Put('"');
  } else {
    to.Put("null");
  }
  to.Put(", \"time\": ");
  if (row.time) {
    to.Put('"');
    to.PutTime(*row.time);
    to.Put('"');
  } else {
    to.Put("null");
  }
  to.Put(", \"node\": ");
  // Tests that a node is there, not its value: node 0 is written as 0.
  if (row.node)
    to.PutNumber(*row.node);
  else
    to.Put("null");
  to.Put(", \"log\": ");
  // The cell comes from LogCell already quoted and escaped, so it is copied as it is; an empty
  // cell becomes an empty JSON string to keep the row valid.
  to.Put(row.log->empty() ? std::string_view("\"\"")
                          : std::string_view(*row.log));
  to.Put(", \"line\": ");
  if (row.line > 0)
    to.PutNumber(row.line);
  else
    to.Put("null");
  to.Put('}');
}

std::string JsonHead(const ListingHead& head, const UploaderTable& table,
                     const UploadNotes& notes, const NoteIndex& index) {
  std::string out =
      "{\n  \"format\": \"quillbox-listing\",\n  \"version\": 1,\n"
      "  \"generated\": " +
      Json(IsoGenerated(head.generated)) + ",\n";
  // The key is left out when there is no title, unlike the window, which is written as null.
  if (!head.title.empty()) {
    out += "  \"title\": ";
    AppendJsonOfLog(out, head.title);
    out += ",\n";
  }
  out += "  \"period\": {\"from\": " + JsonOr(IsoMoment(head.from)) +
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
  // Empty before the first entry and a comma after it, so the undated entry below is parted
  // rightly whether or not dated ones came before it.
  const char* comma = "";
  for (const auto& [day, count] : index.per_day) {
    out += std::string(comma) + "\n    {\"day\": " + Json(IsoDate(day)) +
           ", \"uploads\": " + std::to_string(count) + "}";
    comma = ",";
  }
  if (index.undated > 0)
    out += std::string(comma) + "\n    {\"day\": null, \"uploads\": " +
           std::to_string(index.undated) + "}";
  // With no entry the bracket closes on its own line as []; else it goes on a new line under the
  // entries.
  out += index.per_day.empty() && index.undated == 0 ? "],\n" : "\n  ],\n";
  out += "  \"uploaders\": [";
  return out;
}

class JsonForm : public ListingFormat {
 public:
  std::string Head(const ListingHead& head, const UploaderTable& table,
                   const UploadNotes& notes,
                   const NoteIndex& index) const override {
    return JsonHead(head, table, notes, index);
  }
  std::string LogCell(const std::string& name) const override {
    std::string cell;
    AppendJson(cell, NameText(name));
    return cell;
  }
  // Leaves the uploader's object and its files array open for Row to fill and Closing to end. The
  // comma depends on the uploader's number alone, not on what was written before, so a piece of
  // the listing comes out the same wherever it is made.
  void Opening(size_t uploader, std::string_view name, uint64_t count,
               std::string& out) const override {
    if (uploader > 0) out += ',';
    out += "\n    {\"name\": ";
    AppendJsonOfLog(out, name);
    out += ", \"uploads\": ";
    AppendNumber(out, count);
    out += ", \"files\": [";
  }
  void Row(const std::string&, const ListingRow& row,
           std::string& out) const override {
    AppendJsonRow(out, row);
  }
  void Closing(std::string& out) const override { out += "\n    ]}"; }
  // Ends the array and the object that JsonHead left open; with no uploaders the array closes as
  // [].
  std::string Tail(const ListingHead&,
                   const UploaderTable& table) const override {
    return table.size() == 0 ? "]\n}\n" : "\n  ]\n}\n";
  }
};

}  // namespace

std::unique_ptr<ListingFormat> JsonFormat(const UploaderTable&) {
  return std::make_unique<JsonForm>();
}

}  // namespace quillbox
