// What the scan finds of each upload beside its uploader and file: its day
// and time, the node of its call, and the log and line it was found on.
// The facts come from the scan's one reading; a listing for the web
// (--listing) keeps them, in log order, in notes of 16 bytes that refer
// to their uploader in the uploader table, and the listing gives them out
// uploader by uploader.
#ifndef QUILLBOX_BASE_UPLOAD_NOTES_H_
#define QUILLBOX_BASE_UPLOAD_NOTES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillbox {

/// A time of day as a line gives it.
struct ClockTime {
  int32_t seconds = 0;        // from midnight
  bool with_seconds = false;  // written as HH:MM:SS, not HH:MM
  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

/// "HH:MM" or "HH:MM:SS", as the time was written: the one way every
/// output writes a time, at `to`, which has room for 8 bytes; its end.
char* PutTimeText(char* to, ClockTime time);
/// The same as a string.
std::string TimeText(ClockTime time);

/// A ClockTime, or none, in 19 bits, for what keeps many of them: bit 0
/// set where there is a time, its seconds in the 17 bits above (a day has
/// fewer than 2^17), and bit 18 set where they were written as HH:MM:SS.
class PackedTime {
 public:
  static constexpr int kBits = 19;
  PackedTime() = default;
  explicit PackedTime(std::optional<ClockTime> time)
      : bits_(time ? kKnown | static_cast<uint32_t>(time->seconds) << 1 |
                         (time->with_seconds ? kWritten : 0)
                   : 0) {}
  /// The time whose bits() are `bits` (of which only the low kBits count).
  static PackedTime FromBits(uint64_t bits) {
    PackedTime time;
    time.bits_ = static_cast<uint32_t>(bits & ((uint32_t{1} << kBits) - 1));
    return time;
  }
  uint32_t bits() const { return bits_; }
  std::optional<ClockTime> get() const {
    if ((bits_ & kKnown) == 0) return std::nullopt;
    return ClockTime{static_cast<int32_t>((bits_ >> 1) & kSeconds),
                     (bits_ & kWritten) != 0};
  }

 private:
  static constexpr uint32_t kKnown = 1;
  static constexpr uint32_t kSeconds = (uint32_t{1} << 17) - 1;
  static constexpr uint32_t kWritten = uint32_t{1} << 18;
  uint32_t bits_ = 0;
};

/// The facts of one upload, as the scan hands them on.
struct UploadFacts {
  std::optional<int64_t> day;  // days from 1970-01-01
  std::optional<ClockTime> time;
  std::optional<uint16_t> node;
  uint64_t line = 0;  // in its log, from 1; 0 where it is not counted
};

/// One upload's note: 16 bytes.
class UploadNote {
 public:
  UploadNote(uint32_t uploader, const UploadFacts& facts);
  /// The uploader: its handle in the uploader table.
  uint32_t uploader() const { return uploader_; }
  std::optional<int64_t> day() const;
  std::optional<ClockTime> time() const;
  std::optional<uint16_t> node() const;
  uint64_t line() const { return packed_ >> kLineShift; }

 private:
  // packed_: its PackedTime in the low bits, the line above them.
  static constexpr int kLineShift = PackedTime::kBits;
  static constexpr uint16_t kNone = 0xFFFF;
  uint32_t uploader_;
  uint16_t day_;   // days from 1970-01-01; kNone where not known
  uint16_t node_;  // kNone where not known
  uint64_t packed_;
};

/// A moment as the log gives it (a stamp), or the run's clock.
struct Moment {
  std::optional<int64_t> day;
  std::optional<ClockTime> time;
};

/// Notes in chunks of 4,096 (64 KiB), each taken whole when the one before
/// is full: the list grows without moving a note or doubling its room.
class NoteList {
 public:
  template <typename... Args>
  void emplace_back(Args&&... args) {
    if (chunks_.empty() || chunks_.back().size() == kChunk) {
      chunks_.emplace_back();
      chunks_.back().reserve(kChunk);
    }
    chunks_.back().emplace_back(std::forward<Args>(args)...);
    ++size_;
  }
  size_t size() const { return size_; }
  const UploadNote& operator[](size_t i) const {
    return chunks_[i / kChunk][i % kChunk];
  }
  class Iterator {
   public:
    Iterator(const NoteList& list, size_t at) : list_(list), at_(at) {}
    const UploadNote& operator*() const { return list_[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const NoteList& list_;
    size_t at_;
  };
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size_); }

 private:
  static constexpr size_t kChunk = 4096;
  std::vector<std::vector<UploadNote>> chunks_;
  size_t size_ = 0;
};

/// The notes of a run, in log order.
struct UploadNotes {
  NoteList notes;
  std::vector<size_t> log_starts;  // the first note of each log, by log
  /// Whether the scan counts lines for each note's line (the web page and
  /// the bulletin show none: their notes' lines are 0).
  bool with_lines = true;
  /// The log a note was found in.
  uint32_t LogOf(size_t note) const;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_UPLOAD_NOTES_H_
