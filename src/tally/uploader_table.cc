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

uint32_t UploaderTable::Allocate(size_t bytes, size_t align) {
  bytes = (bytes + 3) & ~size_t{3};
  used_ = (used_ + align - 1) & ~(align - 1);
  if (chunks_.empty() || used_ + bytes > kChunkBytes) {
    if (chunks_.size() + 1 >= (uint64_t{1} << 32) / kChunkRefs)
      throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
    if (ahead_wanted_ && !ahead_ && chunks_.size() >= kAheadFrom) {
      try {
        ahead_ = std::make_unique<ChunksAhead>(kChunkBytes, 2);
      } catch (const std::system_error&) {  // no thread: on without
        ahead_wanted_ = false;
      } catch (const std::bad_alloc&) {  // no memory for it: the same
        ahead_wanted_ = false;
      }
    }
    chunks_.reserve(chunks_.size() + 1);  // no chunk lost to a failure
    char* chunk = ahead_ ? ahead_->PopReady() : nullptr;
    if (chunk == nullptr)
      chunk = static_cast<char*>(AllocateLarge(kChunkBytes));
    chunks_.emplace_back(chunk);
    used_ = 0;
  }
  size_t ref = (chunks_.size() - 1) * kChunkRefs + used_ / 4;
  used_ += bytes;
  return static_cast<uint32_t>(ref);
}

void UploaderTable::MakeChunksAhead(bool on) {
  ahead_wanted_ = on;
  if (!on) ahead_.reset();
}

uint32_t UploaderTable::NewSlot(std::string_view name, size_t room) {
  if (name.size() > kMaxEntryLength)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  // Rounded up so that the next record stays aligned.
  room = std::clamp<size_t>(room, kLeastRoom, kLargestBlockRoom);
  room = ((sizeof(Slot) + name.size() + room + 3) & ~size_t{3}) -
         (sizeof(Slot) + name.size());
  uint32_t ref = Allocate(sizeof(Slot) + name.size() + room, alignof(Slot));
  new (At(ref)) Slot{0,
                     kNone,
                     kNone,
                     static_cast<uint16_t>(name.size()),
                     static_cast<uint16_t>(room),
                     0};
  std::memcpy(At(ref) + sizeof(Slot), name.data(), name.size());
  return ref;
}

uint32_t UploaderTable::NewBlock(uint32_t room) {
  uint32_t block = Allocate(kBlockHead + room);
  Store32(At(block), kNone);
  Store16(At(block) + 4, 0);
  Store16(At(block) + 6, static_cast<uint16_t>(room));
  return block;
}

uint32_t UploaderTable::EntryLength(std::string_view file) {
  if (file.size() > kMaxEntryLength)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  return static_cast<uint32_t>(file.size() + (file.size() < 0x80 ? 1 : 2));
}

uint32_t UploaderTable::RoomLeft(const Slot& slot) const {
  if (slot.last == kNone) return slot.room - slot.used;
  return Load16(At(slot.last) + 6) - Load16(At(slot.last) + 4);
}

char* UploaderTable::RoomFor(Slot& slot, uint32_t entry, size_t wanted) {
  if (entry > RoomLeft(slot)) {
    // Room for what is wanted (the files an uploader brings back, often a
    // few) and, past the first block, half again the last one's, so that a
    // busy uploader's blocks grow; at most 4 KiB, at least the entry.
    size_t grown = 0;
    if (slot.last != kNone) {
      size_t room = Load16(At(slot.last) + 6);
      grown = room + room / 2;
    }
    uint32_t block =
        NewBlock(std::max(static_cast<uint32_t>(std::min<size_t>(
                              std::max(wanted, grown), kLargestBlockRoom)),
                          entry));
    if (slot.last == kNone)
      slot.next = block;
    else
      Store32(At(slot.last), block);
    slot.last = block;
  }
  if (slot.last == kNone) {
    char* at = reinterpret_cast<char*>(&slot) + sizeof(Slot) +
               slot.name_length + slot.used;
    slot.used = static_cast<uint16_t>(slot.used + entry);
    return at;
  }
  uint16_t used = Load16(At(slot.last) + 4);
  Store16(At(slot.last) + 4, static_cast<uint16_t>(used + entry));
  return At(slot.last) + kBlockHead + used;
}

char* UploaderTable::PutEntry(char* to, std::string_view file) {
  if (file.size() >= 0x80) *to++ = static_cast<char>(0x80 | file.size() >> 8);
  *to++ = static_cast<char>(file.size() & (file.size() >= 0x80 ? 0xFF : 0x7F));
  std::memcpy(to, file.data(), file.size());
  return to + file.size();
}

void UploaderTable::PackFile(std::string& packed, std::string_view file) {
  size_t at = packed.size();
  packed.resize(at + EntryLength(file));
  PutEntry(packed.data() + at, file);
}

std::string_view UploaderTable::AppendFile(Slot& slot, std::string_view file,
                                           uint32_t entry) {
  char* end = PutEntry(RoomFor(slot, entry, entry), file);
  return {end - file.size(), file.size()};
}

void UploaderTable::AppendPacked(Handle handle, std::string_view packed,
                                 uint64_t count) {
  Slot& slot = *SlotAt(handle);
  if (count > UINT32_MAX - slot.count)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  // Whole entries, as many as the last place has room for at a time.
  while (!packed.empty()) {
    uint32_t left = RoomLeft(slot);
    size_t take = 0;
    if (packed.size() <= left) {
      take = packed.size();
    } else {
      for (;;) {
        const char* at = packed.data() + take;
        NextEntry(at);
        size_t entry = static_cast<size_t>(at - (packed.data() + take));
        if (take + entry > left) {
          // A block of its own for an entry the last one cannot hold.
          if (take == 0) take = entry;
          break;
        }
        take += entry;
        if (take == packed.size()) break;
      }
    }
    char* room;
    try {
      room = RoomFor(slot, static_cast<uint32_t>(take), packed.size());
    } catch (const std::bad_alloc&) {
      throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
    }
    std::memcpy(room, packed.data(), take);
    packed.remove_prefix(take);
  }
  slot.count += static_cast<uint32_t>(count);
}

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
  if (4 * (slots_.size() + 1) > 3 * index_.size()) GrowIndex();
  size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t entry = index_[i];
    if (entry == 0) {
      if (slots_.size() >= kNone - 1)
        throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
      uint32_t slot = NewSlot(name, room);
      slots_.push_back(slot);
      index_[i] = uint64_t{hash} << 32 | (uint64_t{slot} + 1);
      return slot;
    }
    if (entry >> 32 == hash) {
      uint32_t slot = static_cast<uint32_t>(entry) - 1;
      if (NameOf(slot) == name) return slot;
    }
  }
}

UploaderTable::Handle UploaderTable::Enter(std::string_view name, uint32_t hash,
                                           size_t room) {
  try {
    if (last_slot_ == kNone || NameOf(last_slot_) != name)
      last_slot_ = FindOrAdd(name, hash, room);
  } catch (const std::bad_alloc&) {
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  }
  return last_slot_;
}

UploaderTable::Stored UploaderTable::Record(std::string_view name,
                                            std::string_view file) {
  uint32_t entry = EntryLength(file);
  if (last_slot_ == kNone || NameOf(last_slot_) != name)
    last_slot_ = FindOrAdd(name, HashOf(name), entry);
  Slot& slot = *SlotAt(last_slot_);
  if (slot.count == UINT32_MAX)
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  std::string_view stored = AppendFile(slot, file, entry);
  ++slot.count;
  return {NameOf(last_slot_), slot.count, stored, last_slot_};
}

UploaderTable::Handle RecordUpload(const ScanState& scan, Totals& totals,
                                   UploaderTable& table, ScanDisplay& display) {
  UploaderTable::Stored stored;
  try {
    stored = table.Record(scan.caller_name, scan.upload_file_name);
  } catch (const std::bad_alloc&) {
    throw RunError(ErrorNumber::kOutOfStringSpace, kTableFull);
  }
  totals.uploader_count = table.size();
  display.ShowProgress(stored.name, stored.number, stored.file);
  return stored.slot;
}

}  // namespace quillbox
