// The log field reader: turns the callers log's bytes into values, one field
// at a time. A field ends at a comma or a line end and may be quoted.
//
// Rules, in short: blanks (20h) before a field are skipped. A quoted field
// runs to the next double quote, commas and line ends included, NULs
// dropped; blanks and then one comma or CR (LF) after the closing quote are
// consumed. An unquoted field ends at a comma, at a CR (with an LF right
// after it), or at the end of data; an LF is dropped without ending it, and
// so is a CR right after dropped LFs; NULs are dropped; leading blanks and
// tabs and trailing blanks are trimmed. The data end at the physical end of
// the file or at a Ctrl-Z (1Ah), after which nothing more is read.
//
// The bytes are read into a large buffer; a field over 32,767 characters
// fails as soon as it passes the limit, so memory stays bounded by one buffer
// and one field whatever the log holds.
#ifndef QUILLBOX_LOG_FIELD_READER_H_
#define QUILLBOX_LOG_FIELD_READER_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/byte_source.h"
#include "base/errors.h"
#include "base/limits.h"
#include "base/line_count.h"
#include "log/field_index.h"

namespace quillbox {

class FieldReader {
 public:
  /// A 64 KiB buffer: large enough to make reads rare, small enough that it
  /// stays in the CPU's cache while it is scanned.
  /// `start` is the log's offset of the source's first byte.
  explicit FieldReader(ByteSource& source, size_t buffer_size = kReadBuffer,
                       uint64_t start = 0);

  /// Reads the next field into `value`. Throws RunError: "Input past end of
  /// file" when only blanks or nothing remain, "Illegal function call" for
  /// a field over 32,767 characters, or the source's read error.
  void ReadLogField(std::string& value);
  /// The same value, in the reader's buffer where it lies there whole (else
  /// in `room`): valid until the next call that reads.
  std::string_view ReadLogFieldView(std::string& room);

  /// True when the log has no more data; never consumes a byte.
  bool LogAtEnd();

  /// The byte offset in the log where the field last read (or being read)
  /// starts, its leading blanks skipped.
  uint64_t field_start() const { return field_start_; }

  /// Passes over whole fields, as ReadLogField would have read them, none
  /// of whose values holds any of `markers`; stops at the start of a field
  /// that may hold one, or wherever the simple rules do not apply (quotes,
  /// NULs, lone LFs, Ctrl-Z, long fields, the end of the buffer), so that
  /// ReadLogField takes over there, and never past the log's offset
  /// `limit`. Never fails and never reads.
  void SkipFieldsWithout(Markers markers, uint64_t limit = UINT64_MAX);

  /// What NextField met: a field, the limit, or the end of the data.
  struct Step {
    enum Kind { kField, kLimit, kEnd } kind;
    /// kField: the value, valid until the next call that reads.
    std::string_view value{};
    /// kField: which of the step's `markers` the value holds (bit k for
    /// markers[k]) where the index tells it; -1 where the field was read
    /// the long way.
    int marks = -1;
  };
  /// What NextField does with the fields that hold none of its markers.
  enum class Unmarked { kRead, kSkip };
  /// The scan loop's step, in one call: where the next field starts at or
  /// past the log's offset `limit`, kLimit; at the end of the data, kEnd;
  /// else passes over fields without `markers` first where `unmarked` says
  /// so (SkipFieldsWithout), checks both again, and reads the next field
  /// (ReadLogFieldView, its value in the reader's own room where it does
  /// not lie whole in the buffer). Throws as ReadLogFieldView does.
  Step NextField(Unmarked unmarked, Markers markers, uint64_t limit);

  /// The walk of the scan's common stretch, from the index alone: from a
  /// field start, passes over the fields that hold none of `markers` and
  /// hands each one that holds some to `take(value, marks)` (marks as
  /// Step's), and while `take` returns false, the field after it too,
  /// whatever it holds (its marks then 0); every value and field_start()
  /// as NextField would give them, field by field. Stops, at a field start and
  /// never past the log's offset `limit`, where the index cannot tell the next
  /// field (a byte that needs the full rules, the end of the buffer) or at the
  /// limit; NextField takes over there. Never reads; throws what `take`
  /// throws.
  template <typename Take>
  void WalkMarked(Markers markers, uint64_t limit, Take&& take);

  /// The markers to index buffers for, before any SkipFieldsWithout.
  void WatchMarkers(Markers markers);

  /// The log's offset of the next byte to be read: between two fields, the
  /// start of the next one (its blanks included).
  uint64_t offset() const { return base_ + pos_; }

  /// From here on the reader counts the lines of the bytes it passes, as
  /// LineCount does, from the line `first` (1 at the log's start).
  void CountLines(int64_t first = 1);
  /// The line field_start() is on. Requires CountLines before that field,
  /// and fields asked for in log order.
  int64_t LineOfFieldStart();
  /// The line offset() is on, once CountLines was called.
  int64_t LineOfOffset() {
    CountTo(pos_);
    return lines_.line();
  }
  bool counts_lines() const { return counting_; }

  /// True while the reader asks its source for more bytes at a field's
  /// start, and once the data ended there: every byte before offset() is
  /// read and its fields handed on, and nothing of a next field is read, so
  /// that a reader made at offset() would go on exactly as this one. For a
  /// source that is asked (inside its Read) whether the reading may be
  /// taken up there later, and for the reading's end.
  bool stands_between_fields() const {
    return asking_between_fields_ || ended_between_fields_;
  }

 private:
  /// More(), asked at a field's start (asking_between_fields()).
  bool MoreBetweenFields() {
    if (pos_ < len_) [[likely]]
      return buffer_[pos_] != kEndOfFile;
    asking_between_fields_ = true;
    bool more = Refill();
    asking_between_fields_ = false;
    return more;
  }
  /// Makes a byte available; false at the end of data, which a Ctrl-Z
  /// ends as well (it stays unread, so every later call is false too).
  bool More() {
    if (pos_ < len_) [[likely]]
      return buffer_[pos_] != kEndOfFile;
    return Refill();
  }
  static constexpr char kEndOfFile = 0x1A;  // Ctrl-Z
  bool Refill();
  /// Skips the blanks before a field and notes its start. Throws RunError
  /// when only blanks remain.
  void StartField();
  bool ReadPlainField(std::string_view& value);
  /// The plain field at `start` (its blanks skipped) in one piece, as the
  /// index tells: false where it is not one. Requires the index built.
  bool CutPlain(size_t start, std::string_view& value);
  /// Passes over the fields before the first notable byte, from pos_ (a
  /// field start, no LF) and never past the log's offset `limit`.
  /// Requires the index built.
  void PassOver(uint64_t limit);
  void Append(std::string& value, const char* from, size_t count, bool quoted);
  /// An unquoted value without its leading blanks and tabs and its
  /// trailing blanks.
  static std::string_view Trimmed(std::string_view value) {
    const char* begin = value.data();
    const char* end = begin + value.size();
    while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end != begin && end[-1] == ' ') --end;
    return {begin, static_cast<size_t>(end - begin)};
  }
  [[noreturn]] void FailTooLong(bool quoted);
  void ReadQuoted(std::string& value);
  void ReadUnquoted(std::string& value);

  /// The buffer's index, built when first needed.
  const FieldIndex& Index() {
    if (!indexed_) {
      index_.Build(buffer_.get(), len_, markers_);
      indexed_ = true;
    }
    return index_;
  }

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::string room_;  // NextField's value where it is not whole in buffer_
  FieldIndex index_;
  Markers markers_;
  bool indexed_ = false;  // index_ is the buffer's
  int last_marks_ = -1;   // of the last plain field CutPlain took
  size_t buffer_size_;
  size_t pos_ = 0;
  size_t len_ = 0;
  uint64_t base_;  // the log's offset of the buffer's first byte
  uint64_t field_start_ = 0;
  bool dropped_line_feed_ = false;  // the field being read lost an LF
  bool at_end_ = false;             // the source has no more bytes
  bool asking_between_fields_ = false;
  bool ended_between_fields_ = false;  // the source ended as it was asked

  // The lines, when counted: the bytes of the buffer up to counted_ are
  // in lines_; a field that starts in a buffer read past has its line kept.
  bool counting_ = false;
  LineCount lines_;
  size_t counted_ = 0;
  uint64_t kept_start_ = UINT64_MAX;  // the field start whose line is kept
  int64_t kept_line_ = 0;
  void CountTo(size_t to);
};

template <typename Take>
void FieldReader::WalkMarked(Markers markers, uint64_t limit, Take&& take) {
  if (pos_ >= len_ || offset() >= limit || buffer_[pos_] == '\n') return;
  WatchMarkers(markers);
  const FieldIndex& index = Index();
  const IndexMaps& maps = index.maps();
  const size_t marked = index.marked();
  // Where no two markers begin with the same byte, the one a candidate may
  // be is told by its first byte (lead_of: the marker a byte leads,
  // counted from 1; 0 for none).
  uint8_t lead_of[256] = {};
  bool leads_apart = true;
  for (size_t m = 0; m < marked; ++m) {
    uint8_t& of = lead_of[static_cast<unsigned char>(markers[m].front())];
    leads_apart &= of == 0;
    of = static_cast<uint8_t>(m + 1);
  }
  const size_t to =
      limit - base_ < len_ ? static_cast<size_t>(limit - base_) : len_;
  const size_t words = (to + 63) >> 6;
  const char* const b = buffer_.get();
  size_t w = pos_ >> 6;
  uint64_t bits =
      (maps.notes[w] | maps.marks[w]) & (~uint64_t{0} << (pos_ & 63));
  for (;;) {
    // The next marker, the fields before it passed over: the first notable
    // bit (a note or a candidate), a word at a time.
    while (bits == 0) {
      if (++w >= words) {
        PassOver(limit);
        return;
      }
      bits = maps.notes[w] | maps.marks[w];
    }
    const size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    const uint64_t bit = bits & (0 - bits);
    if (at >= to || (maps.notes[w] & bit) != 0) break;
    // A candidate: the marker it may be compared whole.
    unsigned marks = 0;
    if (leads_apart) {
      if (uint8_t m = lead_of[static_cast<unsigned char>(b[at])];
          m != 0 && index.BeginsAt(at, m - 1u))
        marks = 1u << (m - 1u);
    } else {
      marks = index.MarkersAt(at);
    }
    if (marks == 0) {
      bits &= bits - 1;
      continue;
    }
    // The field it is in starts after the last end before it (pos_ where
    // there is none)...
    size_t start = pos_;
    if (size_t last = index.LastEnd(pos_, at); last != SIZE_MAX) {
      start = last + 1;  // at most `at`: never past the buffer
      if (b[last] == '\r' && b[start] == '\n') ++start;
    }
    // ... and ends at the first end past it, unless a byte that needs the
    // full rules comes first (or no end is in the buffer).
    size_t end = index.PlainEnd(at);
    if (end == SIZE_MAX) {
      pos_ = start;
      return;
    }
    size_t first = start;
    // The blanks before it, eight at a time where the buffer has them (the
    // first byte the lowest: little-endian only): the marker stops them at
    // the latest.
    static_assert(std::endian::native == std::endian::little);
    for (uint64_t eight; first + 8 <= len_;) {
      std::memcpy(&eight, b + first, 8);
      eight ^= 0x2020202020202020ull;  // a blank is 0 now
      if (eight != 0) {
        first += static_cast<size_t>(__builtin_ctzll(eight)) >> 3;
        break;
      }
      first += 8;
    }
    while (b[first] == ' ') ++first;
    // The markers of the field: the one at `at`, and any other candidate
    // before its end (rarely).
    {
      const uint64_t after = ~(bit | (bit - 1));
      const uint64_t before_end = (uint64_t{1} << (end & 63)) - 1;
      uint64_t more;
      if (end >> 6 == w) {
        more = maps.marks[w] & after & before_end;
      } else {
        more = maps.marks[w] & after;
        for (size_t v = w + 1; v < end >> 6; ++v) more |= maps.marks[v];
        more |= maps.marks[end >> 6] & before_end;
      }
      if (more != 0) marks |= index.MarkersIn(at + 1, end);
    }
    for (;;) {
      field_start_ = base_ + first;
      dropped_line_feed_ = false;
      last_marks_ = static_cast<int>(marks);
      pos_ = end + 1;  // below len_ after a CR: one as the last byte is noted
      if (b[end] == '\r' && b[pos_] == '\n') ++pos_;
      if (take(Trimmed({b + first, end - first}), marks)) break;
      // The field after it, whatever it holds, where it is a plain one.
      if (offset() >= limit) return;
      first = pos_;
      while (first < len_ && b[first] == ' ') ++first;
      if (first >= len_ || b[first] == '"' || b[first] == '\n') return;
      end = index.PlainEnd(first);
      if (end == SIZE_MAX) return;
      marks = 0;  // whatever it holds, it is taken as the field after
    }
    if (pos_ >= len_) return;
    w = pos_ >> 6;
    bits = (maps.notes[w] | maps.marks[w]) & (~uint64_t{0} << (pos_ & 63));
  }
  PassOver(limit);  // to the field `at` is in: the rest is NextField's
}

/// Runs `step`, which reads with `reader`; a RunError from it gets the
/// byte where the field being read or examined starts, unless it knows
/// its byte already.
template <typename Step>
void NotingFieldStart(const FieldReader& reader, Step step) {
  try {
    step();
  } catch (RunError& error) {
    error.set_offset(static_cast<int64_t>(reader.field_start()));
    throw;
  }
}

}  // namespace quillbox

#endif  // QUILLBOX_LOG_FIELD_READER_H_
