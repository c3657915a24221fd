#include "report/listing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/dates.h"
#include "base/limits.h"
#include "output/glyphs.h"
#include "report/bulletin.h"
#include "report/html_page.h"
#include "report/listing_parts.h"
#include "report/range_makers.h"

namespace quillbox {
namespace {

// A CSV field: an apostrophe before a first byte a spreadsheet would take
// for a formula; quoted where it holds a comma, a quote or a line end.
void AppendCsv(std::string& out, std::string_view cell) {
  bool formula = !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) !=
                                      std::string_view::npos;
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) out += '\'';
    out.append(cell);
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON string of UTF-8 text.
void AppendJson(std::string& out, std::string_view text) {
  out += '"';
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
  out += '"';
}
std::string Json(std::string_view text) {
  std::string out;
  AppendJson(out, text);
  return out;
}

// A JSON string, or null for nothing.
std::string JsonOr(const std::optional<std::string>& text) {
  return text ? Json(*text) : "null";
}

// The bytes of a JSON string that need no escape (control bytes are
// glyphs, so only the quote and the backslash do).
constexpr std::array<bool, 256> kJsonPlain = PlainBytesBut("\"\\");
char* EscapeJson(char c, char* at) {
  *at++ = '\\';
  *at++ = c;
  return at;
}

// A log's bytes (a file name) as a JSON string: read as code page 437,
// trailing blanks dropped.
void AppendJsonOfLog(std::string& out, std::string_view bytes) {
  RowWriter to(out, 6 * bytes.size() + 2);
  to.Put('"');
  to.PutLogText(bytes, kJsonPlain, EscapeJson);
  to.Put('"');
}

// A range of the listing made apart: pieces in order, of about
// kRangeUploads uploads in all (about 70 KiB of JSON); an uploader of more than
// kStreamedUploads is a range of its own, written as it is made by the
// writing thread (so that no range walks far into an uploader to its files).
using Piece = FileRun;
struct Range {
  std::vector<Piece> pieces;
  bool streamed = false;
};
constexpr uint64_t kRangeUploads = 1 << 9;
constexpr uint64_t kStreamedUploads = uint64_t{1} << 18;
// The most threads that make ranges of a listing, and the bytes of a range
// (160 an upload at most).
constexpr uint64_t kMostListingMakers = 6;
constexpr uint64_t kRangeBytes = kRangeUploads * 160;

// The uploaders a page or a bulletin names at its head.
constexpr size_t kTopUploaders = 10;

// The line ends in `bytes`.
uint64_t LineEndsIn(std::string_view bytes) {
  uint64_t count = 0;
  for (size_t at = bytes.find('\n'); at != std::string_view::npos;
       at = bytes.find('\n', at + 1))
    ++count;
  return count;
}

// The ranges of the listing, and where in its uploader each piece starts.
std::vector<Range> RangesOf(const UploaderTable& table) {
  std::vector<Range> ranges(1);
  CutIntoRanges(
      table, kRangeUploads, RangeCut::kAtItsSize, kStreamedUploads,
      [&](const FileRun& run) {
        ranges.back().pieces.push_back(run);
        ranges.back().streamed = run.to - run.from > kStreamedUploads;
      },
      [&] { ranges.emplace_back(); });
  ranges.pop_back();  // the one begun after the last
  return ranges;
}

void AppendCsvRow(std::string& out, const std::string& uploader,
                  const ListingRow& row) {
  out += uploader;
  out += ',';
  AppendCsv(out, Utf8(row.file));
  out += ',';
  if (row.day) out += *row.day;
  out += ',';
  if (row.time) AppendTime(out, *row.time);
  out += ',';
  if (row.node) AppendNumber(out, *row.node);
  out += ',';
  out += *row.log;
  out += ',';
  if (row.line > 0) AppendNumber(out, row.line);
  out += '\n';
}

void AppendJsonRow(std::string& out, const ListingRow& row) {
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
  if (row.node)
    to.PutNumber(*row.node);
  else
    to.Put("null");
  to.Put(", \"log\": ");
  to.Put(row.log->empty() ? std::string_view("\"\"")
                          : std::string_view(*row.log));
  to.Put(", \"line\": ");
  if (row.line > 0)
    to.PutNumber(row.line);
  else
    to.Put("null");
  to.Put('}');
}

// The rows of the listing, uploader by uploader, in any of its forms.
class RowMaker {
 public:
  RowMaker(ListingForm form, const UploaderTable& table,
           const UploadNotes& notes, const NoteIndex& index,
           const std::vector<std::string>& log_names)
      : form_(form), table_(table), notes_(notes), index_(index) {
    for (const std::string& name : log_names) {
      std::string cell;
      if (form == ListingForm::kCsv)
        AppendCsv(cell, NameText(name));
      else if (form == ListingForm::kJson)
        AppendJson(cell, NameText(name));
      logs_.push_back(cell);
    }
    // The page opens its first uploaders while their uploads are few.
    for (uint64_t open = 0; open_uploaders_ < table.size(); ++open_uploaders_) {
      open += table.count(open_uploaders_);
      if (open > kOpenUploads) break;
    }
  }

  /// The rows of `piece` onto `out`; `flush(out)` is called whenever it
  /// holds a lot, and may empty it.
  template <typename Flush>
  void Rows(const Piece& piece, std::string& out, Flush flush) const {
    const size_t uploader = piece.uploader;
    const uint64_t count = table_.count(uploader);
    std::string name_cell;  // the CSV cell of the uploader's name
    if (piece.from == 0) Opening(uploader, count, out);
    if (form_ == ListingForm::kCsv)
      AppendCsv(name_cell, Utf8(table_.name(uploader)));
    size_t k = index_.first[uploader] + piece.from;
    int64_t last_day = INT64_MIN;
    std::string day_text;
    const size_t end = index_.first[uploader + 1];
    UploaderTable::FilePlace place = piece.place;
    table_.VisitFiles(uploader, place, piece.to, [&](std::string_view bytes) {
      // The notes of an uploader lie apart in the log's order: fetched ahead.
      if (k + kAhead < end) Prefetch(&notes_.notes[index_.placed[k + kAhead]]);
      uint32_t at = index_.placed.at(k);
      const UploadNote& note = notes_.notes[at];
      std::optional<int64_t> day = note.day();
      if (day && *day != last_day) {
        last_day = *day;
        day_text = IsoDate(*day);
      }
      uint32_t log = notes_.LogOf(at);
      const ListingRow row{bytes,
                           day ? &day_text : nullptr,
                           note.time(),
                           note.node(),
                           log < logs_.size() ? &logs_[log] : &kNone,
                           note.line(),
                           k == index_.first[uploader]};
      switch (form_) {
        case ListingForm::kCsv:
          AppendCsvRow(out, name_cell, row);
          break;
        case ListingForm::kJson:
          AppendJsonRow(out, row);
          break;
        case ListingForm::kHtml:
          AppendHtmlRow(out, row);
          break;
        case ListingForm::kAnsi:
          AppendBulletinRow(out, row);
          break;
      }
      ++k;
      if (out.size() >= kFlushBytes) flush(out);
    });
    if (piece.to == count) Closing(out);
  }

 private:
  // What comes before an uploader's first row, and after its last.
  void Opening(size_t uploader, uint64_t count, std::string& out) const {
    switch (form_) {
      case ListingForm::kCsv:
        break;
      case ListingForm::kJson:
        if (uploader > 0) out += ',';
        out += "\n    {\"name\": ";
        AppendJsonOfLog(out, table_.name(uploader));
        out += ", \"uploads\": ";
        AppendNumber(out, count);
        out += ", \"files\": [";
        break;
      case ListingForm::kHtml:
        AppendHtmlUploader(out, table_.name(uploader), count,
                           uploader < open_uploaders_);
        break;
      case ListingForm::kAnsi:
        AppendBulletinUploader(out, table_.name(uploader), count);
        break;
    }
  }
  void Closing(std::string& out) const {
    switch (form_) {
      case ListingForm::kCsv:
        break;
      case ListingForm::kJson:
        out += "\n    ]}";
        break;
      case ListingForm::kHtml:
        AppendHtmlUploaderEnd(out);
        break;
      case ListingForm::kAnsi:
        AppendBulletinUploaderEnd(out);
        break;
    }
  }

  static constexpr size_t kFlushBytes = size_t{1} << 18;
  static constexpr size_t kAhead = 16;
  static void Prefetch(const void* at) { __builtin_prefetch(at); }
  inline static const std::string kNone;
  ListingForm form_;
  const UploaderTable& table_;
  const UploadNotes& notes_;
  const NoteIndex& index_;
  std::vector<std::string> logs_;
  size_t open_uploaders_ =
      0;  // the page's uploaders shown open, the first ones
};

std::string JsonHead(const ListingHead& head, const UploaderTable& table,
                     const UploadNotes& notes, const NoteIndex& index) {
  std::string out =
      "{\n  \"format\": \"quillbox-listing\",\n  \"version\": 1,\n"
      "  \"generated\": " +
      Json(IsoGenerated(head.generated)) + ",\n";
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
  const char* comma = "";
  for (const auto& [day, count] : index.per_day) {
    out += std::string(comma) + "\n    {\"day\": " + Json(IsoDate(day)) +
           ", \"uploads\": " + std::to_string(count) + "}";
    comma = ",";
  }
  if (index.undated > 0)
    out += std::string(comma) + "\n    {\"day\": null, \"uploads\": " +
           std::to_string(index.undated) + "}";
  out += index.per_day.empty() && index.undated == 0 ? "],\n" : "\n  ],\n";
  out += "  \"uploaders\": [";
  return out;
}

}  // namespace

void WriteListing(ListingForm form, const ListingHead& head,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink,
                  unsigned threads, uint64_t memory) {
  const NoteIndex index = IndexNotes(table, notes);
  const RowMaker rows(form, table, notes, index, log_names);
  // The bulletin's record tells its bytes and lines: each range's lines are
  // counted by whoever makes it.
  const bool counted = form == ListingForm::kAnsi;
  uint64_t bytes = 0, lines = 0;
  auto put = [&](std::string_view out) {
    sink.Write(out);
    bytes += out.size();
    if (counted) lines += LineEndsIn(out);
  };
  switch (form) {
    case ListingForm::kCsv:
      put("uploader,file,day,time,node,log,line\n");
      break;
    case ListingForm::kJson:
      put(JsonHead(head, table, notes, index));
      break;
    case ListingForm::kHtml:
      put(HtmlHead(head, SummaryOf(table, index, kTopUploaders)));
      break;
    case ListingForm::kAnsi:
      put(BulletinHead(head, SummaryOf(table, index, kTopUploaders)));
      break;
  }
  const std::vector<Range> ranges = RangesOf(table);
  threads = RangeMakersFor(threads, ranges.size(), kMostListingMakers, memory,
                           kRangeBytes);
  std::string out;
  auto write = [&](std::string& full) {
    put(full);
    full.clear();
  };
  if (threads <= 1) {
    // Alone: each row as it is made, the bytes written a few at a time.
    for (const Range& range : ranges)
      for (const Piece& piece : range.pieces) rows.Rows(piece, out, write);
    put(out);
  } else {
    std::vector<uint64_t> lines_of(ranges.size());
    RangeMakers makers(ranges.size(), threads, [&](size_t k, StringSink& into) {
      if (ranges[k].streamed) return;  // the writing thread's
      std::string& made = into.buffer();
      made.reserve(kRangeUploads * 160);
      for (const Piece& piece : ranges[k].pieces)
        rows.Rows(piece, made, [](std::string&) {});
      if (counted) lines_of[k] = LineEndsIn(made);
    });
    for (size_t k = 0; k < ranges.size(); ++k) {
      const std::string& made = makers.AwaitMade(k);
      if (ranges[k].streamed) {
        out.clear();
        rows.Rows(ranges[k].pieces[0], out, write);
        put(out);
      } else {
        sink.Write(made);
        bytes += made.size();
        lines += lines_of[k];
      }
      makers.Done(k);
    }
  }
  switch (form) {
    case ListingForm::kCsv:
      break;
    case ListingForm::kJson:
      put(table.size() == 0 ? "]\n}\n" : "\n  ]\n}\n");
      break;
    case ListingForm::kHtml:
      put(HtmlTail(head));
      break;
    case ListingForm::kAnsi:
      put(BulletinTail(head));
      sink.Write(BulletinSauce(head, bytes, lines));
      break;
  }
}

}  // namespace quillbox
