/*
 * Stores uploaders and their packed file names in an arena addressed by 32-bit references. Record
 * and Enter try the last uploader first, then probe the index through FindOrAdd, which makes a
 * record when the name is new. Files then go through RoomFor into the uploader's last place: its
 * own record until that cannot take an entry, after that the newest extent of its chain. Records
 * and extents alike come from Allocate, which opens chunks as needed. RecordUpload joins the table
 * to the run's totals and display.
 */
#include "tally/uploader_table.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "base/errors.h"
#include "base/limits.h"

namespace quillbox {
namespace {

constexpr std::string_view kTableFull =
    "no memory left for the names and file names";
// Chunks are made ready ahead only for a table this large (in chunks): a
// small one would hold more ready than it uses.
constexpr size_t kAheadFrom = 8;

}  // namespace

// Carves from the last chunk only: a request that does not fit opens a new chunk, and what was
// left of the old one stays unused. A request must fit in one chunk.
uint32_t UploaderTable::Allocate(size_t bytes, size_t align) {
  bytes = (bytes + 3) & ~size_t{3};
  used_ = (used_ + align - 1) & ~(align - 1);
  if (chunks_.empty() || used_ + bytes > kChunkBytes) {
    // At most 8191 chunks (2^32 / 524288 is 8192, less one), so no reference reaches kNone, and a
    // reference plus one still fits the low half of an index entry.
    if (chunks_.size() + 1 >= (uint64_t{1} << 32) / kChunkRefs)
      throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
    if (ahead_wanted_ && !ahead_ && chunks_.size() >= kAheadFrom) {
      try {
        ahead_ = std::make_unique<ChunksAhead>(kChunkBytes, 2);
      } catch (const std::system_error&) {  // no thread: on without
        // Cleared so that the start is not tried again at every later chunk.
        ahead_wanted_ = false;
      } catch (const std::bad_alloc&) {  // no memory for it: the same
        ahead_wanted_ = false;
      }
    }
    // Until emplace_back owns it the chunk is a bare pointer; with the place reserved,
    // emplace_back cannot throw and leak it.
    chunks_.reserve(chunks_.size() + 1);  // no chunk lost to a failure
    char* chunk = ahead_ ? ahead_->PopReady() : nullptr;
    if (chunk == nullptr)
      chunk = static_cast<char*>(AllocateLarge(kChunkBytes));
    chunks_.emplace_back(chunk);
    used_ = 0;
  }
  // In units of 4 bytes: offset 40 in the third chunk gives 2 * 524288 + 10 = 1048586.
  size_t ref = (chunks_.size() - 1) * kChunkRefs + used_ / 4;
  used_ += bytes;
  return static_cast<uint32_t>(ref);
}

// Turning it on only notes the wish; Allocate starts the maker when it next opens a chunk with at
// least kAheadFrom in use. Turning it off destroys the maker at once, while chunks already taken
// stay with the table.
void UploaderTable::MakeChunksAhead(bool on) {
  ahead_wanted_ = on;
  if (!on) ahead_.reset();
}

uint32_t UploaderTable::NewRecord(std::string_view name, size_t room) {
  if (name.size() > kMaxEntryLength)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  // Rounded up so that the next record stays aligned.
  room = std::clamp<size_t>(room, kLeastRoom, kLargestExtentRoom);
  // The padding is given to the files: a 5-byte name with room 16 makes 20 + 5 + 16 = 41, rounded
  // to 44, so the room becomes 19.
  room = ((sizeof(UploaderRecord) + name.size() + room + 3) & ~size_t{3}) -
         (sizeof(UploaderRecord) + name.size());
  uint32_t ref = Allocate(sizeof(UploaderRecord) + name.size() + room,
                          alignof(UploaderRecord));
  new (At(ref)) UploaderRecord{0,
                               kNone,
                               kNone,
                               static_cast<uint16_t>(name.size()),
                               static_cast<uint16_t>(room),
                               0};
  std::memcpy(At(ref) + sizeof(UploaderRecord), name.data(), name.size());
  return ref;
}

// The head holds the next extent at 0, the bytes used at 4 and the room at 6; VisitFiles and
// RoomFor read it by these offsets.
uint32_t UploaderTable::NewExtent(uint32_t room) {
  uint32_t extent = Allocate(kExtentHead + room);
  Store32(At(extent), kNone);
  Store16(At(extent) + 4, 0);
  Store16(At(extent) + 6, static_cast<uint16_t>(room));
  return extent;
}

void UploaderTable::FailEntryTooLong() {
  throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
}

uint32_t UploaderTable::RoomLeft(const UploaderRecord& uploader) const {
  if (uploader.last == kNone) return uploader.room - uploader.used;
  return Load16(At(uploader.last) + 6) - Load16(At(uploader.last) + 4);
}

// Counts the bytes as used before the caller writes them, so the caller must fill all `entry`
// bytes. Once an extent is added, space left in the earlier place is not returned to, which keeps
// the files in upload order.
char* UploaderTable::RoomFor(UploaderRecord& uploader, uint32_t entry,
                             size_t wanted) {
  if (entry > RoomLeft(uploader)) {
    // Room for what is wanted (the files an uploader brings back, often a
    // few) and, past the first extent, half again the last one's, so that a
    // busy uploader's extents grow; at most 4 KiB, at least the entry.
    size_t grown = 0;
    if (uploader.last != kNone) {
      size_t room = Load16(At(uploader.last) + 6);
      grown = room + room / 2;
    }
    // The cap comes before the minimum: a last room of 100 grows to 150, one of 4000 to 4088, but
    // an entry of 5000 still gets 5000.
    uint32_t extent =
        NewExtent(std::max(static_cast<uint32_t>(std::min<size_t>(
                               std::max(wanted, grown), kLargestExtentRoom)),
                           entry));
    // Linked only after NewExtent has succeeded, so a failed allocation leaves the chain as it
    // was.
    if (uploader.last == kNone)
      uploader.next = extent;
    else
      Store32(At(uploader.last), extent);
    uploader.last = extent;
  }
  if (uploader.last == kNone) {
    char* at = reinterpret_cast<char*>(&uploader) + sizeof(UploaderRecord) +
               uploader.name_length + uploader.used;
    uploader.used = static_cast<uint16_t>(uploader.used + entry);
    return at;
  }
  uint16_t used = Load16(At(uploader.last) + 4);
  Store16(At(uploader.last) + 4, static_cast<uint16_t>(used + entry));
  return At(uploader.last) + kExtentHead + used;
}

void UploaderTable::PackFile(std::string& packed, std::string_view file) {
  size_t at = packed.size();
  packed.resize(at + EntryLength(file));
  PutEntry(packed.data() + at, file);
}

std::string_view UploaderTable::AppendFile(UploaderRecord& uploader,
                                           std::string_view file,
                                           uint32_t entry) {
  // The text ends the entry, so counting back from its end skips a length of either one or two
  // bytes.
  char* end = PutEntry(RoomFor(uploader, entry, entry), file);
  return {end - file.size(), file.size()};
}

// `packed` must pass WholeEntries for `count`: neither is checked here, and NextEntry reads
// lengths without bounds.
void UploaderTable::AppendPacked(Handle handle, std::string_view packed,
                                 uint64_t count) {
  UploaderRecord& uploader = *RecordAt(handle);
  if (count > UINT32_MAX - uploader.count)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  // Whole entries, as many as the last place has room for at a time.
  while (!packed.empty()) {
    uint32_t left = RoomLeft(uploader);
    size_t take = 0;
    if (packed.size() <= left) {
      take = packed.size();
    } else {
      // With 10 bytes left and entries of 4, 4 and 4, this takes 8; the next round finds 2 left
      // and takes the third entry alone, for a new extent.
      for (;;) {
        const char* at = packed.data() + take;
        NextEntry(at);
        size_t entry = static_cast<size_t>(at - (packed.data() + take));
        if (take + entry > left) {
          // An extent of its own for an entry the last one cannot hold.
          if (take == 0) take = entry;
          break;
        }
        take += entry;
        if (take == packed.size()) break;
      }
    }
    char* room;
    try {
      room = RoomFor(uploader, static_cast<uint32_t>(take), packed.size());
    } catch (const std::bad_alloc&) {
      throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
    }
    std::memcpy(room, packed.data(), take);
    packed.remove_prefix(take);
  }
  uploader.count += static_cast<uint32_t>(count);
}

// Sizes stay powers of two, so that the mask can stand for a remainder. Entries are placed again
// by their stored hash without reading names, and the old index is kept until the new one is
// complete.
void UploaderTable::GrowIndex() {
  std::vector<uint64_t, LargePageAllocator<uint64_t>> grown(
      index_.empty() ? 64 : 2 * index_.size(), 0);
  size_t mask = grown.size() - 1;
  for (uint64_t entry : index_) {
    if (entry == 0) continue;
    size_t i = (entry >> 32) & mask;
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = entry;
  }
  index_.swap(grown);
}

uint32_t UploaderTable::FindOrAdd(std::string_view name, uint32_t hash,
                                  size_t room) {
  // With 64 places the 49th uploader makes it grow (4 * 49 > 3 * 64). The empty places this leaves
  // are what ends the probe below.
  if (4 * (uploaders_.size() + 1) > 3 * index_.size()) GrowIndex();
  size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t entry = index_[i];
    if (entry == 0) {
      if (uploaders_.size() >= kNone - 1)
        throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
      uint32_t uploader = NewRecord(name, room);
      uploaders_.push_back(uploader);
      // Written last, so that a failure in NewRecord or push_back leaves no entry behind. The + 1
      // keeps reference 0 with hash 0 from looking empty.
      index_[i] = uint64_t{hash} << 32 | (uint64_t{uploader} + 1);
      return uploader;
    }
    if (entry >> 32 == hash) {
      uint32_t uploader = static_cast<uint32_t>(entry) - 1;
      if (NameOf(uploader) == name) return uploader;
    }
  }
}

// `hash` must be HashOf(name), or one name could be filed twice; `room` matters only when the
// uploader is new.
UploaderTable::Handle UploaderTable::Enter(std::string_view name, uint32_t hash,
                                           size_t room) {
  try {
    if (last_uploader_ == kNone || NameOf(last_uploader_) != name)
      last_uploader_ = FindOrAdd(name, hash, room);
  } catch (const std::bad_alloc&) {
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  }
  return last_uploader_;
}

UploaderTable::Stored UploaderTable::Record(std::string_view name,
                                            std::string_view file) {
  // Measured first, so that a file name too long throws before an uploader is added for it.
  uint32_t entry = EntryLength(file);
  if (last_uploader_ == kNone || NameOf(last_uploader_) != name)
    last_uploader_ = FindOrAdd(name, HashOf(name), entry);
  UploaderRecord& uploader = *RecordAt(last_uploader_);
  if (uploader.count == UINT32_MAX)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  std::string_view stored = AppendFile(uploader, file, entry);
  ++uploader.count;
  return {NameOf(last_uploader_), uploader.count, stored, last_uploader_};
}

// Checks bounds before every read. Length bytes 81h 05h mean 1 * 256 + 5 = 261; a count of 0
// matches only empty input, and bytes left over fail.
bool UploaderTable::WholeEntries(std::string_view packed, uint64_t count) {
  size_t at = 0;
  for (uint64_t n = 0; n < count; ++n) {
    if (at >= packed.size()) return false;
    size_t length = static_cast<unsigned char>(packed[at++]);
    if (length >= 0x80) {
      if (at >= packed.size()) return false;
      length = (length & 0x7F) << 8 | static_cast<unsigned char>(packed[at++]);
    }
    if (length > kMaxEntryLength || packed.size() - at < length) return false;
    at += length;
  }
  return at == packed.size();
}

UploaderTable::Handle RecordUpload(const ScanState& scan, Totals& totals,
                                   UploaderTable& table, ScanDisplay& display) {
  UploaderTable::Stored stored;
  try {
    stored = table.Record(scan.caller_name, scan.upload_file_name);
  } catch (const std::bad_alloc&) {
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  }
  // Set from the table's size rather than incremented, so a known uploader leaves it unchanged;
  // when storing throws, neither totals nor display is touched.
  totals.uploader_count = table.size();
  display.ShowProgress(stored.name, stored.number, stored.file);
  return stored.uploader;
}

}  // namespace quillbox
