/*
 * Fills uploader tables with small and large mixes of names and file names, then reads them back
 * and compares them with plain vectors, or with a second table filled another way. Uploaders are
 * read back by number, counted from 0 in the order their names first came, so the first name a
 * loop records decides who is uploader 0. Several loops pick file lengths on both sides of 128
 * bytes, where an entry's length starts to take a second byte.
 */
#include "tally/uploader_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillbox {
namespace {

// Copies the names into strings, so that a list can be compared with expected names or with
// another table's list.
std::vector<std::string> Files(const UploaderTable& table, size_t uploader) {
  std::vector<std::string> files;
  table.ForEachFile(uploader,
                    [&](std::string_view f) { files.emplace_back(f); });
  return files;
}

TEST(UploaderTableTest, SlotsInFirstSeenOrderFilesInUploadOrder) {
  UploaderTable table;
  EXPECT_EQ(table.Record("Ann ", "A1").number, 1u);
  EXPECT_EQ(table.Record("Bob ", "B1").number, 1u);
  // Bob's upload in between leaves Ann's numbering alone: hers goes on with 2, then 3.
  EXPECT_EQ(table.Record("Ann ", "A2").number, 2u);
  EXPECT_EQ(table.Record("Ann ", "A1").number, 3u);  // listed again
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.name(0), "Ann ");
  EXPECT_EQ(table.count(0), 3u);
  EXPECT_EQ(Files(table, 0), (std::vector<std::string>{"A1", "A2", "A1"}));
  EXPECT_EQ(Files(table, 1), (std::vector<std::string>{"B1"}));
}

TEST(UploaderTableTest, FilesInAPartOfASlotAreThoseOfTheWhole) {
  // Files enough for the record's room and many extents after it.
  UploaderTable table;
  // i = 0 goes to Bob, so he is uploader 0 and gets every third file, 1000 in all. Ranges below
  // that reach beyond 1000 test the end of his list.
  for (int i = 0; i < 3000; ++i)
    table.Record(i % 3 ? "Ann " : "Bob ", "FILE" + std::to_string(i) + ".ZIP");
  std::vector<std::string> all = Files(table, 0);
  for (auto [from, to] : {std::pair<uint64_t, uint64_t>{0, 1},
                          {0, 2000},
                          {1, 3},
                          {700, 1999},
                          {1999, 2000},
                          {1500, 9999},
                          {5, 5},
                          {2000, 2100}}) {
    std::vector<std::string> part;
    table.ForEachFileIn(0, from, to,
                        [&](std::string_view f) { part.emplace_back(f); });
    // Both bounds are cut to the 1000 files there are, else the iterators would run past the
    // vector. 700 to 1999 expects files 700 to 999; 1999 to 2000 becomes 1000 to 1000, an empty
    // list.
    uint64_t end = std::min<uint64_t>(to, all.size());
    std::vector<std::string> want(
        all.begin() +
            static_cast<std::ptrdiff_t>(std::min<uint64_t>(from, end)),
        all.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_EQ(part, want) << from << " to " << to;
  }
}

TEST(UploaderTableTest, AWalkInPiecesFromItsPlacesVisitsEachFileOnce) {
  UploaderTable table;
  for (int i = 0; i < 3000; ++i)
    table.Record(
        i % 3 ? "Ann " : "Bob ",
        std::string(i % 200, 'x') + std::to_string(i));  // 1 and 2-byte lengths
  for (size_t uploader : {0u, 1u}) {
    std::vector<std::string> all = Files(table, uploader);
    for (uint64_t step : {1u, 7u, 512u, 5000u}) {
      std::vector<std::string> walked;
      UploaderTable::FilePlace place = table.FirstPlace(uploader);
      // VisitFiles returns nothing, so a call that leaves the index where it was is the sign of
      // the end. For uploader 0 in steps of 512, the index goes to 512, then 1000, and the third
      // call moves nothing.
      for (uint64_t to = step;; to += step) {
        uint64_t before = place.index;
        table.VisitFiles(uploader, place, to,
                         [&](std::string_view f) { walked.emplace_back(f); });
        if (place.index == before) break;  // at the end
      }
      EXPECT_EQ(walked, all) << uploader << " in steps of " << step;
    }
  }
}

TEST(UploaderTableTest, NamesCompareByteForByte) {
  UploaderTable table;
  // These differ only in case or blanks, so a comparison that folded or trimmed them would leave
  // fewer than five uploaders.
  for (const char* name : {"ann ", "Ann ", "Ann", " Ann ", ""})
    table.Record(name, "F");
  EXPECT_EQ(table.size(), 5u);
  EXPECT_EQ(table.name(4), "");
}

TEST(UploaderTableTest, ManyUploadersAndLongNamesStayIntact) {
  UploaderTable table;
  // 32767 is 7FFFh, the greatest length an entry's two length bytes can give (FFh, FFh).
  std::string long_name(32767, 'n');
  // Each of the 50000 names comes twice, 50000 uploads apart, so the second round has to find
  // every name among all the others instead of adding it again.
  for (int i = 0; i < 100000; ++i)
    table.Record("caller " + std::to_string(i % 50000),
                 "file" + std::to_string(i));
  table.Record(long_name, long_name);
  ASSERT_EQ(table.size(), 50001u);
  EXPECT_EQ(table.name(49999), "caller 49999");
  EXPECT_EQ(Files(table, 49999),
            (std::vector<std::string>{"file49999", "file99999"}));
  EXPECT_EQ(table.name(50000), long_name);
  EXPECT_EQ(Files(table, 50000).front(), long_name);
}

TEST(UploaderTableTest, FilesOfEveryLengthKeepTheirOrderAndTheirPlace) {
  // File names of each length, short and long entries and growing extents,
  // two uploaders taking turns; what Record returned stays valid.
  UploaderTable table;
  std::vector<std::string> want[2];
  std::vector<std::pair<std::string_view, std::string>> returned;
  // Takes every length from 0 to 300, then 1297, 2294, 3291 and 4288; the last is more than
  // kLargestExtentRoom (4088).
  for (size_t length = 0; length <= 5000; length += length < 300 ? 1 : 997) {
    std::string file(length, static_cast<char>('a' + length % 26));
    int who = length % 3 == 0 ? 0 : 1;  // uploader 0 is Al's, 1 is Bo's
    // The view points at the table's own bytes and the string beside it is a separate copy, so the
    // comparison at the end shows whether later uploads moved or overwrote a stored name.
    returned.emplace_back(table.Record(who ? "Bo" : "Al", file).file, file);
    want[who].push_back(file);
  }
  table.Record("Al", std::string(32767, 'z'));
  want[0].push_back(std::string(32767, 'z'));
  EXPECT_EQ(Files(table, 0), want[0]);
  EXPECT_EQ(Files(table, 1), want[1]);
  for (const auto& [view, file] : returned) ASSERT_EQ(view, file);
}

// Keeps just the latest upload shown, as name/number/file, so that a test can check what reached
// the display.
class NullDisplay : public ScanDisplay {
 public:
  void ShowOpeningLine(std::string_view) override {}
  void ShowNotStandardWarning() override {}
  void ShowProgress(std::string_view name, uint64_t number,
                    std::string_view file) override {
    last = std::string(name) + "/" + std::to_string(number) + "/" +
           std::string(file);
  }
  std::string last;
};

TEST(UploaderTableTest, RecordUploadCountsUploadersAndShowsStoredValues) {
  RunState state;
  UploaderTable table;
  NullDisplay display;
  state.scan.caller_name = "Ann ";
  state.scan.upload_file_name = "A.ZIP";
  RecordUpload(state.scan, state.totals, table, display);
  state.scan.caller_name = "Bob ";
  // The file name is still A.ZIP, so Bob uploads the same file as Ann; the caller's name alone
  // makes him a new uploader.
  RecordUpload(state.scan, state.totals, table, display);
  state.scan.caller_name = "Ann ";
  state.scan.upload_file_name = "C.ZIP";
  RecordUpload(state.scan, state.totals, table, display);
  EXPECT_EQ(state.totals.uploader_count, 2u);
  EXPECT_EQ(display.last, "Ann /2/C.ZIP");
}

TEST(UploaderTableTest, PackedFilesAreStoredAsRecordStoresThem) {
  // Runs of packed files of every size, long entries (two length bytes)
  // among them, against the same files recorded one by one.
  UploaderTable packed, recorded;
  std::vector<std::string> names = {"Ann", "Bob", ""};
  for (int run = 0; run < 300; ++run) {
    const std::string& name = names[run % names.size()];
    std::string files;
    int count = run % 37;
    for (int i = 0; i < count; ++i) {
      std::string file(static_cast<size_t>((run * 7 + i * 13) % 300), 'a');
      file += std::to_string(run) + "." + std::to_string(i);
      UploaderTable::PackFile(files, file);
      recorded.Record(name, file);
    }
    // Enter adds an uploader even when no file follows, which Record never does. Run 0 is empty
    // and Ann's: entered here, she would be uploader 0 in `packed`, while `recorded` has Bob first
    // (run 1), then the empty name, then Ann.
    if (count == 0) continue;
    UploaderTable::Handle uploader = packed.Enter(name);
    uint64_t before = packed.CountOf(uploader);
    packed.AppendPacked(uploader, files, count);
    EXPECT_EQ(packed.CountOf(uploader), before + count);
  }
  ASSERT_EQ(packed.size(), recorded.size());
  for (size_t uploader = 0; uploader < packed.size(); ++uploader) {
    EXPECT_EQ(packed.name(uploader), recorded.name(uploader));
    EXPECT_EQ(packed.count(uploader), recorded.count(uploader));
    EXPECT_EQ(Files(packed, uploader), Files(recorded, uploader)) << uploader;
  }
}

TEST(UploaderTableTest, EveryNameIsFoundAcrossTheIndexsGrowth) {
  // Names added one by one past several doublings of the index, each edge
  // of its load crossed; after each addition the first, a middle and the
  // newest name still lead to their own uploaders.
  UploaderTable table;
  std::vector<UploaderTable::Handle> handles;
  for (int i = 0; i < 7000; ++i) {
    std::string name = "caller " + std::to_string(i);
    handles.push_back(table.Enter(name));
    // A lookup below that missed its name would add a second uploader for it, so this count would
    // be off in the next pass.
    ASSERT_EQ(table.size(), handles.size());
    for (int j : {0, i / 2, i}) {
      ASSERT_EQ(table.Enter("caller " + std::to_string(j)), handles[j]) << i;
    }
  }
}

TEST(UploaderTableTest, ARecordMadeForItsFilesTakesMoreInBlocks) {
  // A uploader made with room for its first files exactly, then more files
  // than any extent holds, one by one and packed: all in order.
  UploaderTable table;
  std::string first;
  std::vector<std::string> want;
  for (int i = 0; i < 3; ++i) {
    want.push_back("FIRST" + std::to_string(i) + ".ZIP");
    UploaderTable::PackFile(first, want.back());
  }
  // Each entry is one length byte and ten characters, so the three ask for 33 bytes, above
  // kLeastRoom. The hash must be HashOf of this same name, since the index files the name by it.
  UploaderTable::Handle uploader =
      table.Enter("Ann", UploaderTable::HashOf("Ann"), first.size());
  table.AppendPacked(uploader, first, 3);
  for (int round = 0; round < 40; ++round) {
    std::string packed;
    for (int i = 0; i < 100; ++i) {
      want.push_back("R" + std::to_string(round) + "F" + std::to_string(i));
      UploaderTable::PackFile(packed, want.back());
    }
    table.AppendPacked(uploader, packed, 100);
    // These run from 200 to 2150 bytes, so each entry has two length bytes. Recording one after
    // each packed block checks that both ways of appending go on from the same place.
    want.push_back(std::string(200 + round * 50, 'x'));
    table.Record("Ann", want.back());
  }
  // The count is 3 + 40 * 101 = 4043 files.
  EXPECT_EQ(table.count(0), want.size());
  EXPECT_EQ(Files(table, 0), want);
}

}  // namespace
}  // namespace quillbox
