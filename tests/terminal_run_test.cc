// Whole-program runs in a real terminal: a tmux server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/texts.h"
#include "run_helper.h"
#include "tmux_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// The pane runs quillbox between two `stty -g`, then waits. Its pid goes to
// the file `pid` (sh execs quillbox, so the pid is the same).
std::string Script(const std::string& args, const std::string& env = "") {
  return "stty -g > before\nsh -c 'echo $$ > pid; " + env + " exec " +
         std::string(QUILLBOX_BINARY) + " " + args +
         "'\necho $? > status.tmp\nstty -g > after\nmv status.tmp status\n"
         "exec sleep 600\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TerminalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed: skipped";
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                  dir_ / "callers.log");
  }
  void ExpectTerminalRestored() {
    EXPECT_EQ(ReadFile(dir_ / "before"), ReadFile(dir_ / "after"));
  }
  std::string PipeLog() { return (dir_ / "pipe.log").string(); }
  int Status() { return std::stoi(ReadFile(dir_ / "status")); }
  // Signals this test's quillbox, by the pid it recorded.
  void Signal(int signal) {
    ASSERT_TRUE(fs::exists(dir_ / "pid"));
    ASSERT_EQ(kill(std::stoi(ReadFile(dir_ / "pid")), signal), 0);
  }
  TempDir dir_;
};

const std::string kRun = "/I callers.log /O uploads.txt";

TEST_F(TerminalRunTest, FinalScreenMatchesTheLayout) {
  Tmux tmux(80, 25, dir_.path(), Script(kRun));
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
  std::string want = ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                              "tests/golden/sample_screen.txt");
  EXPECT_EQ(tmux.Capture(), want);

  std::vector<std::string> colours = Lines(tmux.Capture(true));
  ASSERT_GE(colours.size(), 23u);
  EXPECT_NE(colours[0].find("\x1b[97m"
                            "QUILLBOX 3.1 found that"),
            std::string::npos);
  // Uploads 16 to 29 went over rows 3 to 16 in colour 13; row 17 keeps the
  // fifteenth in colour 12.
  EXPECT_NE(colours[2].find("\x1b[95mSYSOP 's upload number  1"),
            std::string::npos);
  EXPECT_NE(colours[16].find("\x1b[91mPip Ardent 's upload number  2"),
            std::string::npos);
  EXPECT_NE(colours[20].find("\x1b[91mWriting uploads.txt"), std::string::npos);
  EXPECT_NE(colours[21].find("\x1b[97mYour Upload"), std::string::npos);
  EXPECT_NE(colours[22].find("\x1b[94mUpload lister"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "uploads.txt"),
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                     "tests/golden/sample_report.txt"));
}

TEST_F(TerminalRunTest, ThreadsLeaveTheScreenOfOneThread) {
  // Lines of every length on the progress rows, some too long for theirs,
  // one with a control byte, a caller whose numbers grow a digit; blocks
  // large enough that the last holds several lines for each row.
  std::mt19937 random(5);
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int i = 0; i < 3000; ++i) {
    if (i % 7 == 0)
      log += "*** CALLER # " + std::to_string(i) + " ***\r\n" +
             std::string(random() % 3 ? 1 + random() % 12 : 50, 'N') +
             std::to_string(i % 9) + " called at 1\r\n";
    log += "     Uploaded " + std::string(1 + random() % 20, 'F') +
           (i == 2990 ? "\t" : "") + ".ZIP at 2\r\n";
  }
  log += "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  WriteFile(dir_ / "busy.log", log);
  std::string screens[2];
  const char* envs[] = {"QUILLBOX_THREADS=1",
                        "QUILLBOX_THREADS=4 QUILLBOX_TEST_BLOCK_SIZE=5000"};
  for (int i = 0; i < 2; ++i) {
    fs::remove(dir_ / "status");
    Tmux tmux(80, 25, dir_.path(),
              Script("/I busy.log /O uploads.txt", envs[i]));
    ASSERT_TRUE(tmux.WaitFor("status"));
    EXPECT_EQ(Status(), 0);
    screens[i] = tmux.Capture(true);
  }
  EXPECT_EQ(screens[1], screens[0]);
}

TEST_F(TerminalRunTest, AReportPipedToAPagerGetsTheTerminalToItself) {
  // The report goes on through a pipe (to a pager, say): no screen is drawn
  // on the terminal beside it, and a failure waits for no key.
  std::string golden = ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                                "tests/golden/sample_report.txt");
  for (const char* log : {"callers.log", "missing.log"}) {
    fs::remove(dir_ / "status");
    Tmux tmux(80, 25, dir_.path(),
              Script(std::string("/I ") + log + " /O - | cat > out.txt"));
    ASSERT_TRUE(tmux.WaitFor("status")) << log;
    ExpectTerminalRestored();
    std::string pane = tmux.Capture();
    EXPECT_EQ(pane.find("QUILLBOX"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Hit any key"), std::string::npos) << pane;
    EXPECT_EQ(ReadFile(dir_ / "out.txt"),
              std::string(log) == "callers.log" ? golden : "");
  }
}

TEST_F(TerminalRunTest, ATerminalAsTheLogIsRefusedAtOnce) {
  // Typing would be read as the log, with no key that ends it.
  for (const char* log : {"-", "/dev/tty"}) {
    fs::remove(dir_ / "status");
    WriteFile(dir_ / "r.txt", "old report");
    Tmux tmux(80, 25, dir_.path(),
              Script(std::string("/I ") + log + " /O r.txt"));
    ASSERT_TRUE(tmux.WaitForText("Hit any key")) << log << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("Path/File access error"), std::string::npos);
    tmux.SendKeys("x");
    ASSERT_TRUE(tmux.WaitFor("status")) << log;
    EXPECT_EQ(Status(), 75) << log;
    EXPECT_TRUE(tmux.WaitForText("the log is a terminal")) << tmux.Capture();
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
    ExpectTerminalRestored();
  }
}

TEST_F(TerminalRunTest, AQuietRunDrawsNothingAndWaitsForNoKey) {
  for (const char* log : {"callers.log", "missing.log"}) {
    fs::remove(dir_ / "status");
    Tmux tmux(80, 25, dir_.path(),
              Script(std::string("--quiet /I ") + log + " /O uploads.txt"));
    ASSERT_TRUE(tmux.WaitFor("status")) << log << tmux.Capture();
    EXPECT_EQ(Status(), std::string(log) == "callers.log" ? 0 : 53);
    ExpectTerminalRestored();
    std::string pane = tmux.Capture();
    EXPECT_EQ(pane.find("QUILLBOX"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Hit any key"), std::string::npos) << pane;
  }
  EXPECT_EQ(ReadFile(dir_ / "uploads.txt"),
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                     "tests/golden/sample_report.txt"));
}

TEST_F(TerminalRunTest, LargerAndSmallerTerminals) {
  std::vector<std::string> want = Lines(ReadFile(
      fs::path(QUILLBOX_SOURCE_DIR) / "tests/golden/sample_screen.txt"));
  {
    Tmux tmux(100, 30, dir_.path(), Script(kRun));
    ASSERT_TRUE(tmux.WaitFor("status"));
    std::vector<std::string> got = Lines(tmux.Capture());
    ASSERT_GE(got.size(), 25u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(got[r], want[r]) << "row " << r + 1;
    ExpectTerminalRestored();
  }
  fs::remove(dir_ / "status");
  {
    Tmux tmux(60, 20, dir_.path(), Script(kRun));
    ASSERT_TRUE(tmux.WaitFor("status"));
    EXPECT_EQ(Status(), 0);
    std::vector<std::string> got = Lines(tmux.Capture());
    ASSERT_EQ(got.size(), 20u);
    // The view follows the cursor, which ends on row 22: rows 3 to 22
    // were shown, then the terminal scrolled one line so that row 20 is
    // the shell's, on a line of its own.
    for (int r = 0; r < 19; ++r) {
      std::string clipped = want[r + 3].substr(0, 60);
      clipped.erase(clipped.find_last_not_of(' ') + 1);
      EXPECT_EQ(got[r], clipped) << "row " << r + 1;
    }
    ExpectTerminalRestored();
  }
}

TEST_F(TerminalRunTest, ErrorWaitsForAKeyThenRestores) {
  Tmux tmux(80, 25, dir_.path(), Script("/I missing.log /O uploads.txt"));
  ASSERT_TRUE(tmux.WaitForText("Hit any key to return to system"));
  std::vector<std::string> lines = Lines(tmux.Capture());
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(
      lines[1].starts_with("File not found in module QUILLBOX at address "));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Hit any key to return to system");
  EXPECT_FALSE(fs::exists(dir_ / "status"));
  tmux.SendKeys("x");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 53);
  ExpectTerminalRestored();
}

TEST_F(TerminalRunTest, SigtermDuringTheScanRestoresAndKeepsTheReport) {
  WriteFile(dir_ / "uploads.txt", "old report");
  // A FIFO held open for writing: the scan waits on it until killed.
  std::string script = "mkfifo pipe.log\nexec 3<>pipe.log\n" +
                       Script("/I " + PipeLog() + " /O uploads.txt");
  Tmux tmux(80, 25, dir_.path(), script);
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  Signal(SIGTERM);
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 128 + 15);
  ExpectTerminalRestored();
  EXPECT_EQ(ReadFile(dir_ / "uploads.txt"), "old report");
  for (auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".quillbox-"),
              std::string::npos);
}

TEST_F(TerminalRunTest, AShortTerminalKeepsTheErrorInSight) {
  WriteFile(dir_ / "bad.log", ReadFile(dir_ / "callers.log") +
                                  "*** CALLER # 9 ***\r\nSomeone\r\n");
  // The pane's shell prints a prompt of its own once quillbox has ended.
  std::string script = Script("/I bad.log /O uploads.txt");
  script.replace(script.find("exec sleep 600"), 14,
                 "printf 'PROMPT$ '; exec sleep 600");
  Tmux tmux(50, 12, dir_.path(), script);
  // Rows 21 to 24 of the screen: the error and the key wait, in view.
  ASSERT_TRUE(tmux.WaitForText("Hit any key to return to system"))
      << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("Illegal function call in module QUILLBOX"),
            std::string::npos);
  // A resize at the key wait is drawn at once: the wider pane shows the
  // error line's address, which 50 columns cut off.
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForTtySize(80, 25));
  EXPECT_TRUE(tmux.WaitForText("QUILLBOX at address ")) << tmux.Capture();
  EXPECT_FALSE(fs::exists(dir_ / "status"));
  tmux.SendKeys("x");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 5);
  ExpectTerminalRestored();
  ASSERT_TRUE(tmux.WaitForText("PROMPT$"));
  // Just below the last line drawn, the diagnostic, then the prompt on a
  // line of its own.
  std::vector<std::string> lines = Lines(tmux.Capture());
  size_t prompt = 0;
  while (prompt < lines.size() && !lines[prompt].starts_with("PROMPT$"))
    ++prompt;
  ASSERT_LT(prompt, lines.size());
  ASSERT_GT(prompt, 1u);
  EXPECT_TRUE(lines[prompt - 1].starts_with("quillbox: bad.log:"));
  EXPECT_TRUE(lines[prompt - 2].ends_with(kCreditText)) << lines[prompt - 2];
}

TEST_F(TerminalRunTest, KeysTypedBeforeASignalDoNotReachTheShell) {
  // After quillbox the pane's shell reads what is typed ahead, for half a
  // second, into `typed`.
  std::string script = "mkfifo pipe.log\nexec 3<>pipe.log\n" +
                       Script("/I " + PipeLog() + " /O uploads.txt");
  script.replace(script.find("exec sleep 600"), 14,
                 "stty -icanon min 0 time 5; dd bs=64 count=1 of=typed.tmp "
                 "2>/dev/null; mv typed.tmp typed; exec sleep 600");
  Tmux tmux(80, 25, dir_.path(), script);
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  tmux.SendKeys("hello");
  ASSERT_TRUE(tmux.WaitForTypedAhead(5));
  Signal(SIGTERM);
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 128 + SIGTERM);
  ASSERT_TRUE(tmux.WaitFor("typed"));
  EXPECT_EQ(ReadFile(dir_ / "typed"), "");
}

TEST_F(TerminalRunTest, ABackgroundJobRunsToTheEndWithoutTheTerminal) {
  // An interactive shell's job in the background: its own process group,
  // not the terminal's foreground one.
  WriteFile(dir_ / "uploads.txt", "old report");
  std::string script = "set -m\nstty -g > before\nsh -c 'echo $$ > pid; exec " +
                       std::string(QUILLBOX_BINARY) + " " + kRun +
                       "' &\nwait $!\necho $? > status.tmp\nstty -g > after\n"
                       "mv status.tmp status\nexec sleep 600\n";
  Tmux tmux(80, 25, dir_.path(), script);
  ASSERT_TRUE(tmux.WaitFor("status")) << tmux.Capture();
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(ReadFile(dir_ / "uploads.txt"),
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                     "tests/golden/sample_report.txt"));
  // Nothing was painted over the shell.
  EXPECT_EQ(tmux.Capture().find("QUILLBOX"), std::string::npos)
      << tmux.Capture();
}

TEST_F(TerminalRunTest, NearestAsciiOutsideAUtf8Locale) {
  WriteFile(dir_ / "cp437.log",
            "This callers log was started 12-20-2026 00:00:01 . <<<\r\n"
            "CALLER #\r\nJ\x94rgen \x9a"
            "berg called at 00:01\r\n"
            " Uploaded \xb0\xb1\xb2\xc4\xb3.ZIP at 00:02\r\n");
  for (const char* plain : {"", "export TERM=dumb\n"}) {
    fs::remove(dir_ / "status");
    Tmux tmux(80, 25, dir_.path(),
              std::string("export LC_ALL=C\n") + plain +
                  Script("/I cp437.log /O r.txt </dev/null"));
    ASSERT_TRUE(tmux.WaitFor("status"));
    EXPECT_NE(tmux.Capture().find("Jorgen Uberg 's upload number  1 was ###-|"),
              std::string::npos)
        << plain << tmux.Capture();
  }
}

TEST_F(TerminalRunTest, TheLastUploadIsShownWhileASlowLogWaits) {
  // Forty uploads come at once, then the writer keeps the FIFO open: the
  // frame that pacing held back must still be drawn.
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int i = 0; i < 40; ++i)
    log += "CALLER # 1\r\nAnn Lee called at 00:01\r\n Uploaded FILE" +
           std::to_string(i) + ".ZIP at 00:02\r\n";
  WriteFile(dir_ / "forty.log", log);
  std::string script =
      "mkfifo pipe.log\nexec 3<>pipe.log\ncat forty.log >&3\n" +
      Script("/I " + PipeLog() + " /O uploads.txt");
  Tmux tmux(80, 25, dir_.path(), script);
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  EXPECT_TRUE(tmux.WaitForText("upload number  40 was FILE39.ZIP"))
      << tmux.Capture();
  Signal(SIGTERM);
  ASSERT_TRUE(tmux.WaitFor("status"));
}

// The log comes through a FIFO whose writer waits for the test to open
// the gate, so the test can act while the scan waits.
class GatedRunTest : public TerminalRunTest {
 protected:
  std::string GatedScript() {
    return "mkfifo pipe.log gate\n"
           "sh -c 'exec 3<>pipe.log; touch ready; cat gate >/dev/null; "
           "cat callers.log >&3' &\n"
           "while [ ! -e ready ]; do sleep 0.02; done\n" +
           Script("/I " + PipeLog() + " /O uploads.txt");
  }
  void OpenGate() { WriteFile(dir_ / "gate", "go"); }
  std::string TtyModes(const std::string& tty) {
    std::string modes;
    FILE* pipe = popen(("stty -g < " + tty).c_str(), "r");
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) modes += buffer;
    if (pipe) pclose(pipe);
    return modes;
  }
};

TEST_F(GatedRunTest, KeysResizeAndStopDoNotDisturbTheRun) {
  Tmux tmux(80, 25, dir_.path(), GatedScript());
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  tmux.SendKeys("C-c x y Enter");  // no effect while the log is read
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForTtySize(60, 20));
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForTtySize(80, 25));
  // In the pane's orphaned process group a stop is discarded: the run
  // goes on, and the terminal must come out of TSTP and CONT unharmed.
  Signal(SIGTSTP);
  Signal(SIGCONT);
  OpenGate();
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(tmux.Capture(), ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                                     "tests/golden/sample_screen.txt"));
}

TEST_F(GatedRunTest, AResizeWhileTheLogWaitsIsDrawnAtOnce) {
  Tmux tmux(60, 20, dir_.path(), GatedScript());
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  // Row 23's credit text is below a 20-row pane: it shows only once the
  // larger pane is drawn again, while the FIFO still has nothing.
  EXPECT_EQ(tmux.Capture().find("Upload lister"), std::string::npos);
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForTtySize(80, 25));
  EXPECT_TRUE(tmux.WaitForText(std::string(kCreditText))) << tmux.Capture();
  OpenGate();
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
}

TEST_F(GatedRunTest, StopGivesTheTerminalBack) {
  // With job control the shell goes on when its job stops: `after` then
  // shows the modes of the terminal while quillbox is stopped.
  Tmux tmux(80, 25, dir_.path(), "set -m\n" + GatedScript());
  ASSERT_TRUE(tmux.WaitForText("Reading " + PipeLog()));
  Signal(SIGTSTP);
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 128 + SIGTSTP);
  ExpectTerminalRestored();
  Signal(SIGKILL);
}

TEST_F(TerminalRunTest, ManualEntryWithTheLineEditor) {
  fs::copy_file(dir_ / "callers.log", dir_ / "Callers.Log");
  Tmux tmux(80, 25, dir_.path(), Script("/M"));
  ASSERT_TRUE(tmux.WaitForText("Enter Name of Log File to Read ?"));
  tmux.SendKeys("'a.log, b.log' Enter");
  ASSERT_TRUE(tmux.WaitForText("Redo from start"));
  std::vector<std::string> lines = Lines(tmux.Capture());
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "Redo from start");
  EXPECT_EQ(lines[7], " Enter Name of Log File to Read ?");
  tmux.SendKeys("'   ' Enter");
  ASSERT_TRUE(tmux.WaitForText("Entry Error. Please Retry."));
  EXPECT_EQ(Lines(tmux.Capture())[0], "     Entry Error. Please Retry.");
  // Typed with a slip, mended with Home, Ins and End.
  tmux.SendKeys("'allers.Lgo' BSpace BSpace 'og' Home Insert C End");
  ASSERT_TRUE(tmux.WaitForText("Read ? Callers.Log"));
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("Enter Output File Name ?"));
  tmux.SendKeys("'\"Out, Put.txt\"' Enter");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
  lines = Lines(tmux.Capture());
  EXPECT_EQ(lines[20], "  Writing Out, Put.txt");
  EXPECT_EQ(ReadFile(dir_ / "Out, Put.txt"),
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                     "tests/golden/sample_report.txt"));
}

TEST_F(TerminalRunTest, AResizeAtAPromptRedrawsAtOnce) {
  Tmux tmux(80, 25, dir_.path(), Script("/M"));
  ASSERT_TRUE(tmux.WaitForText("Enter Name of Log File to Read ?"));
  tmux.SendKeys("abc");
  ASSERT_TRUE(tmux.WaitForText("Read ? abc"));
  // A terminal that lost what it showed, as some do on a resize.
  WriteFile(tmux.PaneTty(), "\x1b[H\x1b[2J");
  ASSERT_FALSE(tmux.WaitForText("Read ? abc", 5));
  tmux.Resize(100, 30);
  ASSERT_TRUE(tmux.WaitForTtySize(100, 30));
  EXPECT_TRUE(tmux.WaitForText("Read ? abc")) << tmux.Capture();
  tmux.SendKeys("C-c");
  ASSERT_TRUE(tmux.WaitForText("Hit any key"));
  tmux.SendKeys("x");
  ASSERT_TRUE(tmux.WaitFor("status"));
  ExpectTerminalRestored();
}

TEST_F(TerminalRunTest, CtrlCAtAPromptBreaksOff) {
  Tmux tmux(80, 25, dir_.path(), Script("/M"));
  ASSERT_TRUE(tmux.WaitForText("Enter Name of Log File to Read ?"));
  tmux.SendKeys("abc C-c");
  ASSERT_TRUE(tmux.WaitForText("Hit any key to return to system"));
  std::vector<std::string> lines = Lines(tmux.Capture());
  EXPECT_EQ(lines[4], "   Enter Name of Log File to Read ? abc*Break*");
  EXPECT_EQ(lines[5], "Hit any key to return to system");
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 130);
  ExpectTerminalRestored();
}

// Names holding the terminal's own sequences: a title, a clear, a colour,
// a cursor move, a status request in C1.
const std::string kEscapesLog =
    "This callers log was started 12-20-2026 00:00:01 . <<<\r\n"
    "CALLER #\r\n\x1b]2;PWNED\x07 called at 00:01\r\n"
    " Uploaded \x1b[2J\x1b[31mRED.ZIP at 00:02\r\n"
    "CALLER #\r\n\x1b[5;1HMOVED called at 00:03\r\n"
    " Uploaded \x9b"
    "6n.ZIP at 00:04\r\n";

TEST_F(TerminalRunTest, EscapesInTheLogAreShownNeverObeyed) {
  // The names appear as glyphs; then random bytes, which must end cleanly.
  const std::string& log = kEscapesLog;
  WriteFile(dir_ / "escapes.log", log);
  Tmux shown(80, 25, dir_.path(), Script("/I escapes.log /O r.txt </dev/null"));
  ASSERT_TRUE(shown.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
  std::string screen = shown.Capture();
  for (const char* text : {"]2;PWNED", "[2J", "[31mRED.ZIP", "[5;1HMOVED",
                           "Upload lister by the QUILLBOX developers"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;

  std::mt19937 random(21);
  std::string noise = log;
  for (int i = 0; i < 4000; ++i) noise += static_cast<char>(random() % 256);
  WriteFile(dir_ / "noise.log", noise);
  fs::remove(dir_ / "status");
  Tmux noisy(80, 25, dir_.path(), Script("/I noise.log /O r.txt </dev/null"));
  ASSERT_TRUE(noisy.WaitFor("status"));
  EXPECT_LT(Status(), 128);
  ExpectTerminalRestored();
}

// TERM=dumb, empty or unset on a terminal: no escape sequence of ours, and
// none from the log either, on the screen or in a report sent to the tty.
TEST_F(TerminalRunTest, PlainTextOnATerminalIsNeverObeyed) {
  WriteFile(dir_ / "escapes.log", kEscapesLog);
  for (const char* term : {"export TERM=dumb", "export TERM=", "unset TERM"}) {
    fs::remove(dir_ / "status");
    Tmux tmux(80, 25, dir_.path(),
              std::string(term) + "\n" +
                  Script("/I escapes.log /O /dev/tty </dev/null"));
    ASSERT_TRUE(tmux.WaitFor("status")) << term;
    EXPECT_EQ(Status(), 0) << term;
    ExpectTerminalRestored();
    std::string screen = tmux.Capture();
    for (const char* text : {"]2;PWNED", "[2J", "[31mRED.ZIP", "[5;1HMOVED",
                             "6n.ZIP", "Your Upload Listing is Completed!"})
      EXPECT_NE(screen.find(text), std::string::npos)
          << term << ": " << text << "\n"
          << screen;
    EXPECT_NE(tmux.Title(), "PWNED") << term;
  }
}

TEST_F(TerminalRunTest, PlainPromptsAreShownAndCtrlCBreaksOff) {
  // The terminal's own Ctrl+C is a signal to the foreground job: with job
  // control (as from a login shell) quillbox is a job of its own.
  Tmux tmux(80, 25, dir_.path(), "set -m\nexport TERM=dumb\n" + Script("/M"));
  ASSERT_TRUE(tmux.WaitForText("Enter Name of Log File to Read ?"));
  // The prompt has set its typing modes (Ctrl+C not echoed as ^C).
  ASSERT_TRUE(tmux.WaitForTtyMode("-echoctl"));
  tmux.SendKeys("abc");
  ASSERT_TRUE(tmux.WaitForText("Read ? abc"))
      << tmux.Capture() << tmux.TtyState();  // the terminal's own echo
  tmux.SendKeys("C-c");
  ASSERT_TRUE(tmux.WaitForText("Hit any key to return to system"));
  EXPECT_NE(tmux.Capture().find("Enter Name of Log File to Read ? abc*Break*"),
            std::string::npos)
      << tmux.Capture();
  tmux.SendKeys("x");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 130);
  ExpectTerminalRestored();
}

// The bulletin as a caller's terminal shows it: cat to the Ctrl-Z (where
// terminal programs stop), code page 437 made UTF-8 for tmux.
TEST_F(TerminalRunTest, TheBulletinShowsInColourUnwrappedAndNameSendNoEscape) {
  if (std::system("command -v iconv >/dev/null") != 0)
    GTEST_SKIP() << "iconv is not installed";
  const std::string evil = "Evil\x1b[2J\x1b]2;pwned\x07\x1b[8m";
  WriteFile(dir_ / "board.log",
            "This callers log was started 12-20-2026 00:00:01 . "
            "<<<<<<<<<<<<\r\n*** CALLER # 1 on Node 2 at 10:00 ***\r\n" +
                evil +
                " called at 10:00 from Macon, GA\r\n     Uploaded \x1b[5mX.ZIP "
                "at 10:01\r\n     Uploaded " +
                std::string(100, 'L') +
                ".ZIP at 10:02\r\n*** CALLER # 2 on Node 1 at 11:00 ***\r\nAnn "
                "\x81"
                "ber called at 11:00 from Eugene, OR\r\n     Uploaded "
                "CHESS11.ZIP at 11:05\r\n");
  Result r = RunQuillbox(
      {"--quiet", "--listing=ansi", "/I", "board.log", "/O", "bulletin.ans"},
      dir_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bulletin = ReadFile(dir_ / "bulletin.ans");
  size_t end = bulletin.find('\x1A');
  ASSERT_NE(end, std::string::npos);
  Tmux tmux(80, 25, dir_.path(),
            "printf '\\033]2;board\\007'; head -c " + std::to_string(end) +
                " bulletin.ans | iconv -f CP437 -t UTF-8; touch shown; exec "
                "sleep 600\n");
  ASSERT_TRUE(tmux.WaitFor("shown"));
  const std::string screen = tmux.Capture();
  const std::vector<std::string> lines = Lines(screen);
  // All of it on one screen: the heading at the top, nothing cleared.
  ASSERT_GE(lines.size(), 20u) << screen;
  EXPECT_EQ(lines[0], "Uploads on this board");
  EXPECT_NE(screen.find("3 uploads by 2 callers"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Ann \xC3\xBC"
                        "ber (1 upload)"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  CHESS11.ZIP"), std::string::npos);
  EXPECT_NE(screen.find("2026-12-20 11:05    Node 1"), std::string::npos);
  // No line was wrapped by the terminal, the long file went on by itself.
  EXPECT_EQ(tmux.CaptureJoined(), screen);
  EXPECT_NE(screen.find("  " + std::string(77, 'L') + "\n  " +
                        std::string(23, 'L') + ".ZIP"),
            std::string::npos)
      << screen;
  // The names' escapes were not sent: the title is the pane's own, and
  // the screen was not cleared nor its text hidden.
  EXPECT_EQ(tmux.Title(), "board");
  EXPECT_NE(screen.find("[2J"), std::string::npos);
  EXPECT_NE(screen.find("X.ZIP"), std::string::npos);
  // The colours are the screen's: the heading bright red, names yellow.
  const std::string colours = tmux.Capture(/*colours=*/true);
  EXPECT_NE(colours.find("\x1b[1m\x1b[31mUploads on this board"),
            std::string::npos)
      << colours.substr(0, 200);
  EXPECT_NE(colours.find("\x1b[33mAnn"), std::string::npos)
      << colours.substr(0, 800);
}

TEST_F(TerminalRunTest, FollowingShowsEachNewUploadAndStopsAtQ) {
  Tmux tmux(80, 25, dir_.path(),
            Script("--follow --interval=0.2 /I callers.log /O uploads.txt"));
  auto shows = [&](const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (tmux.Capture().find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  };
  ASSERT_TRUE(shows("Following callers.log  (q to stop)")) << tmux.Capture();
  std::ofstream(dir_ / "callers.log", std::ios::binary | std::ios::app)
      << "*** CALLER # 99 on Node 1 ***\r\nNova Reyes called at 23:58\r\n"
         "     Uploaded NEWONE.ZIP at 23:59\r\n";
  // The 30th upload goes on the row after the 29th's (row 16), and the
  // totals and the time of the writing follow it.
  ASSERT_TRUE(shows("Listing written")) << tmux.Capture();
  std::vector<std::string> rows = Lines(tmux.Capture());
  ASSERT_GE(rows.size(), 22u);
  EXPECT_THAT(rows[16], ::testing::HasSubstr(
                            "Nova Reyes 's upload number  1 was NEWONE.ZIP"));
  EXPECT_THAT(rows[0], ::testing::HasSubstr("12 individuals uploaded 30"));
  EXPECT_THAT(ReadFile(dir_ / "uploads.txt"),
              ::testing::HasSubstr("NEWONE.ZIP"));
  tmux.SendKeys("x");  // any other key does nothing
  tmux.SendKeys("q");
  ASSERT_TRUE(tmux.WaitFor("status"));
  EXPECT_EQ(Status(), 0);
  ExpectTerminalRestored();
}

}  // namespace
}  // namespace quillbox::testing
