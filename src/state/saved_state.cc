/*
 * Turns a SavedState into one string of bytes and back, and moves uploads between it and the live
 * table. EncodeState writes the parts through a Writer in a fixed order, and DecodeState has to
 * read them through a Reader in that same order, so each Put function has a Take twin that must
 * change with it. A Reader's failure sticks, so the reads go on without a test after each and
 * DecodeState asks once at the end. KeepUploads fills the state before encoding and RestoreUploads
 * empties it into a table after decoding; between them an uploader is known by its place in the
 * table, not by its handle.
 */
#include "state/saved_state.h"

#include <cstring>
#include <unordered_map>

#include "base/limits.h"

namespace quillbox {
namespace {

constexpr std::string_view kHeading = "quillbox state\n";
// A new order or width of any part needs a new number here: the check shows only that the bytes
// are as they were written, not that they follow the layout DecodeState reads.
constexpr uint32_t kVersion = 1;

// The check of `bytes`: each 8 bytes mixed in by a multiply and a shift
// (each step a bijection of the state, so that one changed word always
// changes the end), the length first, the last bytes zero-padded.
uint64_t CheckOf(std::string_view bytes) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  auto mix = [&h](uint64_t x) {
    // Both steps can be undone, the multiply because its factor is odd, so two different values of
    // h never become one here.
    h = (h ^ x) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  };
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, bytes.data() + i, 8);
    mix(x);
  }
  // The 0 to 7 bytes left over, mixed in even when there are none. Of 20 bytes, two words go in
  // above, and the last four, followed by four zeros, go in here; the length in the first value of
  // h tells such padding from real zeros.
  uint64_t last = 0;
  std::memcpy(&last, bytes.data() + i, bytes.size() - i);
  mix(last);
  h = (h ^ (h >> 33)) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// Little-endian, whatever the machine.
class Writer {
 public:
  void U8(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void Bool(bool value) { U8(value ? 1 : 0); }
  void U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(value >> (8 * i)));
  }
  void I64(int64_t value) { U64(static_cast<uint64_t>(value)); }
  // The length goes first, in 8 bytes, so the text may hold any byte, a zero or a line end too:
  // ANN takes 11 bytes.
  void Text(std::string_view text) {
    U64(text.size());
    bytes_.append(text);
  }
  void Bytes(const Digest& digest) {
    bytes_.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  // One byte for an absent value and nine for a present one, so that a present 0 is not read back
  // as none.
  template <typename T>
  void Maybe(const std::optional<T>& value) {
    Bool(value.has_value());
    if (value) I64(static_cast<int64_t>(*value));
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what Writer wrote; any read past the end, or a value out of its
// range, makes the whole reading fail.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return at_ == bytes_.size(); }
  uint8_t U8() {
    if (at_ >= bytes_.size()) return Fail(), 0;
    return static_cast<uint8_t>(bytes_[at_++]);
  }
  bool Bool() {
    uint8_t value = U8();
    if (value > 1) Fail();
    return value == 1;
  }
  uint64_t U64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{U8()} << (8 * i);
    return value;
  }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  // A count of things each at least `each` bytes long: never more than the
  // bytes left could hold, so that a count never asks for room it lacks.
  uint64_t Count(uint64_t each = 1) {
    uint64_t count = U64();
    // Dividing the room, rather than multiplying the count, keeps a huge count from overflowing.
    // With 40 bytes left and things of 16 bytes, a count of 2 passes and 3 fails.
    if (count > (bytes_.size() - at_) / each) Fail(), count = 0;
    return count;
  }
  std::string Text(uint64_t limit = UINT64_MAX) {
    // Count has already held the size to the bytes left, so the substr and the step past it stay
    // inside.
    uint64_t size = Count();
    if (size > limit) Fail(), size = 0;
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  void Bytes(Digest& digest) {
    if (bytes_.size() - at_ < digest.size()) return Fail();
    std::memcpy(digest.data(), bytes_.data() + at_, digest.size());
    at_ += digest.size();
  }
  template <typename T>
  std::optional<T> Maybe(int64_t low, int64_t high) {
    if (!Bool()) return std::nullopt;
    int64_t value = I64();
    // Both ends are in the range: with 0 and 86400, a value of 86400 comes back and 86401 fails
    // the reading.
    if (value < low || value > high) return Fail(), std::nullopt;
    return static_cast<T>(value);
  }
  // Going to the end leaves later reads nothing but zeros, empty texts and absent values, and
  // makes later counts 0, so a damaged state cannot start another long loop. AtEnd is true from
  // then on as well, so it proves nothing without ok().
  void Fail() {
    ok_ = false;
    at_ = bytes_.size();
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

void PutMark(Writer& out, const LogMark& log) {
  out.Text(log.name);
  out.Bool(log.compressed);
  out.U64(log.device);
  out.U64(log.inode);
  out.U64(log.file_size);
  out.I64(log.mtime_ns);
  out.U64(log.read);
  out.Bool(log.whole);
  out.Bytes(log.head);
  out.Bytes(log.tail);
  out.Bool(log.lf_only);
  out.Bool(log.trailing_garbage);
}

LogMark TakeMark(Reader& in) {
  LogMark log;
  log.name = in.Text();
  log.compressed = in.Bool();
  log.device = in.U64();
  log.inode = in.U64();
  log.file_size = in.U64();
  log.mtime_ns = in.I64();
  log.read = in.U64();
  log.whole = in.Bool();
  in.Bytes(log.head);
  in.Bytes(log.tail);
  log.lf_only = in.Bool();
  log.trailing_garbage = in.Bool();
  return log;
}

void PutScan(Writer& out, const ScanState& scan) {
  out.Text(scan.current_field);
  out.Bool(scan.flags.awaiting_caller_line);
  out.Bool(scan.flags.start_stamp_taken);
  out.Bool(scan.not_standard);
  out.Text(scan.from_stamp);
  out.Text(scan.through_stamp);
  out.Text(scan.caller_name);
  const CallDays& days = scan.days;
  out.Maybe(days.carried);
  out.Maybe(days.last_time);
  out.Text(days.header);
  out.Maybe(days.call_day);
  out.Maybe(days.call_time);
  out.Maybe(days.call_node);
  out.U64(scan.log_index);
}

// About 1.1 trillion days either way: even turned into seconds such a value stays near 9.5e16,
// well inside an int64_t.
constexpr int64_t kDays = int64_t{1} << 40;  // far past any date
constexpr int64_t kDaySeconds = 86400;

void TakeScan(Reader& in, ScanState& scan) {
  scan.current_field = in.Text(kMaxTextLength);
  scan.flags.awaiting_caller_line = in.Bool();
  scan.flags.start_stamp_taken = in.Bool();
  scan.not_standard = in.Bool();
  scan.from_stamp = in.Text(kMaxTextLength);
  scan.through_stamp = in.Text(kMaxTextLength);
  scan.caller_name = in.Text(kMaxTextLength);
  CallDays& days = scan.days;
  days.carried = in.Maybe<int64_t>(-kDays, kDays);
  days.last_time = in.Maybe<int32_t>(0, kDaySeconds);
  days.header = in.Text(kMaxTextLength);
  days.call_day = in.Maybe<int64_t>(-kDays, kDays);
  days.call_time = in.Maybe<int32_t>(0, kDaySeconds);
  days.call_node = in.Maybe<uint16_t>(0, UINT16_MAX);
  uint64_t index = in.U64();
  // Tested before the cast, which would turn 2^32 into a plausible 0.
  if (index > UINT32_MAX) in.Fail();
  scan.log_index = static_cast<uint32_t>(index);
}

void PutNote(Writer& out, const SavedNote& note) {
  out.U64(note.uploader);
  out.Maybe(note.facts.day);
  out.Bool(note.facts.time.has_value());
  if (note.facts.time) {
    out.I64(note.facts.time->seconds);
    out.Bool(note.facts.time->with_seconds);
  }
  out.Maybe(note.facts.node);
  out.U64(note.facts.line);
}

SavedNote TakeNote(Reader& in, uint64_t uploaders) {
  SavedNote note;
  uint64_t uploader = in.U64();
  // The uploaders are read before the notes so that this bound is known; RestoreUploads later uses
  // the number as an index with no test of its own. After a failure the number is still cut to 32
  // bits, but DecodeState then gives no state.
  if (uploader >= uploaders) in.Fail();
  note.uploader = static_cast<uint32_t>(uploader);
  note.facts.day = in.Maybe<int64_t>(-kDays, kDays);
  if (in.Bool()) {
    int64_t seconds = in.I64();
    if (seconds < 0 || seconds >= kDaySeconds) in.Fail();
    // The seconds are read already, so this Bool takes the byte that PutNote wrote after them.
    note.facts.time = ClockTime{static_cast<int32_t>(seconds), in.Bool()};
  }
  note.facts.node = in.Maybe<uint16_t>(0, UINT16_MAX);
  note.facts.line = in.U64();
  return note;
}

}  // namespace

std::string EncodeState(const SavedState& state) {
  Writer out;
  out.bytes().append(kHeading);
  out.U64(kVersion);
  out.Text(state.command);
  out.U64(state.logs.size());
  for (const LogMark& log : state.logs) PutMark(out, log);
  PutScan(out, state.scan);
  out.I64(state.line);
  out.U64(state.totals.file_count);
  out.U64(state.totals.uploader_count);
  out.U64(state.totals.undated_left_out.size());
  for (uint64_t count : state.totals.undated_left_out) out.U64(count);
  out.U64(state.warnings.size());
  for (const std::string& warning : state.warnings) out.Text(warning);
  out.U64(state.uploaders.size());
  for (const SavedUploader& uploader : state.uploaders) {
    out.Text(uploader.name);
    out.U64(uploader.count);
    out.Text(uploader.packed);
  }
  out.U64(state.notes.size());
  for (const SavedNote& note : state.notes) PutNote(out, note);
  out.U64(state.log_starts.size());
  for (uint64_t start : state.log_starts) out.U64(start);
  // The check is worked out before U64 appends it, so it covers the heading and all the parts but
  // not itself.
  out.U64(CheckOf(out.bytes()));
  // bytes() gives a reference, so without the move the whole string would be copied.
  return std::move(out.bytes());
}

std::optional<SavedState> DecodeState(std::string_view bytes) {
  if (bytes.size() < kHeading.size() + 8 ||
      bytes.substr(0, kHeading.size()) != kHeading)
    return std::nullopt;
  // The length test above keeps this subtraction from wrapping: the heading is 15 bytes, so
  // anything under 23 is already refused.
  std::string_view body = bytes.substr(0, bytes.size() - 8);
  Reader check(bytes.substr(body.size()));
  if (check.U64() != CheckOf(body)) return std::nullopt;
  Reader in(body.substr(kHeading.size()));
  if (in.U64() != kVersion) return std::nullopt;
  SavedState state;
  state.command = in.Text();
  for (uint64_t n = in.Count(); n > 0; --n) state.logs.push_back(TakeMark(in));
  TakeScan(in, state.scan);
  state.line = in.I64();
  state.totals.file_count = in.U64();
  state.totals.uploader_count = in.U64();
  for (uint64_t n = in.Count(8); n > 0; --n)
    state.totals.undated_left_out.push_back(in.U64());
  for (uint64_t n = in.Count(8); n > 0; --n)
    state.warnings.push_back(in.Text());
  // The files the table would hold, summed for the last test below: they may be fewer than
  // totals.file_count but not more, and where there are notes there must be exactly one for each
  // file.
  uint64_t files = 0;
  for (uint64_t n = in.Count(16); n > 0; --n) {
    SavedUploader& uploader = state.uploaders.emplace_back();
    uploader.name = in.Text(kMaxTextLength);
    uploader.count = in.U64();
    uploader.packed = in.Text();
    if (!UploaderTable::WholeEntries(uploader.packed, uploader.count))
      in.Fail();
    files += uploader.count;
  }
  // The 18 need only be a lower bound: a note with no day, time or node takes 19 bytes, 8 for the
  // uploader, 3 flags and 8 for the line.
  for (uint64_t n = in.Count(18); n > 0; --n)
    state.notes.push_back(TakeNote(in, state.uploaders.size()));
  for (uint64_t n = in.Count(8); n > 0; --n) {
    uint64_t start = in.U64();
    // A start may equal the one before it, or the number of notes, as for a log that gave none.
    // With 4 notes, 0 then 2 passes, and 2 then 1 does not.
    if (start > state.notes.size() ||
        (!state.log_starts.empty() && start < state.log_starts.back()))
      in.Fail();
    state.log_starts.push_back(start);
  }
  // The uploads hang together: the totals count the table, and the notes,
  // where kept, are of its uploads.
  if (!in.ok() || !in.AtEnd() || state.logs.empty() || state.line < 1 ||
      state.totals.uploader_count != state.uploaders.size() ||
      files > state.totals.file_count ||
      (!state.notes.empty() && state.notes.size() != files))
    return std::nullopt;
  return state;
}

void KeepUploads(const UploaderTable& table, const UploadNotes& notes,
                 SavedState& state) {
  // From a handle to the uploader's place in the table, the form in which a note can be saved. A
  // note whose handle the table does not list makes at() below throw std::out_of_range.
  std::unordered_map<UploaderTable::Handle, uint32_t> number;
  state.uploaders.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    number.emplace(table.handle(i), static_cast<uint32_t>(i));
    SavedUploader& uploader = state.uploaders[i];
    uploader.name = table.name(i);
    uploader.count = table.count(i);
    table.ForEachFile(i, [&](std::string_view file) {
      UploaderTable::PackFile(uploader.packed, file);
    });
  }
  state.notes.clear();
  for (const UploadNote& note : notes.notes) {
    UploadFacts facts{note.day(), note.time(), note.node(), note.line()};
    state.notes.push_back({number.at(note.uploader()), facts});
  }
  state.log_starts.assign(notes.log_starts.begin(), notes.log_starts.end());
}

void RestoreUploads(const SavedState& state, UploaderTable& table,
                    UploadNotes& notes) {
  // The way back, from saved number to new handle. Entering the uploaders in saved order gives
  // them their old places only in a table that starts empty; the notes too are added to what is
  // there, not put in its place.
  std::vector<UploaderTable::Handle> handles;
  handles.reserve(state.uploaders.size());
  for (const SavedUploader& uploader : state.uploaders) {
    UploaderTable::Handle handle =
        table.Enter(uploader.name, UploaderTable::HashOf(uploader.name),
                    uploader.packed.size());
    table.AppendPacked(handle, uploader.packed, uploader.count);
    handles.push_back(handle);
  }
  for (const SavedNote& note : state.notes)
    notes.notes.emplace_back(handles[note.uploader], note.facts);
  notes.log_starts.assign(state.log_starts.begin(), state.log_starts.end());
}

}  // namespace quillbox
