#include "report/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

#include "failing_new.h"

namespace quillbox {
namespace {

TEST(ListingTest, RowsCarryTheNotesAndNamesAreSafeForASpreadsheet) {
  UploaderTable table;
  UploaderTable::Handle ann = table.Record("Ann ", "A.ZIP").uploader;
  UploaderTable::Handle formula =
      table.Record("=HYPERLINK(1) ", "-X.ZIP").uploader;
  table.Record("Ann ", "B.ZIP");
  UploadNotes notes;
  notes.log_starts = {0, 2};
  notes.notes.emplace_back(ann, UploadFacts{20807, ClockTime{60, false}, 2, 3});
  notes.notes.emplace_back(formula,
                           UploadFacts{std::nullopt, std::nullopt, {}, 4});
  notes.notes.emplace_back(
      ann, UploadFacts{std::nullopt, ClockTime{3661, true}, {}, 7});
  // A name in UTF-8 stays; one that is not (a Latin-1 e acute) is read
  // as code page 437, as the log's bytes are.
  const std::vector<std::string> logs = {"caf\xC3\xA9.log", "caf\xE9.log"};
  StringSink csv;
  WriteListing(ListingForm::kCsv, {}, table, notes, logs, csv);
  EXPECT_EQ(csv.text(),
            "uploader,file,day,time,node,log,line\n"
            "Ann,A.ZIP,2026-12-20,00:01,2,caf\xC3\xA9.log,3\n"
            "Ann,B.ZIP,,01:01:01,,caf\xCE\x98.log,7\n"
            "'=HYPERLINK(1),'-X.ZIP,,,,caf\xC3\xA9.log,4\n");
  // Every start a spreadsheet runs as a formula is made text; and node 0
  // is a node like any other.
  for (const char* start : {"=", "+", "-", "@"}) {
    UploaderTable one;
    UploadNotes noted;
    noted.log_starts = {0};
    noted.notes.emplace_back(
        one.Record(std::string(start) + "CMD", "F.ZIP").uploader,
        UploadFacts{std::nullopt, std::nullopt, uint16_t{0}, 0});
    StringSink out;
    WriteListing(ListingForm::kCsv, {}, one, noted, {"l"}, out);
    EXPECT_NE(out.text().find("\n'" + std::string(start) + "CMD,F.ZIP,,,0,l"),
              std::string::npos)
        << out.text();
  }
  for (const char* bad :
       {"\xC0\xAF", "\xED\xA0\x80", "a\x01", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    StringSink out;
    WriteListing(ListingForm::kCsv, {}, table, notes, {bad, bad}, out);
    EXPECT_EQ(out.text().find(bad), std::string::npos) << out.text();
  }
}

TEST(ListingTest, TheBoardsNameIsInTheJsonOnlyWhereGiven) {
  UploaderTable table;
  UploadNotes notes;
  notes.log_starts = {0};
  ListingHead head;
  StringSink plain;
  WriteListing(ListingForm::kJson, head, table, notes, {"a.log"}, plain);
  EXPECT_EQ(plain.text().find("\"title\""), std::string::npos);
  head.title = "Q\"B\\\x01\x82";  // code page 437: a smiley, an e acute
  StringSink titled;
  WriteListing(ListingForm::kJson, head, table, notes, {"a.log"}, titled);
  EXPECT_NE(titled.text().find(
                "\n  \"title\": \"Q\\\"B\\\\\xE2\x98\xBA\xC3\xA9\",\n"),
            std::string::npos)
      << titled.text();
}

// A table of uploaders of every size, a few over a range and one over a
// range of its own, each upload with its note, some facts missing.
struct Listed {
  UploaderTable table;
  UploadNotes notes;
  std::vector<std::string> logs = {"a.log", "b.log"};
  explicit Listed(int uploads, int callers, int big) {
    std::mt19937 random(9);
    notes.log_starts = {0, static_cast<size_t>(uploads / 2)};
    for (int i = 0; i < uploads; ++i) {
      std::string name = random() % 5 == 0
                             ? "Big One "
                             : "Caller " + std::to_string(random() % callers);
      if (i < big) name = "Huge ";
      UploaderTable::Stored stored = table.Record(
          name, random() % 9 == 0 ? "=SUM(A1)\x81" : "F" + std::to_string(i));
      UploadFacts facts;
      if (random() % 4) facts.day = 20807 + random() % 3;
      if (random() % 3) facts.time = ClockTime{int32_t(random() % 86400), true};
      if (random() % 2) facts.node = static_cast<uint16_t>(random() % 9);
      facts.line = static_cast<uint64_t>(i) + 1;
      notes.notes.emplace_back(stored.uploader, facts);
    }
  }
};

TEST(ListingTest, RangesMadeByThreadsAreTheOneThreadsBytes) {
  // 300,000 uploads: "Huge" more than a range of its own holds, "Big One"
  // thousands, the rest a few each.
  Listed listed(300000, 5000, 270000);
  ListingHead head;
  for (ListingForm form : {ListingForm::kCsv, ListingForm::kJson,
                           ListingForm::kHtml, ListingForm::kAnsi}) {
    StringSink one;
    WriteListing(form, head, listed.table, listed.notes, listed.logs, one, 1);
    for (unsigned threads : {2u, 6u}) {
      StringSink many;
      WriteListing(form, head, listed.table, listed.notes, listed.logs, many,
                   threads);
      EXPECT_TRUE(many.text() == one.text()) << threads << " threads";
    }
    // Memory for no thread: the caller's thread makes every range.
    StringSink alone;
    WriteListing(form, head, listed.table, listed.notes, listed.logs, alone, 6,
                 1000);
    EXPECT_TRUE(alone.text() == one.text());
    if (form != ListingForm::kCsv) continue;
    // Each upload once, with its own line, in its uploader's order: the
    // CSV's last cell is the upload's line, 1 to 300,000, each once, and
    // rising within each uploader's rows.
    std::vector<int> seen(300001, 0);
    std::string uploader;
    uint64_t last_line = 0;
    size_t rows = 0;
    const std::string& text = one.text();
    for (size_t at = text.find('\n') + 1; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string_view row(text.data() + at, end - at);
      at = end + 1;
      std::string_view name = row.substr(0, row.find(','));
      uint64_t line = std::stoull(std::string(row.substr(row.rfind(',') + 1)));
      ASSERT_LE(line, 300000u) << row;
      ++seen[line];
      if (name != uploader) {
        uploader = name;
        last_line = 0;
      }
      EXPECT_GT(line, last_line) << row;
      last_line = line;
      ++rows;
    }
    EXPECT_EQ(rows, 300000u);
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 300000);
  }
}

#if QUILLBOX_FAILING_NEW
TEST(ListingTest, MakersOutOfMemoryLeaveTheSameBytes) {
  testing::on_test_thread = true;
  Listed listed(20000, 300, 0);
  ListingHead head;
  StringSink one;
  WriteListing(ListingForm::kJson, head, listed.table, listed.notes,
               listed.logs, one, 1);
  // The makers' allocations fail from the nth on (the caller's never):
  // a maker that fails leaves its ranges to the caller, and the bytes are
  // the same. Nothing may escape.
  int failures_met = 0;
  for (long n = 0; n < 1000; ++n) {
    StringSink many;
    testing::allocations_left = n;
    try {
      WriteListing(ListingForm::kJson, head, listed.table, listed.notes,
                   listed.logs, many, 4);
    } catch (const std::bad_alloc&) {
      testing::allocations_left = -1;
      ADD_FAILURE() << "a maker's failure escaped, allocation " << n;
      continue;
    }
    ASSERT_TRUE(many.text() == one.text()) << "allocation " << n;
    // Below zero: the countdown ran out, so some allocation failed; once
    // none does, every later n is a run without a failure.
    if (testing::allocations_left.exchange(-1) >= 0) break;
    ++failures_met;
  }
  EXPECT_GT(failures_met, 0);
}
#endif

}  // namespace
}  // namespace quillbox
