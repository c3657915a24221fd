// A run taken while the board writes its log: a last line not yet ended,
// and a seam between two logs where a rotation lost a caller line.
#include <gtest/gtest.h>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

class LiveLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = ReadFile(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log");
  }
  Result Run(const std::vector<std::string>& args,
             const std::string& env = "") {
    return RunQuillboxUnder({"bash", "-c", env + " exec \"$0\" \"$@\""}, args,
                            dir_.path());
  }
  std::string sample_;
  TempDir dir_;
};

// The ways one thread and the parallel scan (in small blocks) read a log.
const char* const kReadings[] = {
    "QUILLBOX_THREADS=1", "QUILLBOX_THREADS=4 QUILLBOX_TEST_BLOCK_SIZE=64"};

TEST_F(LiveLogTest, ALastLineNotYetWholeIsLeftOutAndAllBeforeItListed) {
  WriteFile(dir_ / "done.log", sample_);
  ASSERT_EQ(Run({"/I", "done.log", "/O", "done.txt"}).status, 0);
  const std::string done = ReadFile(dir_ / "done.txt");
  const char* cut_tails[] = {
      "     Uploaded LIVE",                       // an upload line, cut
      "     ",                                    // its leading blanks only
      "*** CALLER # 99 on Node 1 ***\r\nBob ca",  // a caller line, cut
  };
  for (const char* reading : kReadings) {
    for (const char* tail : cut_tails) {
      WriteFile(dir_ / "callers.log", sample_ + tail);
      for (const char* listing : {"--listing=text", "--listing=csv"}) {
        Result r = Run({listing, "/I", "callers.log", "/O", "r.txt"}, reading);
        ASSERT_EQ(r.status, 0) << reading << " " << tail << r.err;
        EXPECT_NE(r.err.find("quillbox: callers.log:"), std::string::npos);
        EXPECT_NE(r.err.find(": warning: the last line has no line end yet"),
                  std::string::npos)
            << r.err;
        if (std::string(listing) == "--listing=text") {
          EXPECT_EQ(ReadFile(dir_ / "r.txt"), done) << reading << " " << tail;
        }
      }
    }
    // A last line that reads whole is taken as it stands.
    WriteFile(dir_ / "callers.log",
              sample_ + "     Uploaded LIVE.ZIP at 23:59");
    Result whole = Run({"/I", "callers.log", "/O", "r.txt"}, reading);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_NE(ReadFile(dir_ / "r.txt").find("LIVE.ZIP"), std::string::npos);
  }
}

TEST_F(LiveLogTest, EveryOtherLineTheRulesCannotTakeStillFails) {
  struct Case {
    std::vector<std::string> logs;
    std::string tail;  // of the first log
  } cases[] = {
      // Ended: a whole line the rules cannot take.
      {{"callers.log"}, "     Uploaded LIVE\r\n"},
      // A Ctrl-Z ends the log's data: its last line is written.
      {{"callers.log"}, "     Uploaded LIVE\x1a"},
      // Not the last log: nobody writes it any more.
      {{"callers.log", "next.log"}, "     Uploaded LIVE"},
  };
  WriteFile(dir_ / "next.log", sample_);
  for (const Case& c : cases) {
    WriteFile(dir_ / "callers.log", sample_ + c.tail);
    WriteFile(dir_ / "r.txt", "old report");
    std::vector<std::string> args;
    for (const std::string& log : c.logs) args.insert(args.end(), {"/I", log});
    args.insert(args.end(), {"/O", "r.txt"});
    Result r = Run(args);
    EXPECT_EQ(r.status, 5) << c.tail << r.err;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  }
}

TEST_F(LiveLogTest, ACallerLineLostAtASeamIsWarnedOfAndTheNextLogReadWhole) {
  // copytruncate's window: the board wrote a caller header, the copy was
  // made, and its caller line went with the truncation.
  const std::string header = "*** CALLER # 99 on Node 1 ***\r\n";
  WriteFile(dir_ / "callers.log.1", sample_ + header);
  WriteFile(dir_ / "callers.log", sample_);
  WriteFile(dir_ / "plain.log", sample_);
  for (const char* reading : kReadings) {
    Result r = Run({"--rotated", "/I", "callers.log", "/O", "r.txt"}, reading);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "quillbox: callers.log.1: warning: it ends with a caller header "
              "whose caller line never came (lost in a rotation): callers.log "
              "is read from its own start\n");
    ASSERT_EQ(
        Run({"/I", "plain.log", "/I", "callers.log", "/O", "hand.txt"}, reading)
            .status,
        0);
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), ReadFile(dir_ / "hand.txt"));
  }
  // A later log that goes on with the caller line is read as one with it.
  WriteFile(dir_ / "callers.log", "Bob Cole called at 23:58\r\n" + sample_);
  Result joined = Run({"--rotated", "/I", "callers.log", "/O", "r.txt"});
  ASSERT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.err, "");
  // Within one log every rule stays.
  WriteFile(dir_ / "one.log", sample_ + header + sample_);
  EXPECT_EQ(Run({"/I", "one.log", "/O", "r.txt"}).status, 5);
}

}  // namespace
}  // namespace quillbox::testing
