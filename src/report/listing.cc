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
#include "report/range_makers.h"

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

// A log's bytes (a file name) as a JSON string: read as code page 437,
// trailing blanks dropped, in one pass.
void AppendJsonOfLog(std::string& out, std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  out += '"';
  char room[4];
  for (size_t i = 0; i < bytes.size();) {
    // A run of plain bytes at once.
    size_t run = i;
    while (run < bytes.size() && bytes[run] >= 0x20 && bytes[run] < 0x7F &&
           bytes[run] != '"' && bytes[run] != '\\')
      ++run;
    out.append(bytes.data() + i, run - i);
    if (run == bytes.size()) break;
    auto byte = static_cast<uint8_t>(bytes[run]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += bytes[run];
    } else {
      // Control bytes too are glyphs: nothing else needs escaping.
      out.append(Glyph(byte, /*utf8=*/true, room));
    }
    i = run + 1;
  }
  out += '"';
}

void AppendNumber(std::string& out, uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  out.append(at, static_cast<size_t>(end - at));
}

void AppendTwo(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void AppendTime(std::string& out, ClockTime time) {
  AppendTwo(out, time.seconds / 3600);
  out += ':';
  AppendTwo(out, time.seconds / 60 % 60);
  if (time.with_seconds) {
    out += ':';
    AppendTwo(out, time.seconds % 60);
  }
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

// The notes of each slot, in log order: slot s's are placed[first[s]] to
// placed[first[s+1]-1], indices into the notes. Also the uploads of each
// day, and those of none.
struct NoteIndex {
  std::vector<size_t> first;
  std::vector<uint32_t> placed;
  std::map<int64_t, uint64_t> per_day;
  uint64_t undated = 0;
};

// The slot numbers of the table's handles: an open-addressed map.
class SlotsOfHandles {
 public:
  explicit SlotsOfHandles(const UploaderTable& table) {
    size_t size = 16;
    while (size < 2 * table.size()) size *= 2;
    mask_ = size - 1;
    places_.assign(size, {kEmpty, 0});
    for (size_t slot = 0; slot < table.size(); ++slot) {
      size_t i = Hash(table.handle(slot));
      while (places_[i].first != kEmpty) i = (i + 1) & mask_;
      places_[i] = {table.handle(slot), static_cast<uint32_t>(slot)};
    }
  }
  /// The slot of `handle`, which is in the table.
  uint32_t At(UploaderTable::Handle handle) const {
    for (size_t i = Hash(handle);; i = (i + 1) & mask_) {
      if (places_[i].first == handle) return places_[i].second;
      if (places_[i].first == kEmpty) throw std::out_of_range("no such slot");
    }
  }

 private:
  static constexpr UploaderTable::Handle kEmpty = 0xFFFFFFFF;
  size_t Hash(UploaderTable::Handle handle) const {
    return (uint64_t{handle} * 0x9E3779B97F4A7C15ull >> 32) & mask_;
  }
  size_t mask_ = 0;
  std::vector<std::pair<UploaderTable::Handle, uint32_t>> places_;
};

NoteIndex IndexNotes(const UploaderTable& table, const UploadNotes& notes) {
  const SlotsOfHandles slot_of(table);
  NoteIndex index;
  index.first.assign(table.size() + 1, 0);
  // Every note's uploader is in the table: the two are made by the same
  // calls.
  std::optional<UploaderTable::Handle> last;  // that of the note before
  uint32_t slot = 0;
  auto slot_of_note = [&](const UploadNote& note) {
    if (!last || note.uploader() != *last) {
      last = note.uploader();
      slot = slot_of.At(*last);
    }
    return slot;
  };
  // Each slot's notes are as many as its files: every upload filed has its
  // note, made by the same call.
  uint64_t counted = 0;
  for (size_t s = 0; s < table.size(); ++s) {
    index.first[s + 1] = index.first[s] + table.count(s);
    counted += table.count(s);
  }
  if (counted != notes.notes.size())
    throw std::logic_error("the listing's notes are not the table's uploads");
  index.placed.resize(notes.notes.size());
  std::vector<size_t> next(index.first.begin(), index.first.end() - 1);
  std::optional<int64_t> last_day;
  uint64_t* day_count = nullptr;  // that of last_day
  for (size_t i = 0; i < notes.notes.size(); ++i) {
    const UploadNote& note = notes.notes[i];
    index.placed[next[slot_of_note(note)]++] = static_cast<uint32_t>(i);
    std::optional<int64_t> day = note.day();
    if (!day) {
      ++index.undated;
      continue;
    }
    if (day != last_day) {
      last_day = day;
      day_count = &index.per_day[*day];
    }
    ++*day_count;
  }
  return index;
}

// A part of a slot's files, [from, to).
struct Piece {
  size_t slot;
  uint64_t from, to;
};
// A range of the listing made apart: pieces in order, of about
// kRangeUploads uploads in all (about 70 KiB of JSON); a slot of more than
// kStreamedUploads is a range of its own, written as it is made by the
// writing thread (so that no range walks far into a slot to its files).
struct Range {
  std::vector<Piece> pieces;
  bool streamed = false;
};
constexpr uint64_t kRangeUploads = 1 << 9;
constexpr uint64_t kStreamedUploads = uint64_t{1} << 18;
// The most threads that make ranges of a listing, and what each takes: its
// stack and two ranges in flight.
constexpr uint64_t kMostListingMakers = 6;
constexpr uint64_t kMakerCost = kWorkerStack + 2 * (kRangeUploads * 160);

std::vector<Range> RangesOf(const UploaderTable& table) {
  std::vector<Range> ranges(1);
  uint64_t held = 0;  // uploads in the last range
  auto close = [&] {
    if (!ranges.back().pieces.empty()) ranges.emplace_back();
    held = 0;
  };
  for (size_t slot = 0; slot < table.size(); ++slot) {
    uint64_t count = table.count(slot);
    if (count > kStreamedUploads) {
      close();
      ranges.back().pieces.push_back({slot, 0, count});
      ranges.back().streamed = true;
      close();
      continue;
    }
    for (uint64_t from = 0; from < count;) {
      uint64_t take = std::min(count - from, kRangeUploads - held);
      ranges.back().pieces.push_back({slot, from, from + take});
      from += take;
      held += take;
      if (held >= kRangeUploads) close();
    }
  }
  if (ranges.back().pieces.empty()) ranges.pop_back();
  return ranges;
}

// The rows of the listing, slot by slot, as CSV or JSON.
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
      else
        AppendJson(cell, NameText(name));
      logs_.push_back(cell);
    }
  }

  /// The rows of `piece` onto `out`; `flush(out)` is called whenever it
  /// holds a lot, and may empty it.
  template <typename Flush>
  void Rows(const Piece& piece, std::string& out, Flush flush) const {
    const size_t slot = piece.slot;
    const uint64_t count = table_.count(slot);
    std::string uploader;
    if (form_ == ListingForm::kCsv) {
      AppendCsv(uploader, Utf8(table_.name(slot)));
    } else if (piece.from == 0) {
      if (slot > 0) out += ',';
      out += "\n    {\"name\": ";
      AppendJsonOfLog(out, table_.name(slot));
      out += ", \"uploads\": ";
      AppendNumber(out, count);
      out += ", \"files\": [";
    }
    size_t k = index_.first[slot] + piece.from;
    int64_t last_day = INT64_MIN;
    std::string day_text;
    std::string file;
    const size_t end = index_.first[slot + 1];
    table_.ForEachFileIn(
        slot, piece.from, piece.to, [&](std::string_view bytes) {
          // The notes of a slot lie apart in the log's order: fetched ahead.
          if (k + kAhead < end)
            Prefetch(&notes_.notes[index_.placed[k + kAhead]]);
          uint32_t at = index_.placed.at(k);
          const UploadNote& note = notes_.notes[at];
          std::optional<int64_t> day = note.day();
          if (day && *day != last_day) {
            last_day = *day;
            day_text = IsoDate(*day);
          }
          std::optional<ClockTime> time = note.time();
          std::optional<uint16_t> node = note.node();
          uint32_t log = notes_.LogOf(at);
          const std::string& log_cell = log < logs_.size() ? logs_[log] : kNone;
          if (form_ == ListingForm::kCsv) {
            out += uploader;
            out += ',';
            file = Utf8(bytes);
            AppendCsv(out, file);
            out += ',';
            if (day) out += day_text;
            out += ',';
            if (time) AppendTime(out, *time);
            out += ',';
            if (node) AppendNumber(out, *node);
            out += ',';
            out += log_cell;
            out += ',';
            if (note.line() > 0) AppendNumber(out, note.line());
            out += '\n';
          } else {
            if (k > index_.first[slot]) out += ',';
            out += "\n      {\"file\": ";
            AppendJsonOfLog(out, bytes);
            out += ", \"day\": ";
            if (day) {
              out += '"';
              out += day_text;
              out += '"';
            } else {
              out += "null";
            }
            out += ", \"time\": ";
            if (time) {
              out += '"';
              AppendTime(out, *time);
              out += '"';
            } else {
              out += "null";
            }
            out += ", \"node\": ";
            if (node)
              AppendNumber(out, *node);
            else
              out += "null";
            out += ", \"log\": ";
            out += log_cell.empty() ? "\"\"" : log_cell;
            out += ", \"line\": ";
            if (note.line() > 0)
              AppendNumber(out, note.line());
            else
              out += "null";
            out += '}';
          }
          ++k;
          if (out.size() >= kFlushBytes) flush(out);
        });
    if (form_ == ListingForm::kJson && piece.to == count) out += "\n    ]}";
  }

 private:
  static constexpr size_t kFlushBytes = size_t{1} << 18;
  static constexpr size_t kAhead = 16;
  static void Prefetch(const void* at) { __builtin_prefetch(at); }
  inline static const std::string kNone;
  ListingForm form_;
  const UploaderTable& table_;
  const UploadNotes& notes_;
  const NoteIndex& index_;
  std::vector<std::string> logs_;
};

std::string JsonHead(const ListingHead& head, const UploaderTable& table,
                     const UploadNotes& notes, const NoteIndex& index) {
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
  sink.Write(form == ListingForm::kCsv
                 ? "uploader,file,day,time,node,log,line\n"
                 : JsonHead(head, table, notes, index));
  const std::vector<Range> ranges = RangesOf(table);
  threads = static_cast<unsigned>(std::min<uint64_t>(
      {threads, ranges.size(), kMostListingMakers, memory / kMakerCost}));
  std::string out;
  auto write = [&](std::string& full) {
    sink.Write(full);
    full.clear();
  };
  if (threads <= 1) {
    // Alone: each row as it is made, the bytes written a few at a time.
    for (const Range& range : ranges)
      for (const Piece& piece : range.pieces) rows.Rows(piece, out, write);
    sink.Write(out);
  } else {
    RangeMakers makers(ranges.size(), threads, [&](size_t k, StringSink& into) {
      if (ranges[k].streamed) return;  // the writing thread's
      std::string& bytes = into.buffer();
      bytes.reserve(kRangeUploads * 160);
      for (const Piece& piece : ranges[k].pieces)
        rows.Rows(piece, bytes, [](std::string&) {});
    });
    for (size_t k = 0; k < ranges.size(); ++k) {
      const std::string& made = makers.Take(k);
      if (ranges[k].streamed) {
        out.clear();
        rows.Rows(ranges[k].pieces[0], out, write);
        sink.Write(out);
      } else {
        sink.Write(made);
      }
      makers.Done(k);
    }
  }
  if (form == ListingForm::kJson)
    sink.Write(table.size() == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace quillbox
