/*
 * Tests that a saved state survives encoding and decoding, that damaged or inconsistent bytes give
 * none, and that its uploads can be put back into a table. The tests start from FullState, which
 * fills a state by hand but takes its uploads from a real table through KeepUploads. They then
 * encode and decode it, restore it, or spoil one thing in it first.
 */
#include "state/saved_state.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

// A state with something in every part, its uploads from a real table.
SavedState FullState() {
  SavedState state;
  state.command = "logs: callers.log\n";
  LogMark first;
  first.name = "callers.log.1.gz";
  first.compressed = true;
  first.device = 2049;
  first.inode = 77;
  first.file_size = 1234;
  // A negative time shows that the sign survives being written as an unsigned number.
  first.mtime_ns = -5;
  first.read = 9000;
  first.whole = true;
  // The first byte of one digest and the last byte of the other, so that a digest cut short or
  // read from the wrong place shows.
  first.head[0] = 1;
  first.tail[31] = 2;
  first.trailing_garbage = true;
  LogMark last = first;
  last.name = "callers.log";
  last.compressed = false;
  last.whole = false;
  last.lf_only = true;
  state.logs = {first, last};
  state.scan.current_field = "This callers log was started 01-02-99 ...";
  state.scan.flags = {true, true};
  state.scan.from_stamp = "01-02-99 04:05:06";
  state.scan.caller_name = "JOHN DOE ";
  state.scan.days.carried = 10592;
  state.scan.days.last_time = 86399;
  state.scan.days.header = "*** CALLER # 5 on Node 1 ***";
  // Node 0 is present here, and must not come back as an absent one.
  state.scan.days.call_node = 0;
  state.scan.log_index = 1;
  state.line = 42;
  state.warnings = {"quillbox: a warning"};

  UploaderTable table;
  UploadNotes notes;
  notes.log_starts = {0};
  const std::string long_file(200, 'x');  // a file of two length bytes
  for (auto [name, file] :
       {std::pair<std::string_view, std::string_view>{"ANN", "A.ZIP"},
        {"BOB", "B.ZIP"},
        {"ANN", long_file}}) {
    UploaderTable::Stored stored = table.Record(name, file);
    notes.notes.emplace_back(stored.uploader,
                             UploadFacts{10592, ClockTime{3600, true}, 3, 7});
  }
  // The starts are now 0 and 2: of the four notes, the first two belong to the first log, and
  // ANN's long file and the upload below to the second.
  notes.log_starts.push_back(2);
  // The emptiest upload there can be: no name, no file name and no facts. It makes a third
  // uploader, numbered 2, and a fourth file.
  notes.notes.emplace_back(table.Record("", "").uploader, UploadFacts{});
  state.totals.file_count = 4;
  state.totals.uploader_count = table.size();
  state.totals.undated_left_out = {0, 3};
  KeepUploads(table, notes, state);
  return state;
}

std::string Describe(const SavedState& s) {
  // Every part the comparison below must see, but for the uploads.
  std::string text = s.command + "|" + std::to_string(s.logs.size());
  for (const LogMark& log : s.logs)
    text += "|" + log.name + std::to_string(log.read) +
            std::to_string(log.whole) + std::to_string(log.lf_only);
  // An absent number is shown as one this state does not hold: -1, or 9 for the node, where 0
  // would hide a lost value.
  text += "|" + s.scan.current_field + s.scan.from_stamp +
          s.scan.through_stamp + s.scan.caller_name + s.scan.days.header +
          std::to_string(s.scan.flags.awaiting_caller_line) +
          std::to_string(s.scan.days.carried.value_or(-1)) +
          std::to_string(s.scan.days.last_time.value_or(-1)) +
          std::to_string(s.scan.days.call_node.value_or(9)) +
          std::to_string(s.scan.log_index) + std::to_string(s.line) +
          std::to_string(s.totals.file_count) +
          std::to_string(s.totals.undated_left_out.size());
  for (const std::string& w : s.warnings) text += "|" + w;
  return text;
}

TEST(SavedStateTest, ComesBackAsItWasSaved) {
  const SavedState state = FullState();
  std::optional<SavedState> back = DecodeState(EncodeState(state));
  // An ASSERT, since the lines below look into the state and there must be one.
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(Describe(*back), Describe(state));
  EXPECT_EQ(back->logs, state.logs);
  EXPECT_EQ(back->uploaders, state.uploaders);
  EXPECT_EQ(back->notes, state.notes);
  EXPECT_EQ(back->log_starts, state.log_starts);
}

TEST(SavedStateTest, AnyChangedByteOrCutIsNoState) {
  const std::string bytes = EncodeState(FullState());
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    // Flipping one bit makes the byte differ whatever it was. The loop reaches the heading, the
    // parts and the check itself, and the cuts run from nothing at all to one byte short.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(DecodeState(changed).has_value()) << "byte " << at;
    EXPECT_FALSE(DecodeState(std::string_view(bytes).substr(0, at)))
        << "cut at " << at;
  }
  // With a byte more, the last 8 bytes are no longer the check that was written, and the body
  // before them is one byte longer.
  EXPECT_FALSE(DecodeState(bytes + "x").has_value());
}

TEST(SavedStateTest, UploadsComeBackIntoATableAsTheScanLeftThem) {
  const SavedState state = FullState();
  UploaderTable table;
  UploadNotes notes;
  RestoreUploads(state, table, notes);
  SavedState again;
  // Saving the restored table again lets the two states be compared, with no need to look inside
  // the table.
  KeepUploads(table, notes, again);
  EXPECT_EQ(again.uploaders, state.uploaders);
  EXPECT_EQ(again.notes, state.notes);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.name(0), "ANN");
  EXPECT_EQ(table.count(0), 2u);
  // The table goes on as the scan's would: a known name is found again.
  EXPECT_EQ(table.Record("BOB", "C.ZIP").number, 2u);
  EXPECT_EQ(table.size(), 3u);
}

// A state whose hash is right but whose uploads do not hang together is
// no state: what it says is never trusted into the table.
TEST(SavedStateTest, UploadsThatDoNotHangTogetherAreNoState) {
  struct Case {
    const char* what;
    void (*spoil)(SavedState&);
  };
  // The full state has 3 uploaders, 4 files and 4 notes, and each case breaks one agreement among
  // them: uploader 3 is one past the last, and a file count of 2 is below the 4 in the table.
  const Case cases[] = {
      {"a note of no uploader", [](SavedState& s) { s.notes[0].uploader = 3; }},
      {"uploaders not counted",
       [](SavedState& s) { s.totals.uploader_count = 2; }},
      {"more files than uploads",
       [](SavedState& s) { s.totals.file_count = 2; }},
      {"notes of fewer uploads", [](SavedState& s) { s.notes.pop_back(); }},
      {"log starts out of order",
       [](SavedState& s) {
         // Both starts lie within the four notes, so only their order can fail.
         s.log_starts = {2, 1};
       }},
      {"no log", [](SavedState& s) { s.logs.clear(); }},
      {"a file cut short",
       [](SavedState& s) { s.uploaders[0].packed.pop_back(); }},
      {"a file more than counted",
       [](SavedState& s) { s.uploaders[0].packed += "\x01x"; }},
      {"a file's length past the end",
       [](SavedState& s) {
         // A length of 500h, and five bytes after it.
         s.uploaders[1].packed = std::string{'\x85', '\x00'} + "B.ZIP";
       }},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, so that one fault does not hide the next.
    SavedState state = FullState();
    c.spoil(state);
    EXPECT_FALSE(DecodeState(EncodeState(state)).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace quillbox
