// The uploader table: one record per distinct uploader, in the order each
// was first seen, with that uploader's files in upload order. Names are equal
// only byte for byte (case and blanks count); the same file uploaded twice
// is listed twice; the empty name is an ordinary name.
//
// The table has no fixed size. Names and file names are kept in a chunked
// arena that never moves, in chunks of 2 MiB on large pages where the
// system gives them (as its index), since lookups land anywhere in them.
// An uploader is one record: a 20-byte head, the name, and room for the files
// known when it is made (those of the block that brings the uploader, or
// the one file recorded); later files lie packed in a chain of the uploader's
// own extents (each with room for the files that come with it, and half
// again the one before, up to 4 KiB), so that a busy uploader's files sit
// together and cost a byte or two beyond their text, and one who uploads
// once or comes back once costs little beyond the name and files. A name
// is found through an open-addressed index beside the uploaders (a hash and an
// uploader number per entry, so that only a likely match touches the name), and
// the name of the last upload is tried first. The only limit is memory: a
// failed allocation is "Out of string space".
#ifndef QUILLBOX_TALLY_UPLOADER_TABLE_H_
#define QUILLBOX_TALLY_UPLOADER_TABLE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "tally/chunks_ahead.h"
#include "tally/large_pages.h"

namespace quillbox {

class UploaderTable {
 public:
  /// An uploader, as Enter and Record give it: for the calls below, and to
  /// refer to an uploader for as long as the table lives.
  using Handle = uint32_t;

  /// What Record stored: the uploader's name, the upload's number within the
  /// uploader (1 for the first), the stored file name and the uploader.
  struct Stored {
    std::string_view name;
    uint64_t number;
    std::string_view file;
    Handle uploader;
  };

  /// Finds or creates the uploader for `name` and appends `file` to it.
  Stored Record(std::string_view name, std::string_view file);

  /// The hash the table files `name` by; pure, for any thread. Eight bytes
  /// at a time, each mixed in by a multiply; a name's last bytes in one
  /// load, overlapping the ones before (its length is mixed in first).
  static uint32_t HashOf(std::string_view name) {
    const char* p = name.data();
    const size_t n = name.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    auto mix = [&h](uint64_t x) {
      h = (h ^ x) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 29;
    };
    auto load = [p](size_t at, size_t bytes) {
      uint64_t x = 0;
      std::memcpy(&x, p + at, bytes);
      return x;
    };
    if (n >= 8) {
      for (size_t i = 0; i + 8 < n; i += 8) mix(load(i, 8));
      mix(load(n - 8, 8));
    } else if (n >= 4) {
      mix(load(0, 4) | load(n - 4, 4) << 32);
    } else if (n > 0) {
      mix(static_cast<unsigned char>(p[0]) |
          uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
          uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  /// The uploader for `name`, whose HashOf is `hash`, added at the end when
  /// there is none, with room in it for `room` bytes of packed files.
  Handle Enter(std::string_view name, uint32_t hash, size_t room = 0);
  Handle Enter(std::string_view name) { return Enter(name, HashOf(name)); }
  /// Hints, for a name to be entered soon: its place in the index is
  /// fetched; later, with that place at hand, the uploader found there.
  void PrefetchPlace(uint32_t hash) const {
    if (!index_.empty()) Fetch(&index_[hash & (index_.size() - 1)]);
  }
  void PrefetchRecord(uint32_t hash) const {
    if (uint32_t uploader = RecordHinted(hash); uploader != kNone)
      Fetch(At(uploader));
  }
  /// Later still, with the uploader at hand: the extent its files go on in.
  void PrefetchFiles(uint32_t hash) const {
    if (uint32_t uploader = RecordHinted(hash); uploader != kNone) {
      const UploaderRecord& record = *RecordAt(uploader);
      if (record.last != kNone)
        Fetch(At(record.last));
      else
        Fetch(At(uploader) + sizeof(UploaderRecord) + record.name_length);
    }
  }
  /// The uploads stored in the uploader so far.
  uint64_t CountOf(Handle uploader) const { return RecordAt(uploader)->count; }
  /// Appends `count` files, packed one after the other by PackFile, to the
  /// uploader: as Record would one by one.
  void AppendPacked(Handle uploader, std::string_view packed, uint64_t count);
  /// Appends `file` to `packed` in the form the uploaders keep.
  static void PackFile(std::string& packed, std::string_view file);
  /// A file's entry in that form: its length (one byte below 80h, else
  /// two: 80h + high, low), then its text. EntryLength is its size; a file
  /// over 7FFFh is "Out of string space".
  static uint32_t EntryLength(std::string_view file) {
    if (file.size() > kMaxEntryLength) FailEntryTooLong();
    return static_cast<uint32_t>(file.size() + (file.size() < 0x80 ? 1 : 2));
  }
  /// Writes the entry of `file` at `to`; returns the end of it.
  static char* PutEntry(char* to, std::string_view file) {
    if (file.size() >= 0x80) *to++ = static_cast<char>(0x80 | file.size() >> 8);
    *to++ =
        static_cast<char>(file.size() & (file.size() >= 0x80 ? 0xFF : 0x7F));
    std::memcpy(to, file.data(), file.size());
    return to + file.size();
  }
  /// The file of the entry at `at`, which is moved past it.
  static std::string_view NextEntry(const char*& at) {
    size_t length = static_cast<unsigned char>(*at++);
    if (length >= 0x80)
      length = (length & 0x7F) << 8 | static_cast<unsigned char>(*at++);
    std::string_view file(at, length);
    at += length;
    return file;
  }

  /// Whether `packed` is exactly `count` whole entries in that form, each
  /// no longer than a file may be: what AppendPacked may be given.
  static bool WholeEntries(std::string_view packed, uint64_t count);

  /// With `on`, once the table is large (16 MiB), a thread of its own makes
  /// its next chunks of memory ready ahead (chunks_ahead.h); with `off`,
  /// that thread is stopped. The table is the same either way.
  void MakeChunksAhead(bool on);

  /// Uploaders in use, numbered from 0 in first-seen order.
  size_t size() const { return uploaders_.size(); }
  std::string_view name(size_t uploader) const {
    return NameOf(uploaders_[uploader]);
  }
  uint64_t count(size_t uploader) const {
    return RecordAt(uploaders_[uploader])->count;
  }
  /// The handle of the uploader numbered `uploader`.
  Handle handle(size_t uploader) const { return uploaders_[uploader]; }

  /// Calls `visit(file_name)` for each of the uploader's files in upload order.
  template <typename Visit>
  void ForEachFile(size_t uploader, Visit visit) const {
    ForEachFileIn(uploader, 0, UINT64_MAX, visit);
  }
  /// The same for the files numbered `from` to before `to` (from 0),
  /// passing over the files before them.
  template <typename Visit>
  void ForEachFileIn(size_t uploader, uint64_t from, uint64_t to,
                     Visit visit) const {
    FilePlace place = FirstPlace(uploader);
    VisitFiles(uploader, place, from, [](std::string_view) {});
    VisitFiles(uploader, place, to, visit);
  }

  /// A place among an uploader's files, to go on from: so that a listing made
  /// in pieces passes over each file once, not again for every piece.
  struct FilePlace {
    uint64_t index = 0;        // the number of the file there (from 0)
    const char* at = nullptr;  // its entry
    uint32_t extent = 0;  // the extent the entry is in (kNone: the uploader)
  };
  /// The place of the uploader's first file.
  FilePlace FirstPlace(size_t uploader) const {
    const UploaderRecord& record = *RecordAt(uploaders_[uploader]);
    return {0, Entries(record), kNone};
  }
  /// Calls `visit(file_name)` for the files from `place` to before the one
  /// numbered `to` (or the last), and moves `place` there.
  template <typename Visit>
  void VisitFiles(size_t uploader, FilePlace& place, uint64_t to,
                  Visit visit) const {
    const UploaderRecord& record = *RecordAt(uploaders_[uploader]);
    const char* end = place.extent == kNone ? Entries(record) + record.used
                                            : At(place.extent) + kExtentHead +
                                                  Load16(At(place.extent) + 4);
    while (place.index < to) {
      if (place.at == end) {
        uint32_t next =
            place.extent == kNone ? record.next : Load32(At(place.extent));
        if (next == kNone) return;
        place.extent = next;
        place.at = At(next) + kExtentHead;
        end = place.at + Load16(At(next) + 4);
        continue;
      }
      std::string_view file = NextEntry(place.at);
      ++place.index;
      visit(file);
    }
  }

 private:
  /// "Out of string space": a file too long for an entry.
  [[noreturn]] static void FailEntryTooLong();
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // An uploader record in the arena, 4-byte aligned, with the name's bytes
  // right after it (finding a name reaches the uploader in the same fetch),
  // then the room for its first file entries.
  struct UploaderRecord {
    uint32_t count;
    uint32_t next;  // the first and the last extent of later file entries
    uint32_t last;  // (kNone, kNone while they all fit in the record)
    uint16_t name_length;
    uint16_t room;  // bytes of file entries the record holds
    uint16_t used;  // of which in use
  };
  static_assert(sizeof(UploaderRecord) == 20);
  // The first of the file entries an uploader's record holds.
  static const char* Entries(const UploaderRecord& record) {
    return reinterpret_cast<const char*>(&record) + sizeof(UploaderRecord) +
           record.name_length;
  }
  // An extent: the next extent's reference, the bytes of entries in use and
  // the room for them (two bytes each), then the entries (PutEntry's form).
  static constexpr size_t kExtentHead = 8;
  static constexpr uint32_t kLargestExtentRoom = 4088;
  // A record's room at the least: a file or two.
  static constexpr uint32_t kLeastRoom = 16;

  // A reference is a byte offset into the arena divided by 4: records are
  // 4-byte aligned, so 32 bits reach 16 GiB.
  uint32_t Allocate(size_t bytes, size_t align = 4);
  static constexpr size_t kChunkBytes = kLargePage;
  static constexpr size_t kChunkRefs = kChunkBytes / 4;
  char* At(uint32_t ref) const {
    return chunks_[ref / kChunkRefs].get() + (ref % kChunkRefs) * 4;
  }
  struct ChunkFree {
    void operator()(char* chunk) const { FreeLarge(chunk, kChunkBytes); }
  };
  /// The uploader record the first place of `hash` in the index points to, if
  /// it holds that hash; kNone otherwise.
  uint32_t RecordHinted(uint32_t hash) const {
    if (index_.empty()) return kNone;
    uint64_t entry = index_[hash & (index_.size() - 1)];
    if (entry >> 32 != hash || static_cast<uint32_t>(entry) == 0) return kNone;
    return static_cast<uint32_t>(entry) - 1;
  }
  /// Starts fetching the memory at `at` into the cache. On x86-64 an
  /// instruction of its own, which no optimizer drops as unused.
  static void Fetch(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at);
#endif
  }
  static uint32_t Load32(const char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
  static void Store32(char* at, uint32_t value) { std::memcpy(at, &value, 4); }
  static uint16_t Load16(const char* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  }
  static void Store16(char* at, uint16_t value) { std::memcpy(at, &value, 2); }
  UploaderRecord* RecordAt(uint32_t ref) const {
    return std::launder(reinterpret_cast<UploaderRecord*>(At(ref)));
  }
  std::string_view NameOf(uint32_t ref) const {
    return {At(ref) + sizeof(UploaderRecord), RecordAt(ref)->name_length};
  }
  uint32_t NewRecord(std::string_view name, size_t room);
  uint32_t NewExtent(uint32_t room);
  /// Appends `file`, whose EntryLength is `entry`.
  std::string_view AppendFile(UploaderRecord& uploader, std::string_view file,
                              uint32_t entry);
  /// Bytes of entries the uploader's last place (its record, or its last
  /// extent) has room for still.
  uint32_t RoomLeft(const UploaderRecord& uploader) const;
  /// Room in the uploader's last place for `entry` more bytes, else a new
  /// extent with room for `wanted` (at least `entry`); returns where they go.
  char* RoomFor(UploaderRecord& uploader, uint32_t entry, size_t wanted);
  /// The uploader record named `name`, added at the end when there is none,
  /// with `room` bytes for files.
  uint32_t FindOrAdd(std::string_view name, uint32_t hash, size_t room);
  void GrowIndex();
  std::vector<std::unique_ptr<char, ChunkFree>> chunks_;
  size_t used_ = 0;                  // in the last chunk
  std::vector<uint32_t> uploaders_;  // uploader records in first-seen order
  // Entries: the name's 32-bit hash above, its uploader record + 1 below; 0 is
  // empty. Never more than three quarters full.
  std::vector<uint64_t, LargePageAllocator<uint64_t>> index_;
  uint32_t last_uploader_ = kNone;  // the uploader record of the last upload
  bool ahead_wanted_ = false;
  std::unique_ptr<ChunksAhead> ahead_;  // after the chunks: freed first
};

/// Stores scan.caller_name's upload of scan.upload_file_name, counts a new
/// uploader in totals.uploader_count, and shows the upload; returns its
/// uploader.
UploaderTable::Handle RecordUpload(const ScanState& scan, Totals& totals,
                                   UploaderTable& table, ScanDisplay& display);

}  // namespace quillbox

#endif  // QUILLBOX_TALLY_UPLOADER_TABLE_H_
