/*
 * Writes times as text and converts an upload's facts to and from their packed form. Absent values
 * go in as sentinels or a clear bit and come out as empty optionals. A note's index alone leads
 * back to its log.
 */
#include "base/upload_notes.h"

#include <algorithm>
#include <cstdio>

namespace quillbox {

char* PutTimeText(char* to, ClockTime time) {
  const int parts[3] = {time.seconds / 3600, time.seconds / 60 % 60,
                        time.seconds % 60};
  const size_t size = time.with_seconds ? 8 : 5;
  // Two digits and a colon per round: size 5 stops after the minutes, and no colon follows the
  // last pair.
  for (size_t i = 0; i * 3 < size; ++i) {
    to[i * 3] = static_cast<char>('0' + parts[i] / 10 % 10);
    to[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i * 3 + 2 < size) to[i * 3 + 2] = ':';
  }
  return to + size;
}

std::string TimeText(ClockTime time) {
  char text[8];
  return std::string(text, PutTimeText(text, time));
}

UploadNote::UploadNote(uint32_t uploader, const UploadFacts& facts)
    : uploader_(uploader), day_(kNone), node_(kNone), packed_(0) {
  // A day the note cannot hold (before 1970, after 2149) is not told.
  if (facts.day && *facts.day >= 0 && *facts.day < kNone)
    day_ = static_cast<uint16_t>(*facts.day);
  if (facts.node && *facts.node != kNone) node_ = *facts.node;
  packed_ = PackedTime(facts.time).bits() | facts.line << kLineShift;
}

std::optional<int64_t> UploadNote::day() const {
  if (day_ == kNone) return std::nullopt;
  return day_;
}

std::optional<ClockTime> UploadNote::time() const {
  return PackedTime::FromBits(packed_).get();
}

std::optional<uint16_t> UploadNote::node() const {
  if (node_ == kNone) return std::nullopt;
  return node_;
}

uint32_t UploadNotes::LogOf(size_t note) const {
  // A log without notes shares its start with the next, and the last of them wins: starts 0, 5, 5
  // put note 5 in log 2.
  auto after = std::upper_bound(log_starts.begin(), log_starts.end(), note);
  return after == log_starts.begin()
             ? 0
             : static_cast<uint32_t>(after - log_starts.begin() - 1);
}

}  // namespace quillbox
