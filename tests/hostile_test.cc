// Whole-program runs on the paths a hostile or unlucky run takes: report
// names that reach open descriptors, closed standard descriptors, links,
// FIFOs, long names, memory limits, and names read from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                  dir_ / "callers.log");
  }
  Result Bash(const std::string& script, const std::vector<std::string>& args,
              const std::string& input = "") {
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path(), input);
  }
  static std::string Golden() {
    return ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                    "tests/golden/sample_report.txt");
  }
  TempDir dir_;
};

TEST_F(HostileTest, AReportNamingAnOpenDescriptorIsWrittenThroughIt) {
  // Each name reaches descriptor 1 or 3, opened by the shell for appending.
  struct Case {
    std::string name, redirect;
  } cases[] = {
      {"/dev/stdout", ">>history.txt"},     {"/dev/fd/1", ">>history.txt"},
      {"/proc/self/fd/1", ">>history.txt"}, {"/dev/fd/3", "3>>history.txt"},
      {"/dev/stderr", "2>>history.txt"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "history.txt", "yesterday's lines\n");
    Result r = Bash("exec \"$0\" \"$@\" " + c.redirect,
                    {"/I", "callers.log", "/O", c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    std::string history = ReadFile(dir_ / "history.txt");
    EXPECT_TRUE(history.starts_with("yesterday's lines\n")) << c.name;
    size_t report = history.find(Golden());
    EXPECT_NE(report, std::string::npos) << c.name << "\n" << history;
    EXPECT_EQ(Entries(dir_.path()),
              (std::vector<std::string>{"callers.log", "history.txt"}));
    if (c.redirect.starts_with(">>")) {
      // Standard output is the report's file: none of the screen goes there.
      EXPECT_EQ(history, "yesterday's lines\n" + Golden()) << c.name;
    } else {
      EXPECT_NE(r.out.find("Writing " + c.name), std::string::npos) << c.name;
    }
  }
}

TEST_F(HostileTest, ClosedStandardDescriptorsKeepTheScreenOutOfTheReport) {
  // Enough uploads for megabytes of screen text.
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int i = 0; i < 40000; ++i)
    log += "CALLER # 1\r\nCaller " + std::to_string(i % 90) +
           " called at 00:01\r\n     Uploaded FILE" + std::to_string(i) +
           ".ZIP at 00:02\r\n";
  log += "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  WriteFile(dir_ / "busy.log", log);
  ASSERT_EQ(
      RunQuillbox({"/I", "busy.log", "/O", "want.txt"}, dir_.path()).status, 0);
  for (const char* closing : {"<&- >&-", ">&-", "<&- >&- 2>&-"}) {
    Result r = Bash(std::string("exec \"$0\" \"$@\" ") + closing,
                    {"/I", "busy.log", "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << closing;
    EXPECT_TRUE(ReadFile(dir_ / "r.txt") == ReadFile(dir_ / "want.txt"))
        << closing;
  }
}

TEST_F(HostileTest, LinksAreKept) {
  // A second hard link sees the new listing too.
  WriteFile(dir_ / "r.txt", "old");
  fs::create_hard_link(dir_ / "r.txt", dir_ / "also.txt");
  EXPECT_EQ(
      RunQuillbox({"/I", "callers.log", "/O", "r.txt"}, dir_.path()).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
  EXPECT_EQ(ReadFile(dir_ / "also.txt"), Golden());
  EXPECT_EQ(fs::hard_link_count(dir_ / "r.txt"), 2u);

  // A dangling symlink: its target is created, the link stays.
  fs::create_directory(dir_ / "pub");
  fs::create_symlink("pub/new.txt", dir_ / "dangling.txt");
  EXPECT_EQ(
      RunQuillbox({"/I", "callers.log", "/O", "dangling.txt"}, dir_.path())
          .status,
      0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
  EXPECT_EQ(ReadFile(dir_ / "pub/new.txt"), Golden());
  EXPECT_EQ(Entries(dir_ / "pub"), std::vector<std::string>{"new.txt"});

  // A symlink into a missing directory: "Path not found", the link stays.
  fs::create_symlink("nowhere/r.txt", dir_ / "lost.txt");
  Result lost =
      RunQuillbox({"/I", "callers.log", "/O", "lost.txt"}, dir_.path());
  EXPECT_EQ(lost.status, 76);
  EXPECT_TRUE(EndsWithError(lost.out, "Path not found")) << lost.out;
  EXPECT_TRUE(fs::is_symlink(dir_ / "lost.txt"));
}

TEST_F(HostileTest, AHardLinkedReportStaysIntactWhenTheScanFails) {
  WriteFile(dir_ / "r.txt", "old");
  fs::create_hard_link(dir_ / "r.txt", dir_ / "also.txt");
  WriteFile(dir_ / "bad.log", "CALLER # 1\r\nno name here\r\n");
  EXPECT_EQ(RunQuillbox({"/I", "bad.log", "/O", "r.txt"}, dir_.path()).status,
            5);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old");
  EXPECT_EQ(ReadFile(dir_ / "also.txt"), "old");
}

TEST_F(HostileTest, SigkillLeavesNoTemporaryReport) {
  WriteFile(dir_ / "r.txt", "old report");
  Result r = Bash(
      "exec 2>/dev/null; mkfifo log.fifo && exec 3<>log.fifo && "
      "printf 'CALLER # 1\\r\\n' >&3 && { \"$0\" \"$@\" & pid=$!; "
      "for i in $(seq 1000); do grep -qsE 'pipe_read|poll' /proc/$pid/wchan && "
      "break; "
      "sleep 0.01; done; kill -KILL $pid; wait $pid; s=$?; rm -f log.fifo; "
      "exit $s; }",
      {"/I", "log.fifo", "/O", "r.txt"});
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"callers.log", "r.txt"}));
}

TEST_F(HostileTest, ALaterRunRemovesWhatAKilledRunLeft) {
  // Left by killed runs: unlocked and unchanged for minutes.
  std::vector<std::string> left = {".quillbox-report-a1B2c3d4e5F6a7b8.tmp",
                                   ".quillbox-report-00ff00ff00ff00ff.tmp"};
  for (const std::string& name : left)
    WriteFile(dir_ / name, "a complete report of a killed run");
  // Whoever's they are: a run of root's that was killed leaves its own, and
  // so does another user's in a directory they share.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir_ / left[1]).c_str(), 65534, 65534), 0);
  }
  // An old report's copy a killed rewrite left before it was whole.
  WriteFile(dir_ / ".quillbox-incomplete-Xy12Zq", "part of an old");
  left.push_back(".quillbox-incomplete-Xy12Zq");
  // Not to be touched: a live run's (locked), one just made, the files to
  // recover an in-place rewrite from, a user's own files, and names of
  // other shapes.
  const std::vector<std::string> kept = {
      ".quillbox-report-lockedlockedlock.tmp",
      ".quillbox-report-justmadejustmade.tmp",
      ".quillbox-new-abc123",
      ".quillbox-old-abc123",
      ".quillbox-backup",
      ".quillbox-notes1",
      ".quillbox-a1b2c3",
      ".quillbox-report-a1b2c3d4e5f6a7b.tmp",
      ".quillbox-report-a1b2c3d4e5f6a7b8",
      ".quillbox-report-a1b2c3d4e5f6a7b8.tmp~"};
  for (const std::string& name : kept) WriteFile(dir_ / name, "keep");
  std::string old_ones;
  for (const std::string& name : left) old_ones += " '" + name + "'";
  for (const std::string& name : kept)
    if (name.find("justmade") == std::string::npos)
      old_ones += " '" + name + "'";
  ASSERT_EQ(std::system(("cd '" + dir_.path().string() +
                         "' && touch -d '2 minutes ago'" + old_ones)
                            .c_str()),
            0);
  // The lock is held through descriptor 9, which quillbox inherits.
  Result r = Bash(
      "exec 9<.quillbox-report-lockedlockedlock.tmp && flock -x 9 && "
      "exec \"$0\" \"$@\"",
      {"/I", "callers.log", "/O", "r.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> want = kept;
  want.push_back("callers.log");
  want.push_back("r.txt");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(dir_.path()), want);
}

TEST_F(HostileTest, ReportNamesUpToTheNameLimit) {
  for (size_t length : {200u, 239u, 255u}) {
    std::string name(length - 4, 'r');
    name += ".txt";
    Result r = RunQuillbox({"/I", "callers.log", "/O", name}, dir_.path());
    EXPECT_EQ(r.status, 0) << length << r.out;
    EXPECT_EQ(ReadFile(dir_ / name), Golden()) << length;
    fs::remove(dir_ / name);
  }
}

TEST_F(HostileTest, AFifoReportWithoutAReaderFailsAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "r.fifo").c_str(), 0644), 0);
  Result r = Bash("exec timeout 20 \"$0\" \"$@\"",
                  {"/I", "callers.log", "/O", "r.fifo"});
  EXPECT_EQ(r.status, 68);
  EXPECT_TRUE(EndsWithError(r.out, "Device unavailable")) << r.out;
  // With a reader (here the shell, before and after the run) it works as
  // before.
  Result read = Bash(
      "exec 3<>r.fifo; \"$0\" \"$@\"; s=$?; head -c 50 <&3 >got.txt; exit $s",
      {"/I", "callers.log", "/O", "r.fifo"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "got.txt"), Golden().substr(0, 50));
}

TEST_F(HostileTest, OutOfMemoryIsAnErrorOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more memory than the limit";
#else
  if (UnderEmulator())
    GTEST_SKIP() << "under an emulator the limit binds the emulator too";
  // Limits from one under which the program cannot even start to one
  // under which it runs: in between, its buffers do not fit ("Out of
  // memory"), then its texts ("Out of string space").
  int out_of_memory = 0;
  for (int kib = 4000; kib <= 12000; kib += 250) {
    WriteFile(dir_ / "r.txt", "old report");
    Result r = Bash("ulimit -v " + std::to_string(kib) + "; exec \"$0\" \"$@\"",
                    {"/I", "callers.log", "/O", "r.txt"});
    // Not loaded, or the C++ runtime could not set up its own reserve (it
    // then cannot throw at all): nothing of the program ran.
    if ((r.status == 127 || r.status == 134) && r.out.empty()) continue;
    ASSERT_TRUE(r.status == 0 || r.status == 7 || r.status == 14)
        << kib << " KiB: " << r.status << " " << r.out;
    if (r.status == 0) {
      EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
      continue;
    }
    EXPECT_TRUE(EndsWithError(
        r.out, r.status == 7 ? "Out of memory" : "Out of string space"))
        << r.out;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
    EXPECT_EQ(Entries(dir_.path()),
              (std::vector<std::string>{"callers.log", "r.txt"}));
    out_of_memory += r.status == 7;
  }
  EXPECT_GT(out_of_memory, 0);
#endif
}

TEST_F(HostileTest, NamesFromAPipe) {
  // A NUL in a name is a bad name, not a shorter one.
  Result nul = RunQuillbox({"/M"}, dir_.path(),
                           std::string("callers.log\0junk\nr.txt\n", 23));
  EXPECT_EQ(nul.status, 64);
  EXPECT_TRUE(EndsWithError(nul.out, "Bad file name")) << nul.out;
  // A very long first answer keeps its first 255 characters, and the next
  // line is the second answer.
  std::string name(255, 'c');
  fs::copy_file(dir_ / "callers.log", dir_ / name);
  Result longer =
      RunQuillbox({"/M"}, dir_.path(), std::string(5 << 20, 'c') + "\nr.txt\n");
  EXPECT_EQ(longer.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
}

}  // namespace
}  // namespace quillbox::testing

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// A name from outside never reaches standard error raw: in --verbose's
// lines, the warnings and an error's diagnostic, its control bytes are
// escapes, so that no name moves the cursor or splits a line.
TEST(HostileNameTest, NamesReachStandardErrorEscaped) {
  TempDir dir;
  const std::string hostile = "cal\033[31mlers\nx.log";
  // A log without an opening line and with LFs alone: a warning each.
  WriteFile(dir / hostile, "*** CALLER # 1 on Node 1 ***\nNo one\n");
  WriteFile(dir / "plain.log", LogWithUploads(3));
  struct Case {
    std::vector<std::string> args;
    const char* says;  // a line it must hold, escaped
  } cases[] = {
      {{"--verbose", "/I", "plain.log", "/I", hostile, "/O", "r.txt"},
       "quillbox: reading cal\\x1b[31mlers\\nx.log"},
      {{"/I", hostile + ".none", "/O", "r.txt"},
       "quillbox: cal\\x1b[31mlers\\nx.log.none: "},
      {{"/I", hostile, "/O", "r.txt"},
       "quillbox: cal\\x1b[31mlers\\nx.log: warning: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = RunQuillbox(args, dir.path());
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    for (size_t at = r.err.find('\n'); at != std::string::npos;
         at = r.err.find('\n', at + 1))
      EXPECT_TRUE(at + 1 == r.err.size() ||
                  r.err.compare(at + 1, 9, "quillbox:") == 0)
          << "a line split: " << r.err;
  }
}

}  // namespace
}  // namespace quillbox::testing

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// Logs are open only while each is read: two hundred rotated logs read
// under a limit of forty descriptors, as by hand; and a log that another
// file takes the name of between the check and its turn is an error, not
// a log read twice.
TEST(ManyLogsTest, ARunOfManyLogsNeedsFewDescriptors) {
  TempDir dir;
  std::vector<std::string> by_hand = {"--quiet"};
  for (int n = 200; n >= 1; --n) {
    const std::string name = "callers.log." + std::to_string(n);
    WriteFile(dir / name,
              "     Uploaded F" + std::to_string(n) + ".ZIP at 01:00\r\n");
    by_hand.insert(by_hand.end(), {"/I", name});
  }
  WriteFile(dir / "callers.log", LogWithUploads(3, true));
  by_hand.insert(by_hand.end(), {"/I", "callers.log", "/O", "hand.txt"});
  Result rotated = RunQuillboxUnder(
      {"bash", "-c", "ulimit -n 40 && exec \"$0\" \"$@\""},
      {"--quiet", "--rotated", "/I", "callers.log", "/O", "r.txt"}, dir.path());
  ASSERT_EQ(rotated.status, 0) << rotated.err;
  ASSERT_EQ(RunQuillbox(by_hand, dir.path()).status, 0);
  EXPECT_EQ(ReadFile(dir / "r.txt"), ReadFile(dir / "hand.txt"));
  EXPECT_NE(ReadFile(dir / "r.txt").find("F200.ZIP"), std::string::npos);
}

}  // namespace
}  // namespace quillbox::testing
