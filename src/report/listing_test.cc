#include "report/listing.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(ListingTest, RowsCarryTheNotesAndNamesAreSafeForASpreadsheet) {
  UploaderTable table;
  UploaderTable::Handle ann = table.Record("Ann ", "A.ZIP").slot;
  UploaderTable::Handle formula = table.Record("=HYPERLINK(1) ", "-X.ZIP").slot;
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
  for (const char* bad :
       {"\xC0\xAF", "\xED\xA0\x80", "a\x01", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    StringSink out;
    WriteListing(ListingForm::kCsv, {}, table, notes, {bad, bad}, out);
    EXPECT_EQ(out.text().find(bad), std::string::npos) << out.text();
  }
}

}  // namespace
}  // namespace quillbox
