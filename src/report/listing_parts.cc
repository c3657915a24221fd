/*
 * Turns the log's raw bytes, numbers and moments into text, and gathers the notes by uploader and
 * by day for the listing's forms. Text from the log goes through RowWriter, which trims its string
 * only when it is destroyed. IndexNotes must run before SummaryOf, which takes its upload count
 * from the index and its ranking from TopUploaders. The window and period texts rest on the same
 * ISO dates, so the cuts at fixed positions agree with them.
 */
#include "report/listing_parts.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "base/dates.h"

namespace quillbox {
namespace {

// True when `text` is well-formed UTF-8 without control bytes.
bool PlainUtf8(std::string_view text) {
  // Each turn checks one whole character and steps past it. In "caf\xC3\xA9" the C3 asks for one
  // more byte and A9 fits; in "caf\xE9.log" the E9 asks for two and the dot fails, so the name is
  // refused. An empty text passes.
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return false;
      ++i;
      continue;
    }
    size_t more;
    // Narrowed below for the lead bytes whose full range would let in forms UTF-8 forbids, such as
    // E0 80.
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
      // 80h to C1h cannot begin a character, nor can F5h and up.
      return false;
    }
    // i + more is the index of the character's last byte, so one cut off at the end is refused
    // before it is read.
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

// The uploader numbers of the table's handles: an open-addressed map.
class UploadersOfHandles {
 public:
  explicit UploadersOfHandles(const UploaderTable& table) {
    // A power of two, so that the mask can stand for a modulo, and at least twice the uploaders,
    // so that a probe always meets an empty place: 20 uploaders get 64 places.
    size_t size = 16;
    while (size < 2 * table.size()) size *= 2;
    mask_ = size - 1;
    places_.assign(size, {kEmpty, 0});
    for (size_t uploader = 0; uploader < table.size(); ++uploader) {
      size_t i = Hash(table.handle(uploader));
      while (places_[i].first != kEmpty) i = (i + 1) & mask_;
      places_[i] = {table.handle(uploader), static_cast<uint32_t>(uploader)};
    }
  }
  /// The uploader of `handle`, which is in the table.
  uint32_t At(UploaderTable::Handle handle) const {
    for (size_t i = Hash(handle);; i = (i + 1) & mask_) {
      if (places_[i].first == handle) return places_[i].second;
      // An empty place ends the probe: the handle would have been stored there or before.
      if (places_[i].first == kEmpty)
        throw std::out_of_range("no such uploader");
    }
  }

 private:
  // Marks a free place, so no uploader's handle may have this value.
  static constexpr UploaderTable::Handle kEmpty = 0xFFFFFFFF;
  size_t Hash(UploaderTable::Handle handle) const {
    // Takes the product's upper half, where neighbouring handles are well spread, and cuts it to
    // the table's size.
    return (uint64_t{handle} * 0x9E3779B97F4A7C15ull >> 32) & mask_;
  }
  size_t mask_ = 0;
  std::vector<std::pair<UploaderTable::Handle, uint32_t>> places_;
};

}  // namespace

std::string_view WithoutTrailingBlanks(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

std::string Utf8(std::string_view bytes) {
  // Every printable byte stands for itself: nothing is escaped.
  constexpr std::array<bool, 256> kAllPlain = PlainBytesBut("");
  std::string text;
  // The writer is a temporary: it is destroyed at the end of this statement and cuts the text to
  // its length before the return. Three bytes a byte are enough, as the glyphs of code page 437
  // take no more in UTF-8.
  RowWriter(text, 3 * bytes.size())
      .PutLogText(bytes, kAllPlain, [](char, char* at) { return at; });
  return text;
}

std::string NameText(const std::string& name) {
  // A name kept as given keeps its trailing blanks too; Utf8 drops them.
  return PlainUtf8(name) ? name : Utf8(name);
}

void AppendNumber(std::string& out, uint64_t value) {
  // The largest 64-bit value has 20 digits.
  RowWriter(out, 20).PutNumber(value);
}

void AppendTime(std::string& out, ClockTime time) {
  RowWriter(out, 8).PutTime(time);
}

void RowWriter::PutNumber(uint64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  // Digits are made from the last to the first, 305 as 5, 0, 3; the test comes after the body so
  // that 0 still gives one digit.
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Put(std::string_view(at, static_cast<size_t>(end - at)));
}

void RowWriter::PutTime(ClockTime time) { at_ = PutTimeText(at_, time); }

std::optional<std::string> IsoMoment(const Moment& moment) {
  if (!moment.day) return std::nullopt;
  ClockTime time = moment.time.value_or(ClockTime{});
  // Seconds are shown even where the log gave none, so every moment has the same shape.
  time.with_seconds = true;
  return IsoDate(*moment.day) + "T" + TimeText(time);
}

std::string ShownMoment(const Moment& moment) {
  std::optional<std::string> iso = IsoMoment(moment);
  if (!iso) return "an unknown time";
  (*iso)[10] = ' ';
  return *iso;
}

std::optional<std::string> ShownWindow(const ListingHead& head) {
  if (!head.since && !head.until) return std::nullopt;
  std::string text = "Only the uploads";
  if (head.since) text += " since " + IsoDate(*head.since);
  if (head.until) text += " until " + IsoDate(*head.until);
  return text;
}

std::string ShownDays(const ListingHead& head) {
  std::optional<int64_t> from = head.from.day, through = head.through.day;
  // An asked-for window goes before the log's period. With one end only it is told by that end;
  // with both, they replace the period's days.
  if (head.since || head.until) {
    if (!head.until) return "since " + IsoDate(*head.since);
    if (!head.since) return "until " + IsoDate(*head.until);
    from = head.since;
    through = head.until;
  }
  // Both ends are needed here: a period with one day unknown gives an empty text.
  if (!from || !through) return "";
  return IsoDate(*from) + " to " + IsoDate(*through);
}

std::string ShownGenerated(const ListingHead& head) {
  // The first 16 characters end at the minutes, and the T at position 10 becomes a blank.
  std::string shown = IsoGenerated(head.generated).substr(0, 16);
  shown[10] = ' ';
  return shown;
}

std::string Counted(uint64_t count, std::string_view one) {
  std::string text = std::to_string(count);  // appended: see bulletin.cc
  text += ' ';
  text += one;
  if (count != 1) text += 's';
  return text;
}

std::string IsoGenerated(const std::tm& now) {
  char text[64];
  long offset = now.tm_gmtoff / 60;
  // The sign is taken off first, or the hours and minutes would each carry their own: an offset of
  // -12600 seconds is -210 minutes and gives -03:30.
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                now.tm_min, now.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

NoteIndex IndexNotes(const UploaderTable& table, const UploadNotes& notes) {
  const UploadersOfHandles uploader_of(table);
  NoteIndex index;
  index.first.assign(table.size() + 1, 0);
  // Every note's uploader is in the table: the two are made by the same
  // calls.
  std::optional<UploaderTable::Handle> last;  // that of the note before
  uint32_t uploader = 0;
  auto uploader_of_note = [&](const UploadNote& note) {
    // Notes in a row from one uploader share a single lookup.
    if (!last || note.uploader() != *last) {
      last = note.uploader();
      uploader = uploader_of.At(*last);
    }
    return uploader;
  };
  // Each uploader's notes are as many as its files: every upload filed has its
  // note, made by the same call.
  uint64_t counted = 0;
  // A counting sort: counts of 2 and 1 make first {0, 2, 3}, and notes by uploaders 0, 1, 0 then
  // make placed {0, 2, 1}. Going through the notes in order keeps each uploader's in log order.
  for (size_t s = 0; s < table.size(); ++s) {
    index.first[s + 1] = index.first[s] + table.count(s);
    counted += table.count(s);
  }
  // Must come before the filling, since the places are dealt out by the table's counts but the
  // loop runs over the notes.
  if (counted != notes.notes.size())
    throw std::logic_error("the listing's notes are not the table's uploads");
  index.placed.resize(notes.notes.size());
  std::vector<size_t> next(index.first.begin(), index.first.end() - 1);
  std::optional<int64_t> last_day;
  uint64_t* day_count = nullptr;  // that of last_day
  for (size_t i = 0; i < notes.notes.size(); ++i) {
    const UploadNote& note = notes.notes[i];
    index.placed[next[uploader_of_note(note)]++] = static_cast<uint32_t>(i);
    std::optional<int64_t> day = note.day();
    if (!day) {
      ++index.undated;
      continue;
    }
    // A run of notes of one day costs one map lookup. The first dated note always differs from the
    // unset last_day, so day_count is set before its use, and later insertions into a std::map
    // leave the pointer valid.
    if (day != last_day) {
      last_day = day;
      day_count = &index.per_day[*day];
    }
    ++*day_count;
  }
  return index;
}

std::vector<size_t> TopUploaders(const UploaderTable& table, size_t most) {
  std::vector<size_t> uploaders(table.size());
  for (size_t uploader = 0; uploader < uploaders.size(); ++uploader)
    uploaders[uploader] = uploader;
  most = std::min(most, uploaders.size());
  // The tie on the lower number makes the order definite, as partial_sort keeps no order among
  // equals: counts 3, 5, 3 with `most` 2 give uploaders 1, 0.
  auto more = [&](size_t a, size_t b) {
    return table.count(a) != table.count(b) ? table.count(a) > table.count(b)
                                            : a < b;
  };
  std::partial_sort(uploaders.begin(),
                    uploaders.begin() + static_cast<std::ptrdiff_t>(most),
                    uploaders.end(), more);
  uploaders.resize(most);
  return uploaders;
}

ListingSummary SummaryOf(const UploaderTable& table, const NoteIndex& index,
                         size_t most) {
  ListingSummary summary;
  summary.uploaders = table.size();
  summary.uploads = index.placed.size();
  // Only pointed to, and the names are held as views, so the index and the names' bytes must
  // outlive the summary.
  summary.index = &index;
  for (size_t uploader : TopUploaders(table, most))
    summary.top.emplace_back(table.name(uploader), table.count(uploader));
  return summary;
}

}  // namespace quillbox
