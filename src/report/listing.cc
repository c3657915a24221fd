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
#include "report/listing_format.h"
#include "report/listing_parts.h"
#include "report/range_makers.h"

namespace quillbox {

std::string ListingFormat::LogCell(const std::string&) const { return {}; }
std::string ListingFormat::UploaderCell(std::string_view) const { return {}; }
void ListingFormat::Opening(size_t, std::string_view, uint64_t,
                            std::string&) const {}
void ListingFormat::Closing(std::string&) const {}
std::string ListingFormat::Tail(const ListingHead&,
                                const UploaderTable&) const {
  return {};
}
bool ListingFormat::counts_lines() const { return false; }
std::string ListingFormat::Record(const ListingHead&, uint64_t,
                                  uint64_t) const {
  return {};
}

namespace {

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

// The rows of the listing, uploader by uploader, in its form.
class RowMaker {
 public:
  RowMaker(const ListingFormat& format, const UploaderTable& table,
           const UploadNotes& notes, const NoteIndex& index,
           const std::vector<std::string>& log_names)
      : format_(format), table_(table), notes_(notes), index_(index) {
    for (const std::string& name : log_names)
      logs_.push_back(format.LogCell(name));
  }

  /// The rows of `piece` onto `out`; `flush(out)` is called whenever it
  /// holds a lot, and may empty it.
  template <typename Flush>
  void Rows(const Piece& piece, std::string& out, Flush flush) const {
    const size_t uploader = piece.uploader;
    const uint64_t count = table_.count(uploader);
    if (piece.from == 0)
      format_.Opening(uploader, table_.name(uploader), count, out);
    const std::string name_cell = format_.UploaderCell(table_.name(uploader));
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
      format_.Row(name_cell, row, out);
      ++k;
      if (out.size() >= kFlushBytes) flush(out);
    });
    if (piece.to == count) format_.Closing(out);
  }

 private:
  static constexpr size_t kFlushBytes = size_t{1} << 18;
  static constexpr size_t kAhead = 16;
  static void Prefetch(const void* at) { __builtin_prefetch(at); }
  inline static const std::string kNone;
  const ListingFormat& format_;
  const UploaderTable& table_;
  const UploadNotes& notes_;
  const NoteIndex& index_;
  std::vector<std::string> logs_;
};

// The forms: their names and their formats, the one table of them.
struct FormEntry {
  const char* name;
  ListingForm form;
  std::unique_ptr<ListingFormat> (*format)(const UploaderTable& table);
};
constexpr FormEntry kForms[] = {
    {"csv", ListingForm::kCsv, CsvFormat},
    {"json", ListingForm::kJson, JsonFormat},
    {"html", ListingForm::kHtml, HtmlFormat},
    {"ansi", ListingForm::kAnsi, AnsiFormat},
};

const FormEntry& EntryOf(ListingForm form) {
  for (const FormEntry& entry : kForms)
    if (entry.form == form) return entry;
  return kForms[0];
}

}  // namespace

std::optional<ListingForm> ListingFormNamed(std::string_view name) {
  for (const FormEntry& entry : kForms)
    if (name == entry.name) return entry.form;
  return std::nullopt;
}

std::string ListingFormNames() {
  std::string names;
  for (const FormEntry& entry : kForms)
    names += std::string(names.empty() ? "" : ", ") + entry.name;
  return names;
}

void WriteListing(ListingForm form, const ListingHead& head,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink,
                  unsigned threads, uint64_t memory) {
  const NoteIndex index = IndexNotes(table, notes);
  const std::unique_ptr<ListingFormat> format = EntryOf(form).format(table);
  const RowMaker rows(*format, table, notes, index, log_names);
  // Where the record tells the lines, each range's are counted by whoever
  // makes it.
  const bool counted = format->counts_lines();
  uint64_t bytes = 0, lines = 0;
  auto put = [&](std::string_view out) {
    sink.Write(out);
    bytes += out.size();
    if (counted) lines += LineEndsIn(out);
  };
  put(format->Head(head, table, notes, index));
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
  put(format->Tail(head, table));
  sink.Write(format->Record(head, bytes, lines));
}

}  // namespace quillbox
