/*
 * Runs small in-memory logs through the scanner and checks the stamps, totals, shown progress and
 * error number that result. Most tests go through ScanLines, which joins the lines, calls ScanLog
 * and returns the run's state, table and display together with any RunError number. The file name
 * test instead calls CutUploadFileName directly on a value placed in the state. Expected strings
 * keep odd blanks and cut names on purpose, since the exact character positions are what is being
 * pinned down.
 */
#include "log/scanner.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "log/recording_display.h"

namespace quillbox {
namespace {

// What a scan leaves behind. An `error` of 0 means that no RunError was thrown.
struct Scan {
  RunState state;
  UploaderTable table;
  RecordingDisplay display;
  int error = 0;
};

// Scans CR LF lines.
std::unique_ptr<Scan> ScanLines(const std::vector<std::string>& lines) {
  std::string data;
  // The last line gets its CR LF too, so no test here covers a log that stops in the middle of a
  // line.
  for (const auto& line : lines) data += line + "\r\n";
  auto scan = std::make_unique<Scan>();
  StringSource source(data);
  FieldReader reader(source);
  try {
    ScanLog(ScanParts(scan->state), reader, scan->table, scan->display);
  } catch (const RunError& e) {
    // Only the number is kept. State, table and display stay as they were when the scan failed,
    // and an exception of another type fails the test.
    scan->error = e.number();
  }
  return scan;
}

// The start stamp runs up to the period, so the blank before it belongs to the expected value.
const std::string kOpening =
    "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<";
const std::string kClosing =
    "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<";

TEST(ScannerTest, StandardLog) {
  auto scan =
      ScanLines({kOpening, "*** CALLER # 1 ***", "Dex Holloway called at 00:01",
                 "Uploaded A.ZIP at 1", "Downloaded B.ZIP at 2",
                 "Uploaded C.ZIP at 3", kClosing});
  ASSERT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.scan.from_stamp, "12-20-2026 00:00:01 ");
  EXPECT_EQ(scan->state.scan.through_stamp, "12-21-2026  23:59");
  EXPECT_EQ(scan->state.totals.file_count, 2u);
  // The number between the bars counts the caller's uploads: the download takes none, so C.ZIP is
  // 2 and not 3.
  EXPECT_EQ(
      scan->display.shown,
      (std::vector<std::string>{"open:" + kOpening, "Dex Holloway |1|A.ZIP",
                                "Dex Holloway |2|C.ZIP"}));
}

TEST(ScannerTest, OnlyTheOpeningLine) {
  auto scan = ScanLines({kOpening});
  EXPECT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.scan.from_stamp, "12-20-2026 00:00:01 ");
  EXPECT_EQ(scan->state.scan.through_stamp, "");
  EXPECT_EQ(scan->state.totals.uploader_count, 0u);
}

// Without an opening line the display gets a warning first, and the first value is still scanned
// as an upload. The second node line does not replace the stamp taken from the first.
TEST(ScannerTest, NonStandardLogTakesStampFromFirstNodeLine) {
  auto scan =
      ScanLines({"Uploaded EARLY.ZIP at 0", "12-20-2026  00:00:05 using Node 1",
                 "12-20-2026  00:00:09 using Node 2"});
  ASSERT_EQ(scan->error, 0);
  EXPECT_EQ(scan->display.shown.front(), "warning");
  EXPECT_EQ(scan->display.shown.at(1), "|1|EARLY.ZIP");  // the empty name
  EXPECT_EQ(scan->state.scan.from_stamp, "12-20-2026  00:00:05");
}

TEST(ScannerTest, FirstValueIsNeverANodeLine) {
  auto scan = ScanLines({"12-20-2026 00:00:05 on using Node 1", "x"});
  EXPECT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.scan.from_stamp, "");
}

// The line after a caller header gives only the name, which is the text before "called" with its
// trailing blank. Its upload and closing markers have no effect, so the count of 1 comes from the
// last line.
TEST(ScannerTest, CallerLineIsExaminedForNothingElse) {
  auto scan =
      ScanLines({kOpening, "CALLER # 1",
                 "Uploaded X CALLER # called This callers log was ended",
                 "Uploaded A at 1"});
  ASSERT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.scan.caller_name, "Uploaded X CALLER # ");
  EXPECT_EQ(scan->state.totals.file_count, 1u);
  EXPECT_EQ(scan->state.scan.through_stamp, "");
}

TEST(ScannerTest, ValueHoldingUploadAndClosingIsBoth) {
  auto scan = ScanLines({kOpening, "Uploaded F.ZIP at 1 " + kClosing});
  ASSERT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.totals.file_count, 1u);
  EXPECT_EQ(scan->state.scan.through_stamp, "12-21-2026  23:59");
}

TEST(ScannerTest, LastClosingLineWins) {
  auto scan =
      ScanLines({kOpening, kClosing,
                 "This callers log was ended 01-01-2027  00:01!<<<<<<<<<<<<"});
  EXPECT_EQ(scan->state.scan.through_stamp, "01-01-2027  00:01");
}

// Input that runs out while a caller line is awaited is no error, whereas an empty line in that
// place gives error 5 in FailureCases.
TEST(ScannerTest, LogMayEndOnAHeaderOrCallerLine) {
  EXPECT_EQ(ScanLines({kOpening, "CALLER # 9"})->error, 0);
  EXPECT_EQ(ScanLines({kOpening, "CALLER # 9", "Ann called"})->error, 0);
}

TEST(ScannerTest, MarkersAreCaseSensitive) {
  auto scan = ScanLines({kOpening, "uploaded A at 1", "UPLOADED B at 2",
                         "caller # 3", "x called"});
  EXPECT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.totals.file_count, 0u);
}

// Counting from one, the name starts at the marker's position plus 9 and its length is the
// position of "at" less that start less 1. For QMODEM.ZIP that is 21 - 10 - 1 = 10; for
// formats.zip, 14 - 10 - 1 = 3. A length of 0 gives an empty name, a negative one throws.
TEST(ScannerTest, UploadFileNameArithmetic) {
  struct Case {
    std::string value;
    std::string file;
  } cases[] = {
      {"Uploaded QMODEM.ZIP at 10:02", "QMODEM.ZIP"},
      {"     Uploaded QMODEM.ZIP at 10:02", "QMODEM.ZIP"},
      {"Uploaded data.zip at 1", ""},        // "at" as the file's 2nd char
      {"Uploaded formats.zip at 1", "for"},  // "at" inside the name cuts it
      {"xx at Uploaded B", "x"},  // "at" before "Uploaded": from position 9
      {"Uploaded at 1", "x"},     // "at" right after the marker's blank
      {"Uploadedat 1", "x"},
      {"Uploaded Xat 1", ""},  // the first "at" one after the cut's start
  };
  for (const Case& c : cases) {
    RunState state;
    state.scan.current_field = c.value;
    // An expected file of "x" marks a value that must throw, so no case can expect a file really
    // named "x".
    if (c.file == "x") {
      EXPECT_THROW(CutUploadFileName(ScanParts(state)), RunError) << c.value;
      continue;
    }
    CutUploadFileName(ScanParts(state));
    EXPECT_EQ(state.scan.upload_file_name, c.file) << c.value;
  }
  // Here the cut starts at position 9, the character 8, and "at" is at 17: 17 - 9 - 1 = 7
  // characters, which leaves out the F.
  RunState state;
  state.scan.current_field = "0123456789ABCDEFat Uploaded";
  CutUploadFileName(ScanParts(state));
  EXPECT_EQ(state.scan.upload_file_name, "89ABCDE");
}

// Wholly empty input gives 62, while a line whose marker is found but whose parts cannot be cut
// gives 5. The node line case begins with "x" because a first value is not examined as a node
// line.
TEST(ScannerTest, FailureCases) {
  struct Case {
    std::vector<std::string> lines;
    int error;
  } cases[] = {
      {{}, 62},
      {{"This callers log was started, 12-20-2026 . <<<"}, 5},  // comma
      {{". <<< This callers log was started"}, 5},  // marker too early
      {{"This callers log was started 12-20-2026 00:00:01"}, 5},  // no marker
      {{"x", "12345678901234567890using Node"}, 5},
      {{kOpening, "CALLER # 1", "Ann phoned"}, 5},
      {{kOpening, "CALLER # 1", ""}, 5},
      {{kOpening, "Uploaded A.ZIP"}, 5},
      {{kOpening, "Uploaded atlas.zip at 1"}, 5},
      {{kOpening, "This callers log was ended"}, 5},
      {{kOpening, "ended!<<<<<<<<<<<< This callers log was ended"}, 5},
  };
  for (const Case& c : cases) {
    auto scan = ScanLines(c.lines);
    EXPECT_EQ(scan->error, c.error)
        << (c.lines.empty() ? "(empty)" : c.lines.back());
  }
}

// The stamp starts 21 characters before the marker and is 20 long, dropping the character next to
// it, normally a blank. With only 20 characters before the marker the scan fails with 5, as
// FailureCases shows.
TEST(ScannerTest, NodeStampNeedsTwentyOneCharactersBefore) {
  auto scan = ScanLines({"x", "123456789012345678901using Node"});
  EXPECT_EQ(scan->error, 0);
  EXPECT_EQ(scan->state.scan.from_stamp, "12345678901234567890");
}

}  // namespace
}  // namespace quillbox
