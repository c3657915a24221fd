#include "tally/uploader_table.h"

#include <cstring>
#include <new>

#include "run/errors.h"

namespace quillbox {
namespace {}  // namespace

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

// `extra_before` reserves
// 4-byte words in front of it (the link of a file record).
uint32_t UploaderTable::StoreText(std::string_view text, size_t extra_before) {
  if (text.size() > 0xFFFF) throw RunError(ErrorNumber::kOutOfStringSpace);
  uint32_t ref = Allocate(extra_before * 4 + 2 + text.size());
  char* at = At(ref + static_cast<uint32_t>(extra_before));
  uint16_t length = static_cast<uint16_t>(text.size());
  std::memcpy(at, &length, 2);
  std::memcpy(at + 2, text.data(), text.size());
  return ref;
}

UploaderTable::Stored UploaderTable::Record(std::string_view name,
                                            std::string_view file) {
  uint32_t record = StoreText(file, 1);
  std::memcpy(At(record), &kNone, 4);

  auto found = by_name_.find(name);
  uint32_t slot_index;
  if (found == by_name_.end()) {
    slot_index = static_cast<uint32_t>(slots_.size());
    uint32_t name_ref = StoreText(name, 0);
    slots_.push_back(Slot{name_ref, record, record, 0});
    by_name_.emplace(Text(name_ref), slot_index);
  } else {
    slot_index = found->second;
    Slot& slot = slots_[slot_index];
    std::memcpy(At(slot.last), &record, 4);
    slot.last = record;
  }
  Slot& slot = slots_[slot_index];
  ++slot.count;
  return {Text(slot.name), slot.count, Text(record + 1)};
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
