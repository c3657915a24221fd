#include "report/listing.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(ListingTest, LogNamesAreUtf8AsGivenOrReadAsTheLogsBytes) {
  RunState state;
  UploaderTable table;
  table.Record("Ann ", "A.ZIP");
  table.Record("Ann ", "B.ZIP");
  state.uploader_count = 1;
  state.file_count = 2;
  UploadNotes notes;
  notes.notes = {UploadNote{0, 0, 10, 3, std::nullopt, "00:01", "2"},
                 UploadNote{0, 1, 20, 7, std::nullopt, "", ""}};
  // A name in UTF-8 stays; one that is not (a Latin-1 e acute) is read
  // as code page 437, as the log's bytes are.
  const std::vector<std::string> logs = {"caf\xC3\xA9.log", "caf\xE9.log"};
  StringSink csv;
  WriteListing(ListingForm::kCsv, state, table, notes, logs, csv);
  EXPECT_EQ(csv.text(),
            "uploader,file,date,time,node,log,line\n"
            "Ann,A.ZIP,,00:01,2,caf\xC3\xA9.log,3\n"
            "Ann,B.ZIP,,,,caf\xCE\x98.log,7\n");
  for (const char* bad :
       {"\xC0\xAF", "\xED\xA0\x80", "a\x01", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    StringSink out;
    WriteListing(ListingForm::kCsv, state, table, notes, {bad, bad}, out);
    EXPECT_EQ(out.text().find(bad), std::string::npos) << out.text();
  }
}

}  // namespace
}  // namespace quillbox
