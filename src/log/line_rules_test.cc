/*
 * Checks how dates, clock times and node numbers are read from single log lines, and then how a
 * whole scan turns them into a day for each upload. The first test calls the line functions
 * directly on short strings. The second builds whole logs in memory, scans them in order through
 * one shared state, and compares the days of the noted uploads with a table. A log line may carry
 * only a time, so the expected days depend on what the scan remembers from earlier lines and
 * earlier logs.
 */
#include "log/line_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dates.h"
#include "log/recording_display.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

// The time in seconds since midnight, and whether seconds were given: At(12, 1, 2) is 43262 with
// true, At(12, 1) is 43260 with false. A negative `s` means none were given, so At(0, 5) and At(0,
// 5, 0) differ in the flag alone.
ClockTime At(int h, int m, int s = -1) {
  return {h * 3600 + m * 60 + (s < 0 ? 0 : s), s >= 0};
}

TEST(LineRulesTest, DatesTimesAndNodesWhereverALineHasThem) {
  // Two-digit years turn over between 79 and 80: 79 is 2079, 80 is 1980. A digit touching either
  // end spoils a date, so 112-20-26 must not yield 12-20-26.
  struct DateCase {
    const char* text;
    std::optional<int64_t> day;
  } dates[] = {
      {"at 12-20-26 23:50 from Macon", DayOf(2026, 12, 20)},
      {"01-02-99 at 10:00", DayOf(1999, 1, 2)},
      {"on 01-02-80", DayOf(1980, 1, 2)},
      {"on 12-31-79", DayOf(2079, 12, 31)},
      {"at 10:04 12-25-2026", DayOf(2026, 12, 25)},
      {"13-40-26 then 02-03-2027", DayOf(2027, 2, 3)},  // the first that is one
      {"112-20-26", std::nullopt},
      {"12-20-266", std::nullopt},
      {"12-20-20266", std::nullopt},
      {"at 00:01 from Macon, GA", std::nullopt},
  };
  for (const DateCase& c : dates) EXPECT_EQ(DateIn(c.text), c.day) << c.text;
  // The hour may have one digit, the minute needs two. A bad seconds part spoils the whole time:
  // 10:00:61 is not read as 10:00, nor 123:45 as 23:45.
  struct TimeCase {
    const char* text;
    std::optional<ClockTime> time;
  } times[] = {
      {" 23:50 from", At(23, 50)},
      {" 00:13:07", At(0, 13, 7)},
      {"TOOL.ZIP at 0:07", At(0, 7)},
      {"12-20-2026 9:05:59", At(9, 5, 59)},
      {"123:45 or 24:00 or 12:60 or 1:2 or 10:00:61", std::nullopt},
      {"noon", std::nullopt},
  };
  for (const TimeCase& c : times) EXPECT_EQ(TimeIn(c.text), c.time) << c.text;
  // The caller number comes first in the line and must not be taken for the node.
  EXPECT_EQ(NodeIn("*** CALLER # 7 on Node 12 at 10:00 ***"), 12);
  EXPECT_EQ(NodeIn("Node X, then Node 3"), 3);
  // 65535 counts as no node. A number that is too long is passed over and the search goes on, as
  // the next line expects.
  EXPECT_EQ(NodeIn("Node 65535"), std::nullopt);
  EXPECT_EQ(NodeIn("Node 123456, Node 7"), 7);
  EXPECT_EQ(NodeIn("on node 2"), std::nullopt);
  // The time of an upload is the first after the "at" its file ends at,
  // so a file name with "at" in it still has its time.
  EXPECT_EQ(UploadTime("     Uploaded data.zip at 00:05"), At(0, 5));
  EXPECT_EQ(UploadTime("     Uploaded A.ZIP at 12:01:02, 3 bytes"),
            At(12, 1, 2));
  EXPECT_EQ(UploadTime("     Uploaded A.ZIP"), std::nullopt);
  // Given the cutter's file name, the same "at".
  for (std::string_view line :
       {"     Uploaded data.zip at 00:05", "Uploaded  at 1:02",
        "Uploaded Y at 3:04 at 5:06", "     Uploaded A.ZIP at 12:01:02, 3"})
    EXPECT_EQ(UploadTime(line, UploadFileNameIn(line)), UploadTime(line))
        << line;
  // A clock time stands on each side of "called", so the two forms would disagree if one of them
  // searched from the wrong place.
  std::string_view caller = "Bo at 1:00 called at 10:04 12-25-2026";
  EXPECT_EQ(CallerLineFacts(caller, CallerNameIn(caller)).time,
            CallerLineFacts(caller).time);
  // A caller line's facts come after "called".
  LineFacts call = CallerLineFacts("Bo 10:00 Cole called at 10:04 12-25-2026");
  // 10:04, not the 10:00 that stands before "called".
  EXPECT_EQ(call.time, At(10, 4));
  EXPECT_EQ(call.day, DayOf(2026, 12, 25));
}

// The day of each upload of `log` (CR LF lines) as a listing's scan finds
// them, one log after another.
std::vector<std::optional<int64_t>> DaysOf(
    const std::vector<std::vector<std::string>>& logs) {
  // Declared outside the loop, since the day and time reached in one log must carry into the next.
  RunState state;
  UploaderTable table;
  RecordingDisplay display;
  UploadNotes notes;
  // Set before the first scan, because the uploads' days are read back from these notes.
  state.scan.upload_notes = &notes;
  for (size_t i = 0; i < logs.size(); ++i) {
    std::string data;
    for (const std::string& line : logs[i]) data += line + "\r\n";
    StringSource source(data);
    FieldReader reader(source);
    // Only the first log starts the reading; the later ones continue from the state it left.
    if (i == 0)
      ScanLog(ScanParts(state), reader, table, display);
    else
      ScanLogOnward(ScanParts(state), reader, table, display);
  }
  std::vector<std::optional<int64_t>> days;
  for (const UploadNote& note : notes.notes) days.push_back(note.day());
  return days;
}

TEST(LineRulesTest, EveryLogShapeGivesItsUploadsTheirDays) {
  // It starts just after midnight, so a first call at 00:01 is still on the 20th and not taken for
  // the next day.
  const std::string opening =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<<<<<";
  const int64_t d20 = *DayOf(2026, 12, 20);
  using Days = std::vector<std::optional<int64_t>>;
  // A day moves on only when a time is earlier than the last one known. In the last case the dated
  // line must clear the opening 23:00, or Bo's 01:00 would roll over to d20 + 3 instead of staying
  // at d20 + 2.
  struct Case {
    const char* shape;
    std::vector<std::vector<std::string>> logs;
    // One entry for each upload, across all the logs in order; an undated one is nullopt.
    Days days;
  } cases[] = {
      {"the sample's: times only, the day from the opening line",
       {{opening, "*** CALLER # 1 on Node 3 at 00:01 ***",
         "Pip called at 00:01 from Macon, GA", "     Uploaded A.ZIP at 00:13",
         "*** CALLER # 2 on Node 1 at 23:40 ***",
         "Dex called at 23:40 from Macon, GA",
         "     Uploaded B.ZIP at 23:58",  // the call's day
         "     Uploaded C.ZIP at 00:05",  // past midnight: the next
         "*** CALLER # 3 on Node 1 at 00:20 ***",
         "Wren called at 00:20 from Eugene, OR",  // the next day's call
         "     Uploaded D.ZIP at 00:30"}},
       {d20, d20, d20 + 1, d20 + 1}},
      {"the bench generator's: the date on the header",
       {{opening,
         "*** CALLER # 1 on Node 2 at 10:00:00 on 12-24-2026 *** ANSI ***",
         "Hal called at 10:00:00 from Tulsa, OK, 14400 baud",
         "     Uploaded A.ZIP at 10:01:00, 12,000 bytes"}},
       {d20 + 4}},
      {"dates after \"called\", two and four digits",
       {{"*** CALLER # 1 ***", "Ann called at 12-22-26 23:50 from Macon",
         "     Uploaded A.ZIP at 23:55", "     Uploaded B.ZIP at 00:01",
         "*** CALLER # 2 ***", "Bo Cole called at 10:04 12-25-2026",
         "     Uploaded C.ZIP at 10:05"}},
       {d20 + 2, d20 + 3, d20 + 5}},
      {"no date at all",
       {{"*** CALLER # 1 ***", "Cy called at 10:00",
         "     Uploaded A.ZIP at 10:05"}},
       {std::nullopt}},
      {"a gap of days: the next log carries the closing line's day",
       {{opening, "*** CALLER # 1 ***", "Ann called at 09:00",
         "     Uploaded A.ZIP at 09:05",
         "This callers log was ended 12-23-2026 22:00!<<<<<<<<<<<<"},
        {"*** CALLER # 2 ***", "Bo called at 08:00",  // before 22:00: next
         "     Uploaded B.ZIP at 08:05"}},
       {d20, d20 + 4}},
      {"a later log's own opening line",
       {{opening, "*** CALLER # 1 ***", "Ann called at 09:00",
         "     Uploaded A.ZIP at 09:05"},
        {"This callers log was started 12-27-2026 00:00:01 . <<<<<<<<<<<<",
         "*** CALLER # 2 ***", "Bo called at 10:00",
         "     Uploaded B.ZIP at 10:05"}},
       {d20, d20 + 7}},
      {"an upload before any call: the opening line's day",
       {{opening, "     Uploaded A.ZIP at 00:05"}},
       {d20}},
      {"the same minute is the same day: a call's, and its upload's",
       {{opening, "*** CALLER # 1 ***", "Ann called at 23:50",
         "     Uploaded A.ZIP at 23:50", "*** CALLER # 2 ***",
         "Bo called at 23:50", "     Uploaded B.ZIP at 23:50"}},
       {d20, d20}},
      {"a dated caller line without a time leaves no time behind",
       {{"This callers log was started 12-20-2026 23:00:01 . <<<<<<<<<<<<",
         "*** CALLER # 1 ***", "Ann called 12-22-26 from Macon",
         "     Uploaded A.ZIP at noon", "*** CALLER # 2 ***",
         "Bo called at 01:00", "     Uploaded B.ZIP at 01:05"}},
       {d20 + 2, d20 + 2}},
  };
  // Whole vectors are compared, so a missing or extra upload fails too.
  for (const Case& c : cases) EXPECT_EQ(DaysOf(c.logs), c.days) << c.shape;
}

}  // namespace
}  // namespace quillbox
