#include "tally/uploader_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "run/errors.h"

namespace quillbox {
uint32_t UploaderTable::Allocate(size_t bytes) {
  bytes = (bytes + 3) & ~size_t{3};
  if (chunks_.empty() || used_ + bytes > kChunkBytes) {
    if (chunks_.size() + 1 >= (size_t{1} << 32) / kChunkRefs)
      throw RunError(ErrorNumber::kOutOfStringSpace);
    chunks_.emplace_back(new char[kChunkBytes]);
    used_ = 0;
  }
  size_t ref = (chunks_.size() - 1) * kChunkRefs + used_ / 4;
  used_ += bytes;
  return static_cast<uint32_t>(ref);
}

uint32_t UploaderTable::StoreText(std::string_view text) {
  if (text.size() > 0x7FFF) throw RunError(ErrorNumber::kOutOfStringSpace);
  uint32_t ref = Allocate(2 + text.size());
  char* at = At(ref);
  uint16_t length = static_cast<uint16_t>(text.size());
  std::memcpy(at, &length, 2);
  std::memcpy(at + 2, text.data(), text.size());
  return ref;
}

uint32_t UploaderTable::NewBlock(uint32_t room) {
  uint32_t block = Allocate(kBlockHead + room);
  Store32(At(block), kNone);
  Store32(At(block) + 4, 0);
  return block;
}

std::string_view UploaderTable::AppendFile(Slot& slot, std::string_view file) {
  if (file.size() > 0x7FFF) throw RunError(ErrorNumber::kOutOfStringSpace);
  uint32_t entry = static_cast<uint32_t>(file.size() + (file.size() < 0x80 ? 1 : 2));
  uint32_t used = slot.first == kNone ? 0 : Load32(At(slot.last) + 4);
  if (slot.first == kNone || used + entry > slot.room) {
    uint32_t room = slot.first == kNone
                        ? kFirstBlockRoom
                        : std::min<uint32_t>(2 * slot.room + kBlockHead, kLargestBlockRoom);
    room = std::max(room, entry);
    uint32_t block = NewBlock(room);
    if (slot.first == kNone)
      slot.first = block;
    else
      Store32(At(slot.last), block);
    slot.last = block;
    slot.room = room;
    used = 0;
  }
  char* at = At(slot.last) + kBlockHead + used;
  if (file.size() >= 0x80) *at++ = static_cast<char>(0x80 | file.size() >> 8);
  *at++ = static_cast<char>(file.size() & (file.size() >= 0x80 ? 0xFF : 0x7F));
  std::memcpy(at, file.data(), file.size());
  Store32(At(slot.last) + 4, used + entry);
  return {at, file.size()};
}

UploaderTable::Stored UploaderTable::Record(std::string_view name,
                                            std::string_view file) {
  uint32_t slot_index = last_slot_;
  if (slot_index == kNone || Text(slots_[slot_index].name) != name) {
    auto found = by_name_.find(name);
    if (found == by_name_.end()) {
      slot_index = static_cast<uint32_t>(slots_.size());
      uint32_t name_ref = StoreText(name);
      slots_.push_back(Slot{name_ref, kNone, kNone, 0, 0});
      by_name_.emplace(Text(name_ref), slot_index);
    } else {
      slot_index = found->second;
    }
    last_slot_ = slot_index;
  }
  Slot& slot = slots_[slot_index];
  std::string_view stored = AppendFile(slot, file);
  ++slot.count;
  return {Text(slot.name), slot.count, stored};
}

void RecordUpload(RunState& state, UploaderTable& table, ScanDisplay& display) {
  UploaderTable::Stored stored;
  try {
    stored = table.Record(state.caller_name, state.upload_file_name);
  } catch (const std::bad_alloc&) {
    throw RunError(ErrorNumber::kOutOfStringSpace);
  }
  state.uploader_count = table.size();
  display.ShowProgress(stored.name, stored.number, stored.file);
}

}  // namespace quillbox
