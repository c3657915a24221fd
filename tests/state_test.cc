// --state: a run that takes up the reading where the state left it gives,
// byte for byte, every output and every warning a full run gives; a state
// it cannot prove is read past, with one warning, never into a different
// listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const char* const kForms[] = {"csv", "json", "html", "ansi"};

class StateTest : public ::testing::Test {
 protected:
  // The run with every output, named after `tag`; with a state or not.
  Result RunAll(const std::string& tag, bool with_state,
                const std::vector<std::string>& extra = {},
                const std::vector<std::string>& logs = {"callers.log"}) {
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (with_state) args.push_back("--state=s.qb");
    for (const char* form : kForms)
      args.push_back(std::string("--write=") + form + ":" + tag + "." + form);
    for (const std::string& log : logs) args.insert(args.end(), {"/I", log});
    args.insert(args.end(), {"/O", tag + ".txt"});
    return RunQuillboxUnder({"bash", "-c",
                             "QUILLBOX_TEST_NOW=2026-12-26T04:30:00 exec "
                             "\"$0\" \"$@\""},
                            args, dir_.path());
  }
  // Every output of the runs `a` and `b` the same, and what they said.
  void ExpectSame(const Result& a, const Result& b, const std::string& what) {
    EXPECT_EQ(a.status, b.status) << what << "\n" << a.err << b.err;
    EXPECT_EQ(a.err, b.err) << what;
    EXPECT_TRUE(ReadFile(dir_ / "kept.txt") == ReadFile(dir_ / "full.txt"))
        << what;
    for (const char* form : kForms)
      EXPECT_TRUE(ReadFile(dir_ / (std::string("kept.") + form)) ==
                  ReadFile(dir_ / (std::string("full.") + form)))
          << what << " " << form;
  }
  TempDir dir_;
};

// Logs whose readings are easy to get wrong when taken up: the sample; a
// log without an opening line whose calls pass midnight, with dated caller
// lines; quoted fields over line ends, lone CRs, LF-only stretches, NULs.
std::vector<std::string> HazardLogs() {
  std::vector<std::string> logs;
  logs.push_back(
      ReadFile(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log"));
  logs.push_back(
      "*** CALLER # 7 on Node 2 at 23:50 ***\r\n"
      "Ann Lee called at 23:50 from Macon, GA\r\n"
      "     Uploaded A.ZIP at 23:55\r\n"
      "     Uploaded B.ZIP at 00:05\r\n"
      "*** CALLER # 8 on Node 1 ***\r\n"
      "Bo Dow called 12-22-26 at 00:10 from Erie, PA\r\n"
      "     Uploaded C.ZIP at 00:11\r\n"
      "*** CALLER # 9 on Node 0 at 00:20 ***\r\n"
      "Ann Lee called at 00:20\r\n"
      "     Uploaded D.ZIP at 00:21\r\n"
      "This callers log was ended 12-22-2026  00:30!<<<<<<<<<<<<\r\n");
  // With NULs in it: its length from the array, not from a NUL.
  static constexpr char kHazards[] =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n"
      "*** CALLER # 1 on Node 1 at 00:01 ***\r\n"
      "Cy Dow called at 00:01\r\n"
      "     Uploaded \"QUOTED,\r\nOVER TWO.ZIP\" at 00:02\r\n"
      "     Uploaded Q.ZIP at 00:03\r\n"
      "CR alone\rUploaded CR.ZIP at 00:04\r\n"
      "an LF\nthen\n     Uploaded LF.ZIP at 00:05\r\n"
      "NUL\0 in Uploaded N\0UL.ZIP at 00:06\r\n"
      "x, y, CALLER # 9, Di Fay called at 00:07, Uploaded C.ZIP at 00:08\r\n"
      "*** CALLER # 2 on Node 3 at 00:09 ***\r\n"
      "\"Ed, Quoted\" called at 00:09\r\n"
      "     Uploaded E.ZIP at 00:10\r\n";
  logs.emplace_back(kHazards, sizeof kHazards - 1);
  return logs;
}

// At every line end of each log, and inside some lines, as a board leaves
// its log: each run with the state, from the state the run before left,
// gives what a full run of the bytes so far gives, and so does the last,
// of the whole log.
TEST_F(StateTest, EachRunTakenUpGivesWhatAFullRunGives) {
  const std::vector<std::vector<std::string>> options = {
      {}, {"--since=2026-12-21"}};
  for (const std::string& log : HazardLogs()) {
    for (const std::vector<std::string>& extra : options) {
      fs::remove(dir_ / "s.qb");
      // The sample's lines are many: some of them, and the insides of some.
      const bool long_log = log.size() > 2000;
      if (long_log && !extra.empty()) continue;
      std::vector<size_t> cuts;
      size_t line_ends = 0;
      for (size_t at = 1; at < log.size(); ++at)
        if ((log[at - 1] == '\n' && ++line_ends % (long_log ? 6 : 1) == 0) ||
            at % 97 == 0)
          cuts.push_back(at);
      cuts.push_back(log.size());
      for (size_t cut : cuts) {
        WriteFile(dir_ / "callers.log", log.substr(0, cut));
        Result kept = RunAll("kept", true, extra);
        Result full = RunAll("full", false, extra);
        ExpectSame(kept, full, "cut at " + std::to_string(cut));
        if (HasFailure()) return;
      }
      EXPECT_TRUE(fs::exists(dir_ / "s.qb"));
    }
  }
}

// The state is really used: a log the state has read is not read again,
// as its bytes, changed behind its back past where the state proves them,
// show.
TEST_F(StateTest, WhatTheStateReadIsNotReadAgain) {
  const std::string log = LogWithUploads(400);
  WriteFile(dir_ / "callers.log", log);
  ASSERT_EQ(RunAll("kept", true).status, 0);
  // The middle of the log, which no mark covers, turned into other names.
  std::string changed = log;
  const size_t at = changed.find("FILE200.ZIP");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 11, "CHANGED.ZZZ");
  // Far from both marks.
  ASSERT_GT(at, 4096u);
  ASSERT_LT(at + 4096, changed.size());
  WriteFile(dir_ / "callers.log", changed + "     Uploaded MORE.ZIP at 9\r\n");
  Result kept = RunQuillbox({"--quiet", "--verbose", "--state=s.qb", "/I",
                             "callers.log", "/O", "kept.txt"},
                            dir_.path());
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_THAT(kept.err, HasSubstr("quillbox: reading callers.log from byte "));
  const std::string report = ReadFile(dir_ / "kept.txt");
  EXPECT_THAT(report, HasSubstr("FILE200.ZIP"));
  EXPECT_THAT(report, HasSubstr("MORE.ZIP"));
  EXPECT_EQ(report.find("CHANGED.ZZZ"), std::string::npos);
}

// Rotation by rename, with --rotated: the rotated log is proven where the
// state left it, read on to its end, and the new log read; the same as a
// full run over the logs as they are now, what they say of the rotated
// log's line ends too.
TEST_F(StateTest, ARotationByRenameIsReadOnFromTheState) {
  for (const std::string end : {"\r\n", "\n"}) {
    auto ended = [&](std::string log) {
      for (size_t at = 0;
           end == "\n" && (at = log.find("\r\n", at)) != std::string::npos;)
        log.erase(at, 1);
      return log;
    };
    SCOPED_TRACE(end == "\n" ? "LF only" : "CR LF");
    fs::remove(dir_ / "s.qb");
    fs::remove(dir_ / "callers.log.1");
    const std::string log = ended(LogWithUploads(30));
    const size_t half = log.find(end, log.size() / 2) + end.size();
    WriteFile(dir_ / "callers.log", log.substr(0, half));
    ASSERT_EQ(RunAll("kept", true, {"--rotated"}).status, 0);
    WriteFile(dir_ / "callers.log", log);  // the rest, then rotated
    fs::rename(dir_ / "callers.log", dir_ / "callers.log.1");
    WriteFile(dir_ / "callers.log", LogWithUploads(9, true));
    Result kept = RunAll("kept", true, {"--rotated", "--verbose"});
    Result full = RunAll("full", false, {"--rotated", "--verbose"});
    // (Lines of LF alone read as one: the state stood at its start.)
    if (end == "\r\n") {
      EXPECT_THAT(kept.err,
                  HasSubstr("quillbox: reading callers.log.1 from byte " +
                            std::to_string(half)));
    }
    kept.err = full.err = "";
    ExpectSame(kept, full, "rotated");
    // And the next run takes up the new log.
    WriteFile(dir_ / "callers.log",
              LogWithUploads(9, true) + "     Uploaded LATE.ZIP at 23:59\r\n");
    ExpectSame(RunAll("kept", true, {"--rotated"}),
               RunAll("full", false, {"--rotated"}), "after");
  }
}

// A state that cannot be used is read past with one warning, and the run
// gives a full run's outputs and keeps a state that can be.
TEST_F(StateTest, AStateItCannotUseIsReadPastWithAWarning) {
  const std::string log = LogWithUploads(20);
  struct Case {
    const char* what;
    std::vector<std::string> extra;  // the second run's options
    void (*spoil)(const fs::path& dir);
    const char* warning;
  };
  const Case cases[] = {
      {"a changed byte",
       {},
       [](const fs::path& dir) {
         std::string state = ReadFile(dir / "s.qb");
         state[state.size() / 2] ^= 1;
         WriteFile(dir / "s.qb", state);
       },
       "not a state this program keeps, or damaged"},
      {"cut short",
       {},
       [](const fs::path& dir) {
         fs::resize_file(dir / "s.qb", fs::file_size(dir / "s.qb") - 1);
       },
       "not a state this program keeps, or damaged"},
      {"another file",
       {},
       [](const fs::path& dir) { WriteFile(dir / "s.qb", "notes\n"); },
       "not a state this program keeps, or damaged"},
      {"other logs",
       {"--rotated"},
       [](const fs::path&) {},
       "the state was kept for other logs"},
      {"the log rewritten",
       {},
       [](const fs::path& dir) {
         std::string log = ReadFile(dir / "callers.log");
         log[40] ^= 1;
         WriteFile(dir / "callers.log", log);
       },
       "the state does not match callers.log"},
      {"the log cut short",
       {},
       [](const fs::path& dir) { fs::resize_file(dir / "callers.log", 100); },
       "the state does not match callers.log"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "callers.log", log);
    fs::remove(dir_ / "s.qb");
    ASSERT_EQ(RunAll("kept", true).status, 0);
    c.spoil(dir_.path());
    Result kept = RunAll("kept", true, c.extra);
    Result full = RunAll("full", false, c.extra);
    EXPECT_EQ(kept.err, std::string("quillbox: s.qb: ") + c.warning +
                            "; the logs are read in full\n" + full.err)
        << c.what;
    kept.err = full.err;
    ExpectSame(kept, full, c.what);
    // The state it kept is good: the next run uses it, and says nothing.
    ExpectSame(RunAll("kept", true, c.extra), full, c.what);
  }
}

// A state kept for another window (as --since=today's is each day) is
// read past without a warning; --verbose says so.
TEST_F(StateTest, AnotherWindowIsReadInFullWithoutAWarning) {
  WriteFile(dir_ / "callers.log", LogWithUploads(20));
  ASSERT_EQ(RunAll("kept", true).status, 0);
  Result kept = RunAll("kept", true, {"--since=2026-12-21", "--verbose"});
  Result full = RunAll("full", false, {"--since=2026-12-21", "--verbose"});
  EXPECT_EQ(kept.err,
            "quillbox: s.qb: the state was kept for another window; "
            "the logs are read in full\n" +
                full.err);
  kept.err = full.err;
  ExpectSame(kept, full, "another window");
  // Other logs are no other window, whatever the logs are named.
  WriteFile(dir_ / "window", LogWithUploads(20));
  WriteFile(dir_ / "6:window", LogWithUploads(3));
  ASSERT_EQ(RunAll("kept", true, {}, {"window", "6:window"}).status, 0);
  EXPECT_THAT(RunAll("kept", true, {}, {"window"}).err,
              HasSubstr("s.qb: the state was kept for other logs"));
}

// A run that fails keeps the state it had, and so do the outputs.
TEST_F(StateTest, ARunThatFailsLeavesTheStateAsItWas) {
  WriteFile(dir_ / "callers.log", LogWithUploads(20));
  ASSERT_EQ(RunAll("kept", true).status, 0);
  const std::string state = ReadFile(dir_ / "s.qb");
  // A caller line without "called": the log's error, in a whole line.
  WriteFile(dir_ / "callers.log",
            LogWithUploads(20) +
                "*** CALLER # 99 on Node 1 ***\r\nNo one\r\n"
                "     Uploaded X.ZIP at 1\r\n");
  Result failed = RunAll("kept", true);
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "s.qb"), state);
}

TEST_F(StateTest, RefusedWhereNoStateCouldBeProven) {
  WriteFile(dir_ / "callers.log", LogWithUploads(3));
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--state=s.qb", "/I", "-", "/O", "r.txt"},
       "quillbox: --state needs logs it can read again, and '-' is a "
       "stream\n"},
      {{"--state=s.qb", "/I", "fifo", "/O", "r.txt"},
       "quillbox: --state needs logs it can read again, and 'fifo' is a "
       "stream\n"},
      {{"--state=fifo", "/I", "callers.log", "/O", "r.txt"},
       "quillbox: --state: 'fifo' is not a file the state can be kept in\n"},
      {{"--state=dir", "/I", "callers.log", "/O", "r.txt"},
       "quillbox: --state: 'dir' is not a file the state can be kept in\n"},
      {{"--state=callers.log", "/I", "callers.log", "/O", "r.txt"},
       "quillbox: --state: 'callers.log' is a log\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result result = RunQuillbox(args, dir_.path());
    EXPECT_EQ(result.status, 2) << c.says;
    EXPECT_EQ(result.err, c.says);
    EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
  }
}

}  // namespace
}  // namespace quillbox::testing
