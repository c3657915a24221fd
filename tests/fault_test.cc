// Whole-program runs under faults: a full disk, signals in the middle of a
// scan, huge fields, files without access, FIFOs and logs that change while
// they are read. Each must end with its message and status, keep the old
// report, and leave no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// Shell text that waits (at most ~10 s) until the quillbox started as $pid
// is blocked reading a pipe or FIFO, the log: it is then in the middle of
// the scan, with its report open.
const std::string kUntilReadingAPipe =
    "for i in $(seq 1000); do grep -qsE 'pipe_read|poll' /proc/$pid/wchan && "
    "break; "
    "sleep 0.01; done; ";

// Shell text that waits (at most ~10 s) until the quillbox started as $pid
// has read a megabyte (of its log: its libraries are mapped, not read).
const std::string kUntilLogIsBeingRead =
    "for i in $(seq 5000); do [ \"$(awk '/^rchar/{print $2}' /proc/$pid/io "
    "2>/dev/null)\" -gt 1048576 ] 2>/dev/null && break; sleep 0.002; done; ";

class FaultTest : public ::testing::Test {
 protected:
  Result Bash(const std::string& script, const std::vector<std::string>& args) {
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path());
  }
  TempDir dir_;
};

TEST_F(FaultTest, DiskFillingUpKeepsTheOldReport) {
  WriteFile(dir_ / "big.log", LogWithUploads(4000));
  // Writes past 16 KiB fail with EFBIG, as on a full disk, whether or not
  // SIGXFSZ came ignored: the run ends on its error path, with its line.
  for (const char* trap : {"trap '' XFSZ; ", ""}) {
    WriteFile(dir_ / "r.txt", "old report");
    Result r = Bash(std::string("ulimit -f 16; ") + trap + "exec \"$0\" \"$@\"",
                    {"/I", "big.log", "/O", "r.txt"});
    EXPECT_EQ(r.status, 61) << trap;
    EXPECT_TRUE(EndsWithError(r.out, "Disk full")) << r.out;
    EXPECT_EQ(r.err, "quillbox: r.txt: Disk full: File too large\n") << trap;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
    EXPECT_EQ(Entries(dir_.path()),
              (std::vector<std::string>{"big.log", "r.txt"}));
  }
}

TEST_F(FaultTest, SigpipeNeverCostsTheReport) {
  // A signal whose default ends a process but that does not end a run:
  // the report is what the run is for, whoever reads the screen.
  setenv("LOG", LogWithUploads(20).c_str(), 1);
  Result r = Bash(
      "mkfifo log.fifo && exec 3<>log.fifo && { \"$0\" \"$@\" 3>&- & pid=$!; " +
          kUntilReadingAPipe +
          "kill -PIPE $pid; printf %s \"$LOG\" >&3; exec 3>&-; wait $pid; "
          "s=$?; rm -f log.fifo; exit $s; }",
      {"/I", "log.fifo", "/O", "r.txt"});
  unsetenv("LOG");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(dir_ / "r.txt").find("FILE19.ZIP"), std::string::npos);
}

TEST_F(FaultTest, SignalsInTheMiddleOfAScanKeepTheOldReport) {
  // The log is a FIFO held open, so the scan waits in the middle of it.
  // Each signal whose default action ends the process; a list of two sends
  // them one right after the other, and the first one handled ends the run
  // (of two pending at once, the kernel hands over the lower first).
  struct Case {
    std::vector<int> signals;
  } cases[] = {
      {{SIGHUP}},          {{SIGTERM}},
      {{SIGINT}},          {{SIGQUIT}},
      {{SIGUSR1}},         {{SIGUSR2}},
      {{SIGALRM}},         {{SIGXCPU}},
      {{SIGVTALRM}},       {{SIGPROF}},
      {{SIGPWR}},          {{SIGSYS}},
      {{SIGTRAP}},         {{SIGIO}},
      {{SIGRTMIN + 2}},    {{SIGRTMAX}},
      {{SIGHUP, SIGTERM}}, {{SIGTERM, SIGTERM}},
      {{SIGINT, SIGHUP}},  {{SIGUSR1, SIGTERM}},
  };
  setenv("LOG", LogWithUploads(50).c_str(), 1);
  for (const Case& c : cases) {
    WriteFile(dir_ / "r.txt", "old report");
    std::string kills;
    for (int signal : c.signals)
      kills += "kill -" + std::to_string(signal) + " $pid; ";
    // set -m: a job of its own, so that SIGINT is not ignored in it.
    std::string script =
        "exec 2>/dev/null; set -m; mkfifo log.fifo && exec 3<>log.fifo && "
        "printf '%s' \"$LOG\" >&3 && { \"$0\" \"$@\" & pid=$!; " +
        kUntilReadingAPipe + kills +
        "wait $pid; status=$?; rm -f log.fifo; exit $status; }";
    Result r = Bash(script, {"/I", "log.fifo", "/O", "r.txt"});
    EXPECT_TRUE(r.status == 128 + c.signals.front() ||
                r.status == 128 + c.signals.back())
        << kills << ": " << r.status;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report") << kills;
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"r.txt"}) << kills;
  }
  unsetenv("LOG");
}

TEST_F(FaultTest, AHugeFieldFailsInBoundedMemory) {
  {
    int fd = open((dir_ / "huge.log").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(write(fd, block.data(), block.size()),
                static_cast<ssize_t>(block.size()));
    close(fd);
  }
  Result r = RunQuillbox({"/I", "huge.log", "/O", "r.txt"}, dir_.path());
  EXPECT_EQ(r.status, 5);
  EXPECT_TRUE(EndsWithError(r.out, "Illegal function call")) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
  // Measured as its own process, whatever this one holds.
  int status = 0;
  long peak =
      PeakRssKib({"/I", "huge.log", "/O", "r.txt"}, dir_.path(), status);
  if (peak < 0) GTEST_SKIP() << "/usr/bin/time is not installed";
  EXPECT_EQ(status, 5);
  EXPECT_LT(peak, 64 * 1024);
}

// Permission bits do not hold for root, so as root these runs are made as
// the user nobody.
class AccessTest : public FaultTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) return;
    fs::permissions(dir_.path(), fs::perms::all);
    Result probe = RunQuillboxUnder(kAsNobody, {"--version"}, dir_.path());
    if (probe.status != 0)
      GTEST_SKIP() << "cannot run quillbox as nobody (setpriv failed or the "
                      "build is not reachable for nobody): access faults not "
                      "tested";
  }
  Result RunAsUser(const std::vector<std::string>& args) {
    if (geteuid() != 0) return RunQuillbox(args, dir_.path());
    return RunQuillboxUnder(kAsNobody, args, dir_.path());
  }
  const std::vector<std::string> kAsNobody = {
      "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
};

TEST_F(AccessTest, UnreadableLogReadOnlyReportAndLockedDirectory) {
  WriteFile(dir_ / "callers.log", LogWithUploads(3));
  WriteFile(dir_ / "secret.log", LogWithUploads(3));
  chmod((dir_ / "secret.log").c_str(), 0);
  WriteFile(dir_ / "ro.txt", "old report");
  chmod((dir_ / "ro.txt").c_str(), 0444);
  fs::create_directory(dir_ / "locked");
  chmod((dir_ / "locked").c_str(), 0555);
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"/I", "secret.log", "/O", "r.txt"}},
      {{"/I", "callers.log", "/O", "ro.txt"}},
      {{"/I", "callers.log", "/O", "locked/r.txt"}},
  };
  for (const Case& c : cases) {
    Result r = RunAsUser(c.args);
    EXPECT_EQ(r.status, 75) << c.args[1] << " " << c.args[3];
    EXPECT_TRUE(EndsWithError(r.out, "Path/File access error")) << r.out;
  }
  EXPECT_EQ(ReadFile(dir_ / "ro.txt"), "old report");
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
}

// A report the rename could not replace is written in place, and only once
// the scan has succeeded: in a directory we may not write, and another
// user's file in a sticky directory.
TEST_F(AccessTest, AWritableReportInADirectoryWeMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up other owners";
  WriteFile(dir_ / "callers.log", LogWithUploads(3));
  WriteFile(dir_ / "bad.log", "CALLER # 1\r\nno name here\r\n");
  fs::create_directory(dir_ / "ro");
  fs::create_directory(dir_ / "shared");
  chmod((dir_ / "shared").c_str(), 01777);
  WriteFile(dir_ / "ro/r.txt", "old");
  chmod((dir_ / "ro/r.txt").c_str(), 0666);
  chmod((dir_ / "ro").c_str(), 0555);
  WriteFile(dir_ / "shared/theirs.txt", "old");
  chmod((dir_ / "shared/theirs.txt").c_str(), 0666);
  ASSERT_EQ(chown((dir_ / "shared/theirs.txt").c_str(), 65533, 65533), 0);
  for (const char* report : {"ro/r.txt", "shared/theirs.txt"}) {
    EXPECT_EQ(RunAsUser({"/I", "bad.log", "/O", report}).status, 5) << report;
    EXPECT_EQ(ReadFile(dir_ / report), "old") << report;
    Result r = RunAsUser({"/I", "callers.log", "/O", report});
    EXPECT_EQ(r.status, 0) << report << r.out;
    EXPECT_NE(ReadFile(dir_ / report).find("FILE2.ZIP"), std::string::npos)
        << report;
  }
  EXPECT_EQ(Entries(dir_ / "ro"), std::vector<std::string>{"r.txt"});
  EXPECT_EQ(Entries(dir_ / "shared"), std::vector<std::string>{"theirs.txt"});
}

TEST_F(AccessTest, AnotherUsersReportKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up other owners";
  // In a directory nobody may write, so that a rename would do; but a new
  // file would be nobody's, or of nobody's group: rewritten in place.
  WriteFile(dir_ / "callers.log", LogWithUploads(3));
  fs::create_directory(dir_ / "open");
  chmod((dir_ / "open").c_str(), 0777);
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
  } cases[] = {{"daemons.txt", 1, 1}, {"grouped.txt", 65534, 1}};
  for (const Case& c : cases) {
    std::string report = std::string("open/") + c.name;
    WriteFile(dir_ / report, "old");
    chmod((dir_ / report).c_str(), 0666);
    ASSERT_EQ(chown((dir_ / report).c_str(), c.uid, c.gid), 0);
    Result r = RunAsUser({"/I", "callers.log", "/O", report});
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_NE(ReadFile(dir_ / report).find("FILE2.ZIP"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dir_ / report).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.uid) << c.name;
    EXPECT_EQ(st.st_gid, c.gid) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << c.name;
  }
  EXPECT_EQ(Entries(dir_ / "open"),
            (std::vector<std::string>{"daemons.txt", "grouped.txt"}));
}

TEST_F(AccessTest, AStrangersLinkInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up other owners";
  WriteFile(dir_ / "callers.log", LogWithUploads(3));
  fs::create_directory(dir_ / "tmp");
  chmod((dir_ / "tmp").c_str(), 01777);
  WriteFile(dir_ / "precious.txt", "precious");
  ASSERT_EQ(chown((dir_ / "precious.txt").c_str(), 65534, 65534), 0);
  fs::create_symlink("../precious.txt", dir_ / "tmp/r.txt");
  ASSERT_EQ(lchown((dir_ / "tmp/r.txt").c_str(), 65533, 65533), 0);
  Result r = RunAsUser({"/I", "callers.log", "/O", "tmp/r.txt"});
  EXPECT_EQ(r.status, 70);
  EXPECT_TRUE(EndsWithError(r.out, "Permission denied")) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "precious.txt"), "precious");
}

TEST_F(FaultTest, FifoLogs) {
  const std::string kFeed =
      "mkfifo log.fifo && { printf '%s' \"$LOG\" >log.fifo & } && "
      "\"$0\" \"$@\"; status=$?; rm -f log.fifo; exit $status";
  // A writer that sends a whole log: an ordinary run.
  setenv("LOG", LogWithUploads(20).c_str(), 1);
  Result fed = Bash(kFeed, {"/I", "log.fifo", "/O", "r.txt"});
  EXPECT_EQ(fed.status, 0) << fed.out;
  EXPECT_NE(ReadFile(dir_ / "r.txt").find("FILE19.ZIP"), std::string::npos);
  // A writer that sends nothing: an empty log.
  setenv("LOG", "", 1);
  Result empty = Bash(kFeed, {"/I", "log.fifo", "/O", "r2.txt"});
  unsetenv("LOG");
  EXPECT_EQ(empty.status, 62);
  EXPECT_TRUE(EndsWithError(empty.out, "Input past end of file")) << empty.out;

  // A writer that comes only after the run has opened the FIFO: the run
  // waits for it (in poll, so that the screen is up and drawn meanwhile).
  setenv("LOG", LogWithUploads(20).c_str(), 1);
  Result late = Bash(
      "mkfifo late.fifo && { \"$0\" \"$@\" & pid=$!; " + kUntilReadingAPipe +
          "timeout 10 sh -c 'printf %s \"$LOG\" >late.fifo'; wait $pid; }",
      {"/I", "late.fifo", "/O", "r3.txt"});
  unsetenv("LOG");
  EXPECT_EQ(late.status, 0) << late.out;
  EXPECT_NE(ReadFile(dir_ / "r3.txt").find("FILE19.ZIP"), std::string::npos);
}

TEST_F(FaultTest, ALogThatChangesSizeWhileItIsRead) {
  std::string chunk = LogWithUploads(20000), log;
  while (log.size() < (40 << 20)) log += chunk;  // 40 MB: a scan of a while
  for (const char* change : {"truncate -s 100000 log", "truncate -s 0 log",
                             "printf '%s' \"$MORE\" >>log"}) {
    WriteFile(dir_ / "log", log);
    setenv("MORE", LogWithUploads(1000).c_str(), 1);
    fs::remove(dir_ / "changed-mid-run");
    Result r =
        Bash("{ \"$0\" \"$@\" & pid=$!; " + kUntilLogIsBeingRead +
                 "s=$(cut -d' ' -f3 /proc/$pid/stat 2>/dev/null); " + change +
                 "; [ -n \"$s\" ] && [ \"$s\" != Z ] && "
                 "touch changed-mid-run; wait $pid; }",
             {"/I", "log", "/O", "r.txt"});
    // The run was still going when the change began.
    EXPECT_TRUE(fs::exists(dir_ / "changed-mid-run")) << change;
    unsetenv("MORE");
    // A clean run or a clean message, never a crash.
    EXPECT_TRUE(r.status == 0 || EndsWithError(r.out, "[A-Za-z/ ]+"))
        << change << ": " << r.status;
    EXPECT_LT(r.status, 128) << change;
  }
}

TEST_F(FaultTest, HostileLogsNeverCrash) {
  // Arbitrary bytes, weighted towards the ones the rules care about.
  static const char kRaw[] = "\0\x1a\r\n\",  \t\x1b\x7f\xff\x80";
  const std::string kBytes = std::string(kRaw, sizeof kRaw - 1) +
                             "CALLER #Uploaded at called This callers log";
  std::mt19937 random(8);
  for (int round = 0; round < 30; ++round) {
    std::string log;
    size_t size = random() % 20000;
    while (log.size() < size) {
      if (random() % 4 == 0)
        log += "     Uploaded X" + std::to_string(random() % 50) + ".ZIP at ";
      else
        log += kBytes[random() % kBytes.size()];
    }
    WriteFile(dir_ / "hostile.log", log);
    Result r = RunQuillbox({"/I", "hostile.log", "/O", "r.txt"}, dir_.path());
    EXPECT_LT(r.status, 128) << ::testing::PrintToString(log);
    if (r.status != 0) {
      EXPECT_TRUE(EndsWithError(r.out, "[A-Za-z/ ]+"));
    }
  }
}

}  // namespace
}  // namespace quillbox::testing
