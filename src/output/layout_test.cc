#include "output/layout.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "output/row_text.h"

namespace quillbox {
namespace {

class LayoutTest : public ::testing::Test {
 protected:
  LayoutTest() : console_(nullptr), layout_(console_, state_.settings) {
    state_.settings.log_name = "callers.log";
    state_.settings.report_name = "uploads.txt";
    console_.screen().ClearScreen(ClearArea::kWhole);
  }
  const Screen& screen() { return console_.screen(); }
  RunState state_;
  Console console_;
  ScreenLayout layout_;
};

TEST_F(LayoutTest, ScanScreen) {
  layout_.ShowScanScreen();
  layout_.ShowOpeningLine("This callers log was started");
  EXPECT_EQ(RowText(screen(), 1), "    This callers log was started");
  EXPECT_EQ(screen().at(1, 5).attr, 0x0C);
  EXPECT_EQ(RowText(screen(), 20), "  Reading callers.log");
  EXPECT_EQ(screen().at(20, 3).attr, 0x0C);
  EXPECT_EQ(RowText(screen(), 23),
            std::string(39, ' ') + "Upload lister by the QUILLBOX developers");
  EXPECT_EQ(screen().at(23, 40).attr, 0x09);
}

TEST_F(LayoutTest, ProgressRowsAndColours) {
  layout_.ShowScanScreen();
  layout_.ShowProgress("Ann ", 1, "A.ZIP");
  EXPECT_EQ(RowText(screen(), 3), "    Ann 's upload number  1 was A.ZIP");
  EXPECT_EQ(screen().at(3, 5).attr, 0x0C);
  for (int i = 2; i <= 15; ++i) layout_.ShowProgress("Ann ", i, "B.ZIP");
  EXPECT_EQ(RowText(screen(), 17), "    Ann 's upload number  15 was B.ZIP");
  layout_.ShowProgress("Bob ", 1, "SIXTEEN.ZIP");  // back on row 3
  EXPECT_EQ(RowText(screen(), 3),
            "    Bob 's upload number  1 was SIXTEEN.ZIP");
  EXPECT_EQ(screen().at(3, 5).attr, 0x0D);
  for (int i = 17; i <= 61; ++i) layout_.ShowProgress("Bob ", i, "C");
  EXPECT_EQ(screen().at(3, 5).attr, 0x0C);  // 12 again after 15
  EXPECT_EQ(layout_.progress_colour(), 12);
}

TEST_F(LayoutTest, LongItemsMoveToTheNextRow) {
  layout_.ShowScanScreen();
  layout_.ShowProgress(std::string(60, 'N') + " ", 1, "FILE.ZIP");
  // The name fills row 3 from column 5 up to 65; "'s" follows, then
  // " upload number " does not fit and starts row 4.
  EXPECT_EQ(RowText(screen(), 4).substr(0, 15), " upload number ");
}

TEST_F(LayoutTest, ProgressLineAsOneMatchesItemByItem) {
  // The line goes out whole when it fits; it must leave the screen exactly
  // as the seven items one by one would, at and around the row's end and
  // with codes that move the cursor.
  struct Case {
    std::string name, file;
  } cases[] = {
      {"Ann ", "A.ZIP"},
      {std::string(37, 'n'), "F.ZIP"},  // the pad ends in column 80
      {std::string(38, 'n'), "F.ZIP"},  // one more: the pad moves
      {std::string(45, 'n'), "FILE.ZIP"},
      {"Tab\tby ", "T.ZIP"},
      {"\t" + std::string(36, 'n'), "F.ZIP"},  // the tab pushes the pad on
      {"Ann ", std::string(22, 'f') + "\x1c"},
      {"Bel\x07 ", "\x1d\x1dX"},
      {"", ""},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    Console by_items(nullptr);
    by_items.screen().ClearScreen(ClearArea::kWhole);
    by_items.screen().Locate(3, 5);
    by_items.screen().SetColour(12, 0);
    NumberRoom room;
    for (std::string_view item :
         {std::string_view(c.name), std::string_view("'s"),
          std::string_view(" upload number "), NumberText(7, room),
          std::string_view("was "), std::string_view(c.file), kProgressPad})
      PrintText(by_items.channel(), item, kStay);

    Console whole(nullptr);
    whole.screen().ClearScreen(ClearArea::kWhole);
    ScreenLayout layout(whole, settings);
    layout.ShowProgress(c.name, 7, c.file);
    for (int r = 1; r <= Screen::kRows; ++r)
      for (int col = 1; col <= Screen::kColumns; ++col)
        ASSERT_EQ(whole.screen().at(r, col), by_items.screen().at(r, col))
            << c.name << " at " << r << "," << col;
    EXPECT_EQ(whole.screen().row(), by_items.screen().row()) << c.name;
    EXPECT_EQ(whole.screen().column(), by_items.screen().column()) << c.name;
    EXPECT_EQ(whole.screen().beeps(), by_items.screen().beeps()) << c.name;
  }
}

TEST_F(LayoutTest, FirstValueLongerThan76StartsOnRow2) {
  layout_.ShowScanScreen();
  layout_.ShowOpeningLine(std::string(77, 'x'));
  EXPECT_EQ(RowText(screen(), 1), "");
  EXPECT_EQ(RowText(screen(), 2), std::string(77, 'x'));
}

TEST_F(LayoutTest, WritingScreenOverALongerOpeningLine) {
  layout_.ShowScanScreen();
  layout_.ShowOpeningLine(std::string(70, 'o'));
  layout_.ShowWritingScreen(state_.totals);
  // No uploads: the totals carry 0 twice; the opening line's tail shows.
  std::string totals =
      "QUILLBOX 3.1 found that 0 individuals uploaded 0 files!";
  EXPECT_EQ(RowText(screen(), 1),
            "    " + totals + std::string(10, ' ') +
                std::string(70 - totals.size() - 10, 'o'));
  EXPECT_EQ(screen().at(1, 5).attr, 0x0F);
  EXPECT_EQ(RowText(screen(), 20), "");
  EXPECT_EQ(screen().at(20, 3).attr, 0x00);  // blanked in black
  EXPECT_EQ(RowText(screen(), 21), "  Writing uploads.txt");
  layout_.ShowCompleted();
  EXPECT_EQ(RowText(screen(), 22), "  Your Upload Listing is Completed!");
  EXPECT_EQ(screen().at(22, 3).attr, 0x0F);
  for (int r = 3; r <= 17; ++r) EXPECT_EQ(RowText(screen(), r), "") << r;
}

TEST_F(LayoutTest, NotStandardWarning) {
  layout_.ShowScanScreen();
  layout_.ShowNotStandardWarning();
  EXPECT_EQ(RowText(screen(), 1),
            "    This is NOT a standard Spitfire 3.1 callers.log!");
  EXPECT_EQ(screen().at(1, 5).attr, 0x0D);
}

TEST(LayoutBatchTest, ABatchLeavesTheScreenAsOneByOne) {
  // Lines short and long on the same rows, lines that wrap, control bytes
  // that move the cursor or sound, numbers growing a digit, and batches
  // of every size, with a model that draws and one that is bytes.
  std::mt19937 random(3);
  const std::string kFiles[] = {"A.ZIP",  "LONGER_NAME_HERE.ZIP",
                                "",       std::string(70, 'x'),
                                "CR\rIN", "BEL\a",
                                "LF\nIN", std::string(700, 'y')};
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> names, files;
    std::vector<ProgressItem> items;
    for (int i = 0; i < 300; ++i) {
      names.push_back(std::string(random() % 12, 'n'));
      files.push_back(random() % 3 ? kFiles[random() % 3]
                                   : kFiles[random() % 8]);
    }
    for (int i = 0; i < 300; ++i)
      items.push_back({names[i], 9990u + i, files[i]});
    for (bool bytes : {false, true}) {
      RunSettings settings;
      StringSink one_bytes, batch_bytes;
      Console one = bytes ? Console(one_bytes) : Console(nullptr);
      Console batch = bytes ? Console(batch_bytes) : Console(nullptr);
      ScreenLayout one_layout(one, settings), batch_layout(batch, settings);
      one_layout.ShowScanScreen();
      batch_layout.ShowScanScreen();
      // Compared after every batch: a later batch may cover what an
      // earlier one left wrong.
      for (size_t at = 0; at < items.size();) {
        size_t n = std::min<size_t>(items.size() - at, 1 + random() % 80);
        for (size_t i = at; i < at + n; ++i)
          one_layout.ShowProgress(items[i].name, items[i].number,
                                  items[i].file);
        batch_layout.ShowProgressBatch(
            std::span<const ProgressItem>(items).subspan(at, n));
        at += n;
        const Screen& a = one.screen();
        const Screen& b = batch.screen();
        for (int row = 1; row <= Screen::kRows; ++row)
          for (int col = 1; col <= Screen::kColumns; ++col)
            ASSERT_EQ(a.at(row, col), b.at(row, col))
                << "round " << round << ", after " << at << ", row " << row
                << ", column " << col;
        ASSERT_EQ(a.row(), b.row());
        ASSERT_EQ(a.column(), b.column());
        ASSERT_EQ(a.attribute(), b.attribute());
        ASSERT_EQ(a.beeps(), b.beeps());
        ASSERT_EQ(one_layout.progress_row(), batch_layout.progress_row());
        ASSERT_EQ(one_layout.progress_colour(), batch_layout.progress_colour());
      }
      EXPECT_TRUE(one_bytes.text() == batch_bytes.text());
    }
  }
}

}  // namespace
}  // namespace quillbox
