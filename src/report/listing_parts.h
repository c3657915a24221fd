// What every form of the listing (CSV, JSON, the web page, the bulletin)
// is made of: the log's bytes as UTF-8, numbers, times and moments as
// text, the notes of each uploader in log order with the count of each
// day, and the top uploaders.
#ifndef QUILLBOX_REPORT_LISTING_PARTS_H_
#define QUILLBOX_REPORT_LISTING_PARTS_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/upload_notes.h"
#include "output/glyphs.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// `bytes` without its trailing blanks.
std::string_view WithoutTrailingBlanks(std::string_view bytes);

/// Bytes of the log as UTF-8 text (code page 437, control bytes as their
/// glyphs too), trailing blanks dropped.
std::string Utf8(std::string_view bytes);

/// A log's name as a listing tells it: as given where it is well-formed
/// UTF-8 without control bytes, else read as the log's own bytes are.
std::string NameText(const std::string& name);

void AppendNumber(std::string& out, uint64_t value);
/// "HH:MM", or "HH:MM:SS" where the log gave the seconds.
void AppendTime(std::string& out, ClockTime time);

/// Writes a row straight into a string: room for at most `most` bytes made
/// at once, the pieces then copied in with no check of room (a listing
/// writes millions of rows, and each append checks), and the string cut to
/// what was written when the writer goes.
class RowWriter {
 public:
  RowWriter(std::string& out, size_t most) : out_(out) {
    size_t start = out.size();
    out.resize(start + most);
    at_ = out.data() + start;
  }
  ~RowWriter() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Put(char c) { *at_++ = c; }
  void PutNumber(uint64_t value);
  /// "HH:MM", or "HH:MM:SS" where the log gave the seconds: 8 at most.
  void PutTime(ClockTime time);
  /// The log's bytes as UTF-8 text, trailing blanks dropped: a byte that
  /// `plain` holds as itself, a control byte or one of 80h and up as its
  /// code page 437 glyph, any other through `escape(c, at)`, which writes
  /// it at `at` and returns the end. 6 bytes a byte at most.
  template <typename Escape>
  void PutLogText(std::string_view bytes, const std::array<bool, 256>& plain,
                  Escape escape) {
    for (char c : WithoutTrailingBlanks(bytes)) {
      auto byte = static_cast<uint8_t>(c);
      if (plain[byte]) {
        *at_++ = c;
      } else if (byte >= 0x20 && byte < 0x7F) {
        at_ = escape(c, at_);
      } else {
        char room[4];
        Put(Glyph(byte, /*utf8=*/true, room));
      }
    }
  }

 private:
  std::string& out_;
  char* at_;
};

/// The bytes that stand for themselves in a text: printable ASCII but
/// those `special` names.
constexpr std::array<bool, 256> PlainBytesBut(std::string_view special) {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x7F; ++byte)
    plain[byte] =
        special.find(static_cast<char>(byte)) == std::string_view::npos;
  return plain;
}

/// A moment as ISO 8601 local time ("2026-12-20T00:00:01"), or nothing
/// where its day is not known.
std::optional<std::string> IsoMoment(const Moment& moment);
/// A moment as people read it: "2026-12-20 00:00:01", or "an unknown
/// time" where its day is not known.
std::string ShownMoment(const Moment& moment);
/// "1 upload", "2 uploads": a count and its word, for a page or a bulletin.
std::string Counted(uint64_t count, std::string_view one);
/// The run's time as ISO 8601 with its offset from UTC.
std::string IsoGenerated(const std::tm& now);

/// What a listing's head tells beside the uploads.
struct ListingHead {
  Moment from, through;                 // the log's period
  std::optional<int64_t> since, until;  // the window of days, if any
  std::tm generated{};                  // the run's local time, with its offset
  // The board's name (--title) as code page 437 bytes, drawn and escaped
  // as a log's; empty where none was given.
  std::string title;
  // While the log is followed, the web page loads itself again this often
  // (its sort and filter kept); 0 where it is written once.
  int reload_seconds = 0;
};

/// "Only the uploads since 2026-12-20 until 2026-12-21", or nothing where
/// no window was asked for.
std::optional<std::string> ShownWindow(const ListingHead& head);
/// The days a listing covers, at most 24 characters: the window's
/// ("since 2026-12-20", "2026-12-20 to 2026-12-21"), else the log's period
/// ("2026-12-20 to 2026-12-21"); empty where neither is known.
std::string ShownDays(const ListingHead& head);
/// The run's time to the minute: "2026-12-26 04:30".
std::string ShownGenerated(const ListingHead& head);

/// One upload as a listing's row shows it.
struct ListingRow {
  std::string_view file;   // the log's bytes
  const std::string* day;  // ISO 8601; null where it is not known
  std::optional<ClockTime> time;
  std::optional<uint16_t> node;
  const std::string* log;  // the log's name, as the form writes it
  uint64_t line;           // in its log; 0 where it is not counted
  bool first;              // the uploader's first
};

/// The notes of each uploader, in log order: uploader s's are placed[first[s]]
/// to placed[first[s+1]-1], indices into the notes. Also the uploads of each
/// day, and those of none.
struct NoteIndex {
  std::vector<size_t> first;
  std::vector<uint32_t> placed;
  std::map<int64_t, uint64_t> per_day;
  uint64_t undated = 0;
};

/// The index of `notes`, made by the same calls as `table`'s uploads.
/// Throws std::logic_error where the two do not agree.
NoteIndex IndexNotes(const UploaderTable& table, const UploadNotes& notes);

/// What the head of a page or a bulletin tells of the whole listing.
struct ListingSummary {
  uint64_t uploaders = 0, uploads = 0;
  const NoteIndex* index = nullptr;  // the uploads of each day
  /// The top uploaders, most first: the name (the log's bytes) and uploads.
  std::vector<std::pair<std::string_view, uint64_t>> top;
};

/// The summary of `table`, whose notes `index` holds, with its `most` top
/// uploaders.
ListingSummary SummaryOf(const UploaderTable& table, const NoteIndex& index,
                         size_t most);

/// The uploaders of the `most` uploaders of the most files, most first; of
/// two with as many, the one first seen first.
std::vector<size_t> TopUploaders(const UploaderTable& table, size_t most);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_LISTING_PARTS_H_
