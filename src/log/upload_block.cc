#include "log/upload_block.h"

#include <algorithm>

#include "base/errors.h"
#include "base/limits.h"
#include "log/field_reader.h"
#include "log/line_rules.h"
#include "log/scan_loop.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

// The block-local ids of the caller names met in a block: an open-addressed
// index of ids into the block's text, kept in the block from use to use (a
// thread_local would make a thread's first block need memory that glibc
// aborts without).
class CallerIds {
 public:
  /// Empties `index` and indexes through it.
  explicit CallerIds(std::vector<uint32_t>& index) : index_(index) {
    std::fill(index_.begin(), index_.end(), 0);
  }
  /// The id of `name` in `block`, a new one when it has none.
  uint32_t Of(std::string_view name, UploadBlock& block) {
    if (2 * (used_ + 1) > index_.size()) Grow(block);
    size_t mask = index_.size() - 1;
    uint32_t hash = UploaderTable::HashOf(name);  // the table's, kept
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t id = index_[i];
      if (id == 0) {
        id = static_cast<uint32_t>(block.callers.size());
        UploadBlock::Caller caller;
        caller.name = static_cast<uint32_t>(block.text.size());
        caller.name_length = static_cast<uint32_t>(name.size());
        caller.hash = hash;
        block.text.append(name);
        block.callers.push_back(caller);
        index_[i] = id;
        ++used_;
        return id;
      }
      if (block.callers[id].hash == hash && block.NameOf(id) == name) return id;
    }
  }

 private:
  void Grow(const UploadBlock& block) {
    std::vector<uint32_t> grown(index_.empty() ? 64 : 2 * index_.size(), 0);
    size_t mask = grown.size() - 1;
    for (uint32_t id : index_) {
      if (id == 0) continue;
      size_t i = block.callers[id].hash & mask;
      while (grown[i] != 0) i = (i + 1) & mask;
      grown[i] = id;
    }
    index_.swap(grown);
  }
  std::vector<uint32_t>& index_;
  size_t used_ = 0;
};

// Packs each id's files together, id after id, as the table keeps them.
void PackFiles(UploadBlock& block) {
  std::string& packed = block.packed;
  packed.clear();
  std::vector<UploadBlock::Caller>& callers = block.callers;
  for (UploadBlock::Caller& caller : callers) caller.packed_length = 0;
  for (const UploadBlock::Upload& upload : block.uploads)
    callers[upload.caller].packed_length +=
        UploaderTable::EntryLength(block.FileOf(upload));
  uint32_t at = 0;
  for (UploadBlock::Caller& caller : callers) {
    caller.packed = at;
    at += caller.packed_length;
    caller.packed_length = 0;
  }
  packed.resize(at);
  for (const UploadBlock::Upload& upload : block.uploads) {
    UploadBlock::Caller& caller = callers[upload.caller];
    char* to = packed.data() + caller.packed + caller.packed_length;
    caller.packed_length += static_cast<uint32_t>(
        UploaderTable::PutEntry(to, block.FileOf(upload)) - to);
  }
}

}  // namespace

void UploadBlock::Clear() {
  start.reset();
  uploads.clear();
  callers.assign(1, Caller{});
  order.clear();
  text.clear();
  packed.clear();
  last_caller.reset();
  through.reset();
  exit = error_offset = 0;
  awaiting = ended = false;
  error = nullptr;
  taken = BlockFacts::kNone;
  facts.clear();
  steps.clear();
  header.clear();
  exit_line = 1;
  carried_name.clear();
  first_number.clear();
  uploader.clear();
  lines.clear();
}

namespace {

// The start FindBlockStart tells in `window`, the log's bytes from `from`
// (`full`: more bytes may follow them).
std::optional<uint64_t> StartIn(std::string_view window, bool full,
                                uint64_t from, uint64_t to) {
  size_t line = std::string_view::npos;  // the start of a line known whole
  for (size_t at = window.find('\r'); at != std::string_view::npos;
       at = window.find('\r', at + 1)) {
    // A CR as a full window's last byte: whether an LF follows is unknown.
    if (at + 1 == window.size() && full) break;
    size_t after =
        at + 1 < window.size() && window[at + 1] == '\n' ? at + 2 : at + 1;
    if (from + after >= to) break;
    // The line before the start is known whole and holds no header, so
    // that a caller line is never a block's first field.
    if (line != std::string_view::npos &&
        !HoldsCallerHeader(window.substr(line, at - line)))
      return from + after;
    line = after;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> FindBlockStart(BlockSource& log, uint64_t from,
                                       uint64_t to) {
  if (from == 0) return 0;
  // Up to one byte past the range: whether an LF follows a CR at its end.
  const size_t wanted = std::min<uint64_t>(kStartWindow, to - from + 1);
  // A start is mostly within a block's first lines: those are looked at
  // first, and the whole window only where they hold none (what a window
  // tells of a start is the same in any longer one).
  char first[4096];
  const size_t few = std::min(wanted, sizeof first);
  size_t got = ReadFully(log, first, few, from);
  std::optional<uint64_t> start =
      StartIn(std::string_view(first, got), got == few, from, to);
  if (start || got < few || few == wanted) return start;
  std::string window(wanted, '\0');
  got = ReadFully(log, window.data(), window.size(), from);
  window.resize(got);
  return StartIn(window, got == wanted, from, to);
}

namespace {

using Facts = UploadBlock::Facts;
using DayStep = UploadBlock::DayStep;

// The visitor of a reader's block: each upload cut into its caller's
// block-local id and its file, kept in the block; with facts, each upload's
// time and line, and the facts of the lines that move the days, for the
// merge to reckon the days by in log order.
class BlockVisitor {
 public:
  BlockVisitor(UploadBlock& block, CallerIds& ids, FieldReader& reader)
      : block_(block), ids_(ids), reader_(reader) {}
  void Caller(std::string_view name, std::string_view line) {
    caller_ = ids_.Of(name, block_);
    block_.last_caller = caller_;
    if (!block_.with_facts()) return;
    Step(DayStep::kCall, CallFacts(line, name, block_.header));
    block_.header.clear();
  }
  void Upload(std::string_view file, std::string_view line) {
    if (block_.with_facts()) NoteFacts(file, line);
    UploadBlock::Caller& who = block_.callers[caller_];
    if (who.count == 0) {
      who.first = static_cast<uint32_t>(block_.uploads.size());
      who.first_at = reader_.field_start();
      block_.order.push_back(caller_);
    }
    block_.uploads.push_back({caller_, who.count++,
                              static_cast<uint32_t>(block_.text.size()),
                              static_cast<uint32_t>(file.size())});
    block_.text.append(file);
  }
  void Header(std::string_view line) {
    if (block_.with_facts()) block_.header.assign(line);
  }
  void Through(std::string_view stamp, std::string_view line) {
    block_.through = std::string(stamp);
    if (block_.with_facts())
      Step(DayStep::kStamp, StampFacts(line, kEndedMarker));
  }
  // A block is read with the start stamp known: no node line is looked at.
  void From(std::string_view) {}

 private:
  void Step(DayStep::Kind kind, const LineFacts& facts) {
    block_.steps.push_back(
        {kind, static_cast<uint32_t>(block_.uploads.size()), facts});
  }
  void NoteFacts(std::string_view file, std::string_view line) {
    Facts facts;
    facts.time = PackedTime(UploadTime(line, file));
    facts.at = reader_.field_start();
    if (block_.taken == BlockFacts::kDaysAndLines)
      facts.line = static_cast<uint32_t>(reader_.LineOfFieldStart());
    block_.facts.push_back(facts);
  }
  UploadBlock& block_;
  CallerIds& ids_;
  FieldReader& reader_;
  uint32_t caller_ = 0;  // the carried one until a caller line
};

}  // namespace

void ReadUploads(BlockSource& log, uint64_t begin, uint64_t limit,
                 size_t read_size, UploadBlock& block, BlockFacts facts) {
  block.Clear();
  block.start = FindBlockStart(log, begin, limit);
  if (!block.start) return;
  CallerIds ids(block.caller_index);
  OffsetSource source(log, *block.start);
  FieldReader reader(source, read_size, *block.start);
  block.taken = facts;
  if (facts == BlockFacts::kDaysAndLines) reader.CountLines();
  // As the true reading stands at a line's start once the start stamp is
  // known and no caller line is awaited.
  ScanFlags flags{kBlockAwaitsCallerLine, kBlockKnowsStartStamp};
  BlockVisitor visitor(block, ids, reader);
  try {
    block.ended = !ScanFields(reader, limit, flags, visitor);
  } catch (const RunError&) {
    // What the log's bytes give (or a read error): met in its turn, after
    // the uploads before it. Anything else is the reader's own failure.
    block.error = std::current_exception();
    block.error_offset = reader.field_start();
  }
  block.exit = reader.offset();
  if (facts == BlockFacts::kDaysAndLines)
    block.exit_line = static_cast<uint64_t>(reader.LineOfOffset());
  block.awaiting = flags.awaiting_caller_line;
  PackFiles(block);
}

void ReplayDays(const UploadBlock& block, CallDays& days, uint64_t first_line,
                std::vector<std::optional<int64_t>>& day_of,
                std::vector<UploadFacts>* told) {
  DayReckoner reckoner(days);
  const size_t uploads = block.facts.size();
  day_of.resize(uploads);
  if (told) told->resize(uploads);
  // The steps in turn, and between two of them the uploads they reach.
  size_t i = 0;
  for (size_t step = 0; step <= block.steps.size(); ++step) {
    size_t to =
        step < block.steps.size()
            ? std::min<size_t>(block.steps[step].uploads_before, uploads)
            : uploads;
    for (; i < to; ++i) {
      std::optional<ClockTime> time = block.facts[i].time.get();
      day_of[i] = UploadDay(days, time);
      if (told)
        (*told)[i] = {day_of[i], time, days.call_node,
                      first_line + block.facts[i].line - 1};
    }
    if (step == block.steps.size()) break;
    const DayStep& next = block.steps[step];
    if (next.kind == DayStep::kCall)
      reckoner.Call(next.facts);
    else
      reckoner.Stamp(next.facts);
  }
  // A caller header at the exit awaits its caller line there.
  if (block.awaiting) days.header.assign(block.header);
}

uint64_t KeepInWindow(UploadBlock& block,
                      std::vector<std::optional<int64_t>>& day_of,
                      std::vector<UploadFacts>* told,
                      const RunSettings& settings) {
  uint64_t undated = 0;
  size_t kept = 0;
  for (size_t i = 0; i < block.uploads.size(); ++i) {
    const std::optional<int64_t>& day = day_of[i];
    if (!day) ++undated;
    if (!day || !settings.InWindow(*day)) continue;
    if (kept != i) {
      block.uploads[kept] = block.uploads[i];
      block.facts[kept] = block.facts[i];
      if (told) (*told)[kept] = (*told)[i];
    }
    ++kept;
  }
  if (kept == block.uploads.size()) return undated;
  block.uploads.resize(kept);
  block.facts.resize(kept);
  day_of.resize(kept);
  if (told) told->resize(kept);
  // The callers' counts, ranks and files as those of the uploads kept.
  block.order.clear();
  for (UploadBlock::Caller& caller : block.callers) caller.count = 0;
  for (size_t i = 0; i < kept; ++i) {
    UploadBlock::Upload& upload = block.uploads[i];
    UploadBlock::Caller& who = block.callers[upload.caller];
    if (who.count == 0) {
      who.first = static_cast<uint32_t>(i);
      who.first_at = block.facts[i].at;
      block.order.push_back(upload.caller);
    }
    upload.rank = who.count++;
  }
  PackFiles(block);
  return undated;
}

void NumberUploads(ScanParts state, UploaderTable& table, UploadBlock& block) {
  try {
    block.carried_name = state.scan.caller_name;
    block.first_number.assign(block.callers.size(), 0);
    block.uploader.assign(block.callers.size(), 0);
  } catch (...) {
    // Nothing numbered: none of the block's uploads is to be shown.
    block.uploads.clear();
    block.error = nullptr;
    throw;
  }
  block.callers[0].hash = UploaderTable::HashOf(block.carried_name);
  // Where callers are many, each lookup would wait for memory: the index
  // places of the callers far ahead are fetched, the uploaders of those nearer
  // found in them, and of the nearest the blocks their files go on in.
  constexpr size_t kPlaceAhead = 24, kRecordAhead = 12, kFilesAhead = 4;
  const std::vector<uint32_t>& order = block.order;
  auto hash = [&](size_t i) { return block.callers[order[i]].hash; };
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + kPlaceAhead < order.size())
      table.PrefetchPlace(hash(i + kPlaceAhead));
    if (i + kRecordAhead < order.size())
      table.PrefetchRecord(hash(i + kRecordAhead));
    if (i + kFilesAhead < order.size())
      table.PrefetchFiles(hash(i + kFilesAhead));
    uint32_t id = order[i];
    const UploadBlock::Caller& caller = block.callers[id];
    size_t uploaders = table.size();
    try {
      // A new uploader's record has room for the files of this block.
      UploaderTable::Handle uploader =
          table.Enter(block.NameOf(id), caller.hash, caller.packed_length);
      block.first_number[id] = table.CountOf(uploader) + 1;
      block.uploader[id] = uploader;
      table.AppendPacked(uploader,
                         std::string_view(block.packed)
                             .substr(caller.packed, caller.packed_length),
                         caller.count);
    } catch (...) {
      // The uploads from this caller's first on are not shown; the counts
      // are the scanner's when that upload fails (counted, its uploader
      // not); a full table is told at that upload's line.
      block.uploads.resize(caller.first);
      state.totals.file_count += block.uploads.size() + 1;
      state.totals.uploader_count = uploaders;
      block.error = nullptr;
      try {
        throw;
      } catch (RunError& error) {
        error.set_offset(static_cast<int64_t>(caller.first_at));
        throw;
      }
    }
  }
  state.totals.file_count += block.uploads.size();
  state.totals.uploader_count = table.size();
  if (block.last_caller)
    state.scan.caller_name = block.NameOf(*block.last_caller);
  if (block.through) state.scan.through_stamp = *block.through;
  state.scan.flags.awaiting_caller_line = block.awaiting;
}

void FormatUploads(const ProgressFormat& format, UploadBlock& block) {
  block.lines.clear();
  for (const UploadBlock::Upload& upload : block.uploads)
    format.AppendLine(block.lines, block.NameOf(upload.caller),
                      block.first_number[upload.caller] + upload.rank,
                      block.FileOf(upload));
}

void ShowUploads(ScanDisplay& display, const UploadBlock& block,
                 std::vector<ProgressItem>& items) {
  items.clear();
  for (const UploadBlock::Upload& upload : block.uploads)
    items.push_back({block.NameOf(upload.caller),
                     block.first_number[upload.caller] + upload.rank,
                     block.FileOf(upload)});
  display.ShowProgressBatch(items);
}

}  // namespace quillbox
