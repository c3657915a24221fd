/*
 * Checks how names are cut from a command line, down to single blanks. Tables of tails go through
 * GetFileNames with a fresh RunState each, so no name is left from the case before; tails that
 * cannot be cut must throw RunError instead.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace quillbox {
namespace {

TEST(CommandLineTest, TailJoinsArgumentsAndDropsLeadingBlanks) {
  EXPECT_EQ(CommandTail({}), "");
  EXPECT_EQ(CommandTail({"  /i", "a.log"}), "/i a.log");
  EXPECT_EQ(CommandTail({"/I", "my log.txt", "/O", "r.txt "}),
            "/I my log.txt /O r.txt ");
}

TEST(CommandLineTest, SwitchesAreWholeWordsInEitherCase) {
  EXPECT_EQ(FindSwitch("/I a /o b", "/O"), 6);
  EXPECT_EQ(FindSwitch("/i a", "/I"), 1);
  EXPECT_EQ(FindSwitch("/I /mnt/bbs/a /O /opt/r", "/M"), 0);
  EXPECT_EQ(FindSwitch("/I x/O", "/O"), 0);
  EXPECT_EQ(FindSwitch("/I  /O", "/O"), 5);
}

struct Tail {
  std::string tail;
  Names want;
  std::string log, report;
};

// Blanks beyond the one after a switch and the one before "/O" stay in the names. In "/I  /O r"
// the three characters "/I " are all dropped, which leaves an empty log name and still counts as
// cut. Usage and manual cases expect empty names, as GetFileNames returns before setting them.
TEST(CommandLineTest, CutsNamesOrAsksForUsageOrManualEntry) {
  Tail cases[] = {
      {"/I callers.log /O list.txt", Names::kCut, "callers.log", "list.txt"},
      {"/i Callers.Log /o List.txt", Names::kCut, "Callers.Log", "List.txt"},
      {"/I /mnt/bbs/callers.log /O /opt/out/list.txt", Names::kCut,
       "/mnt/bbs/callers.log", "/opt/out/list.txt"},
      {"/I  two.log /O r", Names::kCut, " two.log", "r"},
      {"/I a.log /O r.txt  ", Names::kCut, "a.log", "r.txt  "},
      {"/I my log.txt /O r.txt", Names::kCut, "my log.txt", "r.txt"},
      {"/I a /O ", Names::kCut, "a", ""},
      {"/I  /O r", Names::kCut, "", "r"},
      {"/M", Names::kManual, "", ""},
      {"/I a /O b /m", Names::kManual, "", ""},
      {"", Names::kUsage, "", ""},
      {"/I callers.log", Names::kUsage, "", ""},
      {"/O list.txt", Names::kUsage, "", ""},
      {"callers.log list.txt", Names::kUsage, "", ""},
  };
  for (const Tail& c : cases) {
    RunState state;
    state.settings.command_tail = c.tail;
    EXPECT_EQ(GetFileNames(state), c.want) << c.tail;
    EXPECT_EQ(state.settings.log_name, c.log) << c.tail;
    EXPECT_EQ(state.settings.report_name, c.report) << c.tail;
  }
}

// Further "/I" words are looked for between the first "/I" and "/O", so one after "/O" stays in
// the report's name. "/I2" is a different word and becomes a name.
TEST(CommandLineTest, EachFurtherSlashIStartsTheNextLog) {
  struct Case {
    std::string tail;
    std::vector<std::string> logs;
    std::string report;
  } cases[] = {
      {"/I a.log /O r", {"a.log"}, "r"},
      {"/I a.2.xz /I a.1.gz /I a /O week.txt",
       {"a.2.xz", "a.1.gz", "a"},
       "week.txt"},
      {"/i my log.gz /i b.log /o r", {"my log.gz", "b.log"}, "r"},
      {"/I a  /I  b /O r", {"a ", " b"}, "r"},  // one blank dropped each side
      {"/I /mnt/Ix /I /I2 /O r", {"/mnt/Ix", "/I2"}, "r"},
      // A /I after /O is the report's, as ever.
      {"/I a /O r /I b", {"a"}, "r /I b"},
  };
  for (const Case& c : cases) {
    RunState state;
    state.settings.command_tail = c.tail;
    EXPECT_EQ(GetFileNames(state), Names::kCut) << c.tail;
    EXPECT_EQ(state.settings.log_names, c.logs) << c.tail;
    EXPECT_EQ(state.settings.log_name, c.logs.front()) << c.tail;
    EXPECT_EQ(state.settings.report_name, c.report) << c.tail;
  }
}

// "/O r /I a" gives the log a negative length; "/I /O r" and "/I a /O" leave two characters where
// three must be dropped. In "/I /I b /O r" the second "/I" stands at 1, so the name before it
// would have -1 characters; in the last tail nothing follows the second "/I".
TEST(CommandLineTest, ImpossibleCutsAreIllegalFunctionCalls) {
  for (std::string tail :
       {"/O r /I a", "/I /O r", "/I a /O", "/I /I b /O r", "/I a /I /O r"}) {
    RunState state;
    state.settings.command_tail = tail;
    try {
      GetFileNames(state);
      // Reached when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << tail;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), 5) << tail;
    }
  }
}

// Column 5 means four blanks before the text; the empty line has none.
TEST(CommandLineTest, UsageTextFromColumnFive) {
  StringSink sink;
  ByteChannel channel(sink);
  ShowUsage(channel);
  EXPECT_EQ(sink.text(),
            "    QUILLBOX can not proceed based upon the command line\r\n"
            "    parameters that you provided. Please check you command line "
            "carefully!\r\n"
            "\r\n"
            "    Example: QUILLBOX /I callers.log /O filename.txt\r\n"
            "    or QUILLBOX /M for manual entry of filenames.\r\n");
}

}  // namespace
}  // namespace quillbox
