// The uploader table: one slot per distinct uploader, in the order each was
// first seen, with that uploader's files in upload order. Names are equal
// only byte for byte (case and blanks count); the same file uploaded twice
// is listed twice; the empty name is an ordinary name.
//
// The table has no fixed size. Names and file names are kept in a chunked
// arena that never moves, in chunks of 2 MiB on large pages where the
// system gives them (as its index), since lookups land anywhere in them. A
// slot is one record: a 20-byte head, the name, and room for the files
// known when it is made (those of the block that brings the uploader, or
// the one file recorded); later files lie packed in a chain of the slot's
// own blocks (each with room for the files that come with it, and half
// again the one before, up to 4 KiB), so that a busy uploader's files sit
// together and cost a byte or two beyond their text, and one who uploads
// once or comes back once costs little beyond the name and files. A name
// is found through an open-addressed index beside the slots (a hash and a slot
// number per entry, so that only a likely match touches the name), and the name
// of the last upload is tried first. The only limit is memory: a failed
// allocation is "Out of string space".
#ifndef QUILLBOX_TALLY_UPLOADER_TABLE_H_
#define QUILLBOX_TALLY_UPLOADER_TABLE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "base/scan_display.h"
#include "tally/chunks_ahead.h"
#include "tally/large_pages.h"

namespace quillbox {

class UploaderTable {
 public:
  /// A slot, as Enter and Record give it: for the calls below, and to
  /// refer to an uploader for as long as the table lives.
  using Handle = uint32_t;

  /// What Record stored: the slot's name, the upload's number within the
  /// slot (1 for the first), the stored file name and the slot.
  struct Stored {
    std::string_view name;
    uint64_t number;
    std::string_view file;
    Handle slot;
  };

  /// Finds or creates the slot for `name` and appends `file` to it.
  Stored Record(std::string_view name, std::string_view file);

  /// The hash the table files `name` by; pure, for any thread.
  static uint32_t HashOf(std::string_view name) {
    size_t full = std::hash<std::string_view>{}(name);
    return static_cast<uint32_t>(full ^ (uint64_t{full} >> 32));
  }
  /// The slot for `name`, whose HashOf is `hash`, added at the end when
  /// there is none, with room in it for `room` bytes of packed files.
  Handle Enter(std::string_view name, uint32_t hash, size_t room = 0);
  Handle Enter(std::string_view name) { return Enter(name, HashOf(name)); }
  /// Hints, for a name to be entered soon: its place in the index is
  /// fetched; later, with that place at hand, the slot found there.
  void PrefetchPlace(uint32_t hash) const {
    if (!index_.empty()) Fetch(&index_[hash & (index_.size() - 1)]);
  }
  void PrefetchSlot(uint32_t hash) const {
    if (uint32_t slot = SlotHinted(hash); slot != kNone) Fetch(At(slot));
  }
  /// Later still, with the slot at hand: the block its files go on in.
  void PrefetchFiles(uint32_t hash) const {
    if (uint32_t slot = SlotHinted(hash); slot != kNone) {
      const Slot& record = *SlotAt(slot);
      if (record.last != kNone)
        Fetch(At(record.last));
      else
        Fetch(At(slot) + sizeof(Slot) + record.name_length);
    }
  }
  /// The uploads stored in the slot so far.
  uint64_t CountOf(Handle slot) const { return SlotAt(slot)->count; }
  /// Appends `count` files, packed one after the other by PackFile, to the
  /// slot: as Record would one by one.
  void AppendPacked(Handle slot, std::string_view packed, uint64_t count);
  /// Appends `file` to `packed` in the form the slots keep.
  static void PackFile(std::string& packed, std::string_view file);
  /// A file's entry in that form: its length (one byte below 80h, else
  /// two: 80h + high, low), then its text. EntryLength is its size; a file
  /// over 7FFFh is "Out of string space".
  static uint32_t EntryLength(std::string_view file);
  /// Writes the entry of `file` at `to`; returns the end of it.
  static char* PutEntry(char* to, std::string_view file);
  /// The file of the entry at `at`, which is moved past it.
  static std::string_view NextEntry(const char*& at) {
    size_t length = static_cast<unsigned char>(*at++);
    if (length >= 0x80)
      length = (length & 0x7F) << 8 | static_cast<unsigned char>(*at++);
    std::string_view file(at, length);
    at += length;
    return file;
  }

  /// With `on`, once the table is large (16 MiB), a thread of its own makes
  /// its next chunks of memory ready ahead (chunks_ahead.h); with `off`,
  /// that thread is stopped. The table is the same either way.
  void MakeChunksAhead(bool on);

  /// Slots in use, numbered from 0 in first-seen order.
  size_t size() const { return slots_.size(); }
  std::string_view name(size_t slot) const { return NameOf(slots_[slot]); }
  uint64_t count(size_t slot) const { return SlotAt(slots_[slot])->count; }
  /// The handle of the slot numbered `slot`.
  Handle handle(size_t slot) const { return slots_[slot]; }

  /// Calls `visit(file_name)` for each of the slot's files in upload order.
  template <typename Visit>
  void ForEachFile(size_t slot, Visit visit) const {
    ForEachFileIn(slot, 0, UINT64_MAX, visit);
  }
  /// The same for the files numbered `from` to before `to` (from 0),
  /// passing over the files before them.
  template <typename Visit>
  void ForEachFileIn(size_t slot, uint64_t from, uint64_t to,
                     Visit visit) const {
    FilePlace place = FirstPlace(slot);
    VisitFiles(slot, place, from, [](std::string_view) {});
    VisitFiles(slot, place, to, visit);
  }

  /// A place among a slot's files, to go on from: so that a listing made
  /// in pieces passes over each file once, not again for every piece.
  struct FilePlace {
    uint64_t index = 0;        // the number of the file there (from 0)
    const char* at = nullptr;  // its entry
    uint32_t block = 0;        // the block the entry is in (kNone: the slot)
  };
  /// The place of the slot's first file.
  FilePlace FirstPlace(size_t slot) const {
    const Slot& record = *SlotAt(slots_[slot]);
    return {0, Entries(record), kNone};
  }
  /// Calls `visit(file_name)` for the files from `place` to before the one
  /// numbered `to` (or the last), and moves `place` there.
  template <typename Visit>
  void VisitFiles(size_t slot, FilePlace& place, uint64_t to,
                  Visit visit) const {
    const Slot& record = *SlotAt(slots_[slot]);
    const char* end = place.block == kNone ? Entries(record) + record.used
                                           : At(place.block) + kBlockHead +
                                                 Load16(At(place.block) + 4);
    while (place.index < to) {
      if (place.at == end) {
        uint32_t next =
            place.block == kNone ? record.next : Load32(At(place.block));
        if (next == kNone) return;
        place.block = next;
        place.at = At(next) + kBlockHead;
        end = place.at + Load16(At(next) + 4);
        continue;
      }
      std::string_view file = NextEntry(place.at);
      ++place.index;
      visit(file);
    }
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // A slot record in the arena, 4-byte aligned, with the name's bytes right
  // after it (finding a name reaches the slot in the same fetch), then the
  // room for its first file entries.
  struct Slot {
    uint32_t count;
    uint32_t next;  // the first and the last block of later file entries
    uint32_t last;  // (kNone, kNone while they all fit in the record)
    uint16_t name_length;
    uint16_t room;  // bytes of file entries the record holds
    uint16_t used;  // of which in use
  };
  static_assert(sizeof(Slot) == 20);
  // The first of the file entries a slot's record holds.
  static const char* Entries(const Slot& record) {
    return reinterpret_cast<const char*>(&record) + sizeof(Slot) +
           record.name_length;
  }
  // A block: the next block's reference, the bytes of entries in use and
  // the room for them (two bytes each), then the entries (PutEntry's form).
  static constexpr size_t kBlockHead = 8;
  static constexpr uint32_t kLargestBlockRoom = 4088;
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
  /// The slot record the first place of `hash` in the index points to, if
  /// it holds that hash; kNone otherwise.
  uint32_t SlotHinted(uint32_t hash) const {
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
  Slot* SlotAt(uint32_t ref) const {
    return std::launder(reinterpret_cast<Slot*>(At(ref)));
  }
  std::string_view NameOf(uint32_t ref) const {
    return {At(ref) + sizeof(Slot), SlotAt(ref)->name_length};
  }
  uint32_t NewSlot(std::string_view name, size_t room);
  uint32_t NewBlock(uint32_t room);
  /// Appends `file`, whose EntryLength is `entry`.
  std::string_view AppendFile(Slot& slot, std::string_view file,
                              uint32_t entry);
  /// Bytes of entries the slot's last place (its record, or its last
  /// block) has room for still.
  uint32_t RoomLeft(const Slot& slot) const;
  /// Room in the slot's last place for `entry` more bytes, else a new block
  /// with room for `wanted` (at least `entry`); returns where they go.
  char* RoomFor(Slot& slot, uint32_t entry, size_t wanted);
  /// The slot record named `name`, added at the end when there is none,
  /// with `room` bytes for files.
  uint32_t FindOrAdd(std::string_view name, uint32_t hash, size_t room);
  void GrowIndex();
  std::vector<std::unique_ptr<char, ChunkFree>> chunks_;
  size_t used_ = 0;              // in the last chunk
  std::vector<uint32_t> slots_;  // slot records in first-seen order
  // Entries: the name's 32-bit hash above, its slot record + 1 below; 0 is
  // empty. Never more than three quarters full.
  std::vector<uint64_t, LargePageAllocator<uint64_t>> index_;
  uint32_t last_slot_ = kNone;  // the slot record of the last upload
  bool ahead_wanted_ = false;
  std::unique_ptr<ChunksAhead> ahead_;  // after the chunks: freed first
};

/// Stores scan.caller_name's upload of scan.upload_file_name, counts a new
/// uploader in totals.uploader_count, and shows the upload; returns its
/// slot.
UploaderTable::Handle RecordUpload(const ScanState& scan, Totals& totals,
                                   UploaderTable& table, ScanDisplay& display);

}  // namespace quillbox

#endif  // QUILLBOX_TALLY_UPLOADER_TABLE_H_
