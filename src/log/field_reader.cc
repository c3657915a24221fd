#include "log/field_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/errors.h"
#include "base/texts.h"

namespace quillbox {

namespace {

// The first byte at or after `at` (to `end`) that is not a NUL: a log's
// stretch of NULs (a sparse file, a disk that lost its blocks) is passed
// over eight bytes at a time, not a byte at a time by the field rules.
size_t PastNuls(const char* bytes, size_t at, size_t end) {
  uint64_t eight;
  while (at + 8 <= end) {
    std::memcpy(&eight, bytes + at, 8);
    if (eight != 0) break;
    at += 8;
  }
  while (at < end && bytes[at] == '\0') ++at;
  return at;
}

// Bytes that stop the bulk copy of an unquoted or a quoted field.
constexpr std::array<bool, 256> StopTable(std::string_view bytes) {
  std::array<bool, 256> table{};
  for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr auto kUnquotedStops = StopTable(std::string_view(",\r\n\0\x1a", 5));
constexpr auto kQuotedStops = StopTable(std::string_view("\"\0\x1a", 3));

// Length of the run of ordinary bytes at the start of [from, from+n). Every
// stop byte is a control byte or `other` (a comma or a quote), so sixteen
// bytes at a time are screened for "below 20h, or `other`", and only the
// hits are looked up in the table (a tab is a hit but no stop).
size_t RunLength(const char* from, size_t n, const std::array<bool, 256>& stops,
                 char other) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i special = _mm_set1_epi8(other);
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v),
                                _mm_cmpeq_epi8(v, special));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (mask != 0) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (stops[static_cast<unsigned char>(from[at])]) return at;
      mask &= mask - 1;
    }
    i += 16;
  }
#else
  (void)other;
#endif
  while (i < n && !stops[static_cast<unsigned char>(from[i])]) ++i;
  return i;
}

}  // namespace

FieldReader::FieldReader(ByteSource& source, size_t buffer_size, uint64_t start)
    : source_(source),
      buffer_(new char[buffer_size]),
      buffer_size_(buffer_size),
      base_(start) {
  index_.Reserve(buffer_size);
}

void FieldReader::WatchMarkers(Markers markers) {
  if (markers.data() == markers_.data() && markers.size() == markers_.size())
    return;
  markers_ = markers;
  indexed_ = false;
}

bool FieldReader::Refill() {
  if (at_end_) return false;
  if (counting_) {
    // The buffer's bytes are counted before they go; the line of a field
    // being read through the refill is kept on the way.
    LineOfFieldStart();
    CountTo(len_);
    counted_ = 0;
  }
  base_ += len_;
  pos_ = 0;
  indexed_ = false;
  len_ = source_.Read(buffer_.get(), buffer_size_);
  if (len_ == 0) {
    at_end_ = true;
    ended_between_fields_ = asking_between_fields_;
    return false;
  }
  return buffer_[0] != kEndOfFile;
}

bool FieldReader::LogAtEnd() { return !More(); }

void FieldReader::CountLines(int64_t first) {
  counting_ = true;
  lines_ = LineCount(first);
  counted_ = pos_;
  kept_start_ = UINT64_MAX;
}

void FieldReader::CountTo(size_t to) {
  if (to <= counted_) return;
  lines_.Count(buffer_.get() + counted_, to - counted_);
  counted_ = to;
}

int64_t FieldReader::LineOfFieldStart() {
  if (!counting_) return 0;
  if (field_start_ == kept_start_) return kept_line_;
  if (field_start_ >= base_ + counted_ && field_start_ <= base_ + len_) {
    CountTo(static_cast<size_t>(field_start_ - base_));
    kept_start_ = field_start_;
    kept_line_ = lines_.line();
    return kept_line_;
  }
  return 0;  // not counted, or asked out of order
}

inline bool FieldReader::CutPlain(size_t start, std::string_view& value) {
  // An LF where a field starts is a lone one, whatever the index says.
  if (buffer_[start] == '\n') return false;
  size_t end = index_.PlainEnd(start);
  if (end == SIZE_MAX) return false;
  size_t run = end - start;
  if (run > kMaxTextLength) FailTooLong(false);
  dropped_line_feed_ = false;
  field_start_ = base_ + start;
  value = Trimmed({buffer_.get() + start, run});
  last_marks_ = static_cast<int>(index_.MarkersIn(start, end));
  pos_ = end + 1;  // below len_: a CR as the last byte ends no plain field
  if (buffer_[end] == '\r' && buffer_[pos_] == '\n') ++pos_;
  return true;
}

void FieldReader::PassOver(uint64_t limit) {
  size_t to = limit - base_ < len_ ? static_cast<size_t>(limit - base_) : len_;
  size_t end = index_.LastEnd(pos_, index_.NextNotable(pos_, to));
  if (end == SIZE_MAX) return;
  pos_ = end + 1;  // below len_: a CR as the last byte is no end
  if (buffer_[end] == '\r' && buffer_[pos_] == '\n') ++pos_;
}

// The common field: it ends at a comma, or at a CR that is not the buffer's
// last byte, within the buffer, with no LF, NUL or Ctrl-Z in it, as the index
// tells. Taken in one piece, trimmed on the way.
bool FieldReader::ReadPlainField(std::string_view& value) {
  Index();
  return CutPlain(pos_, value);
}

void FieldReader::Append(std::string& value, const char* from, size_t count,
                         bool quoted) {
  if (value.size() + count > kMaxTextLength) FailTooLong(quoted);
  value.append(from, count);
}

// Raised here, whichever path met the limit, so that the address does not
// depend on where the reader's buffers happen to end.
void FieldReader::FailTooLong(bool quoted) {
  // The limit as it is told: "32,767", its thousands set off.
  static_assert(kMaxTextLength >= 1000 && kMaxTextLength < 1000000);
  std::string limit = std::to_string(kMaxTextLength / 1000);
  limit += ',';
  limit += std::to_string(kMaxTextLength % 1000 + 1000).substr(1);
  std::string cause =
      quoted ? "a quoted field longer than " : "a field longer than ";
  cause += limit;
  cause += " characters";
  if (quoted) {
    cause += " (a double quote that is never closed?)";
    throw RunError(ErrorNumber::kIllegalFunctionCall, cause);
  }
  if (dropped_line_feed_)
    cause += ": " + std::string(kLineFeedsOnly) + ", so it reads as one field";
  throw RunError(ErrorNumber::kIllegalFunctionCall, cause);
}

void FieldReader::StartField() {
  dropped_line_feed_ = false;
  while (More() && buffer_[pos_] == ' ') ++pos_;
  field_start_ = base_ + pos_;
  if (!More()) {
    throw RunError(ErrorNumber::kInputPastEndOfFile,
                   field_start_ == 0 ? "the log is empty"
                                     : "only blanks after the last line end");
  }
}

void FieldReader::ReadLogField(std::string& value) {
  value.assign(ReadLogFieldView(value));  // assign copes with its own bytes
}

std::string_view FieldReader::ReadLogFieldView(std::string& room) {
  room.clear();
  last_marks_ = -1;
  StartField();
  if (buffer_[pos_] == '"') {
    ++pos_;
    ReadQuoted(room);
    return room;
  }
  std::string_view plain;
  if (ReadPlainField(plain)) return plain;
  ReadUnquoted(room);
  return Trimmed(room);
}

FieldReader::Step FieldReader::NextField(Unmarked unmarked, Markers markers,
                                         uint64_t limit) {
  const bool skip = unmarked == Unmarked::kSkip;
  if (offset() >= limit) return {Step::kLimit};
  if (!MoreBetweenFields()) return {Step::kEnd};
  // The common step, from the index alone: fields passed over, blanks, and
  // a plain field that ends in the buffer. Anything else goes the long way
  // from where this stops, as SkipFieldsWithout and ReadLogFieldView would
  // (with nothing more to pass over: the index went as far as it can).
  bool pass_over = skip;
  if (buffer_[pos_] != '\n') {
    WatchMarkers(markers);
    Index();
    if (skip) {
      PassOver(limit);
      if (offset() >= limit) return {Step::kLimit};
    }
    size_t start = pos_;
    while (start < len_ && buffer_[start] == ' ') ++start;
    std::string_view value;
    if (start < len_ && buffer_[start] != '"' && CutPlain(start, value))
      return {Step::kField, value, last_marks_};
    pass_over = false;
    if (!MoreBetweenFields()) return {Step::kEnd};
  }
  if (pass_over) {
    SkipFieldsWithout(markers, limit);
    if (offset() >= limit) return {Step::kLimit};
    if (!MoreBetweenFields()) return {Step::kEnd};
  }
  return {Step::kField, ReadLogFieldView(room_)};
}

void FieldReader::ReadQuoted(std::string& value) {
  while (More()) {
    size_t run =
        RunLength(buffer_.get() + pos_, len_ - pos_, kQuotedStops, '"');
    Append(value, buffer_.get() + pos_, run, true);
    pos_ += run;
    if (pos_ == len_) continue;
    char c = buffer_[pos_];
    if (c == kEndOfFile) continue;  // More() sets the end flag
    ++pos_;
    if (c == '"') break;
    // A NUL: dropped, with the NULs after it at once.
    pos_ = PastNuls(buffer_.get(), pos_, len_);
  }
  while (More() && buffer_[pos_] == ' ') ++pos_;
  if (!More()) return;
  if (buffer_[pos_] == ',') {
    ++pos_;
  } else if (buffer_[pos_] == '\r') {
    ++pos_;
    if (More() && buffer_[pos_] == '\n') ++pos_;
  }
}

void FieldReader::ReadUnquoted(std::string& value) {
  bool after_line_feed = false;
  while (More()) {
    size_t run =
        RunLength(buffer_.get() + pos_, len_ - pos_, kUnquotedStops, ',');
    if (run > 0) {
      Append(value, buffer_.get() + pos_, run, false);
      pos_ += run;
      after_line_feed = false;
      continue;
    }
    char c = buffer_[pos_++];  // not a Ctrl-Z: More() stops at one
    switch (c) {
      case ',':
        return;
      case '\r':
        if (after_line_feed) {
          after_line_feed = false;
          break;
        }
        if (More() && buffer_[pos_] == '\n') ++pos_;
        return;
      case '\n':
        after_line_feed = true;
        dropped_line_feed_ = true;
        break;
      default:  // NUL, dropped, with the NULs after it at once
        after_line_feed = false;
        pos_ = PastNuls(buffer_.get(), pos_, len_);
        break;
    }
  }
}

void FieldReader::SkipFieldsWithout(Markers markers, uint64_t limit) {
  if (limit <= base_ + pos_ || pos_ >= len_ || buffer_[pos_] == '\n') return;
  WatchMarkers(markers);
  Index();
  PassOver(limit);
}

}  // namespace quillbox
