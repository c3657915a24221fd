// Whole-program runs of the built executable on files in a temporary
// directory, with standard output redirected.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// One caller with one upload, every line ended by CRLF, is the least log that gives a complete
// report. The closing line matters: with it the report takes no time from the clock, so two runs
// can be compared byte for byte.
const std::string kLog =
    "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n"
    "*** CALLER # 1 on Node 1 ***\r\n"
    "Ann Lee called at 00:01 from Macon, GA\r\n"
    "     Uploaded QMODEM.ZIP at 00:02\r\n"
    "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";

void ExpectErrorLine(const std::string& out, const std::string& message) {
  EXPECT_TRUE(EndsWithError(out, message)) << out;
}

// Googletest builds a new fixture for each test, so each starts in a directory that holds
// callers.log alone. The tests that compare Entries with a full list of names rely on that.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(dir_ / "callers.log", kLog); }
  // The child runs inside dir_, so relative names in `args` resolve there and not where the tests
  // were started.
  Result Run(const std::vector<std::string>& args, const std::string& in = "") {
    return RunQuillbox(args, dir_.path(), in);
  }
  TempDir dir_;
};

TEST_F(ProgramTest, SampleLogGivesTheExactReport) {
  fs::path sample = fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log";
  Result r = Run({"/I", sample.string(), "/O", "list.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "list.txt"),
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                     "tests/golden/sample_report.txt"));
  // Standard output is a pipe here, so no escape sequence may appear in it.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // The exact list also shows that no temporary file stays beside the report.
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"callers.log", "list.txt"}));
}

TEST_F(ProgramTest, LowerCaseSwitchesAndNamesKeepTheirCase) {
  WriteFile(dir_ / "Callers.Log", kLog);
  EXPECT_EQ(Run({"/i", "Callers.Log", "/o", "List.Txt"}).status, 0);
  // Where the file system tells case apart, this name exists only if it was passed on as typed.
  EXPECT_TRUE(fs::exists(dir_ / "List.Txt"));
}

TEST_F(ProgramTest, UsageHelpAndVersion) {
  Result usage = Run({"/I", "callers.log"});
  EXPECT_EQ(usage.status, 2);
  // Ten characters are enough to recognise the usage text and leave the rest free to be reworded.
  EXPECT_EQ(usage.out.substr(0, 10), "    QUILLB");
  Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "Usage: quillbox [OPTION]... /I LOG [/I LOG]... /O REPORT\n"));
  for (const char* topic :
       {"/M", "standard input", "QUILLBOX_THREADS", "NO_COLOR", "TERM=dumb",
        "Exit status", "man ", "--quiet"})
    EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
  // Help that was asked for is no failure: it goes to standard output with status 0, without the
  // sentence that refuses to go on.
  EXPECT_EQ(help.out.find("QUILLBOX can not proceed"), std::string::npos);
  EXPECT_EQ(help.err, "");
  Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("QUILLBOX 3.1\nCopyright (C) 2026 "))
      << version.out;
  EXPECT_NE(version.out.find("License MIT"), std::string::npos);
  EXPECT_NE(version.out.find("NO WARRANTY"), std::string::npos);
}

TEST_F(ProgramTest, AQuietRunWritesNothingButTheReportAndItsDiagnostics) {
  Result plain = Run({"/I", "callers.log", "/O", "want.txt"});
  // An assertion that ends the test, because everything below is compared with this run's report.
  ASSERT_EQ(plain.status, 0);
  const std::string want = ReadFile(dir_ / "want.txt");
  for (const char* quiet : {"--quiet", "-q"}) {
    Result done = Run({quiet, "/I", "callers.log", "/O", "r.txt"});
    EXPECT_EQ(done.status, 0) << quiet;
    EXPECT_EQ(done.out, "") << quiet;
    EXPECT_EQ(done.err, "") << quiet;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), want) << quiet;
    // A report sent to standard output is all it gets.
    Result piped = Run({quiet, "/I", "callers.log", "/O", "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, want);
    // A failure: its status and its diagnostic, nothing on the screen.
    Result failed = Run({quiet, "/I", "missing.log", "/O", "r.txt"});
    EXPECT_EQ(failed.status, 53);
    EXPECT_EQ(failed.out, "");
    // The last part is the system's own text for ENOENT. Under --quiet this line on standard error
    // is the only trace of the failure besides the status.
    EXPECT_EQ(failed.err,
              "quillbox: missing.log: File not found: No such file or "
              "directory\n");
    // Names typed at prompts need the screen.
    Result manual = Run({quiet, "/M"});
    EXPECT_EQ(manual.status, 2);
    EXPECT_EQ(manual.out, "");
    EXPECT_NE(manual.err.find("--quiet"), std::string::npos) << manual.err;
  }
}

TEST_F(ProgramTest, AnUnknownOrMalformedOptionIsAUsageError) {
  for (const char* option : {"--quite", "--quiet=yes", "--lisitng"}) {
    Result r = Run({option, "/I", "callers.log", "/O", "r.txt"});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.out.substr(0, 10), "    QUILLB") << option;  // the usage text
    // One newline means that the diagnostic is a single line, however long the usage text on
    // standard output is.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    std::string name(option);
    // The diagnostic quotes the name without its value: in "--quiet=yes" the '=' is at index 7, so
    // "--quiet" remains. Without an '=' find gives npos and substr keeps the whole word.
    name = name.substr(0, name.find('='));
    EXPECT_NE(r.err.find("'" + name + "'"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "r.txt")) << option;
  }
  // After the first switch nothing is an option: a report named --quiet.
  Result named = Run({"/I", "callers.log", "/O", "--quiet"});
  EXPECT_EQ(named.status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "--quiet"));
}

TEST_F(ProgramTest, ErrorsEndWithTheirMessageAndNumber) {
  fs::create_directory(dir_ / "adir");
  // Each row is a command line, the message that must end the screen output, and the exit status.
  // A missing file in a directory that exists gives 53, while a missing directory on the way to it
  // gives 76, for the log and the report alike. A directory named where a file is needed gives 75,
  // and an empty name 52.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  } cases[] = {
      {{"/I", "nosuch.log", "/O", "r.txt"}, "File not found", 53},
      {{"/I", "nodir/callers.log", "/O", "r.txt"}, "Path not found", 76},
      {{"/I", "callers.log", "/O", "nodir/r.txt"}, "Path not found", 76},
      {{"/I", "callers.log", "/O", "adir"}, "Path/File access error", 75},
      {{"/I", "adir", "/O", "r.txt"}, "Path/File access error", 75},
      {{"/I", "/O", "r.txt"}, "Illegal function call", 5},
      {{"/I", "callers.log", "/O", ""}, "Bad file name or number", 52},
      {{"/I", "", "/O", "r.txt"}, "Bad file name or number", 52},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back();
    ExpectErrorLine(r.out, c.message);
  }
  // Nothing in the loop removes r.txt, so one look at the end covers every row that names it.
  EXPECT_FALSE(fs::exists(dir_ / "r.txt"));
}

TEST_F(ProgramTest, TheLogNamedAsTheReportIsAlreadyOpen) {
  // The hard link shares the log's inode and the symbolic link leads to it, so comparing the names
  // as text would not find that they are one file. The log is read back after each run, since
  // opening it for writing could already have emptied it.
  fs::create_hard_link(dir_ / "callers.log", dir_ / "hard.txt");
  fs::create_symlink("callers.log", dir_ / "soft.txt");
  for (std::string report :
       std::vector<std::string>{"callers.log", "./callers.log", "hard.txt",
                                "soft.txt", (dir_ / "callers.log").string()}) {
    Result r = Run({"/I", "callers.log", "/O", report});
    EXPECT_EQ(r.status, 55) << report;
    ExpectErrorLine(r.out, "File already open");
    EXPECT_EQ(ReadFile(dir_ / "callers.log"), kLog);
  }
}

TEST_F(ProgramTest, FailedRunLeavesTheOldReportAsItWas) {
  WriteFile(dir_ / "r.txt", "old report");
  // The caller's line here holds no name, so the run fails with the log already open and partly
  // read, not at the start as with a missing file.
  WriteFile(dir_ / "bad.log", "CALLER # 1\r\nno name here\r\n");
  Result r = Run({"/I", "bad.log", "/O", "r.txt"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"bad.log", "callers.log", "r.txt"}));
}

TEST_F(ProgramTest, ReplacementKeepsPermissionsAndLinks) {
  WriteFile(dir_ / "r.txt", "old");
  // The mode is set with chmod, which the umask does not alter, so the 0640 expected below is
  // exact.
  chmod((dir_ / "r.txt").c_str(), 0640);
  fs::create_directory(dir_ / "pub");
  WriteFile(dir_ / "pub/real.txt", "old");
  // The link leads into another directory. A report renamed onto link.txt itself would turn the
  // link into a plain file and leave pub/real.txt old, which the checks below would show.
  fs::create_symlink("pub/real.txt", dir_ / "link.txt");

  EXPECT_EQ(Run({"/I", "callers.log", "/O", "r.txt"}).status, 0);
  EXPECT_EQ(Run({"/I", "callers.log", "/O", "link.txt"}).status, 0);

  struct stat st;
  ASSERT_EQ(stat((dir_ / "r.txt").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(ReadFile(dir_ / "pub/real.txt"), ReadFile(dir_ / "r.txt"));
  EXPECT_NE(ReadFile(dir_ / "r.txt").find("QMODEM.ZIP"), std::string::npos);
  EXPECT_EQ(Entries(dir_ / "pub"), std::vector<std::string>{"real.txt"});
}

TEST_F(ProgramTest, DevicesAreWrittenDirectly) {
  EXPECT_EQ(Run({"/I", "callers.log", "/O", "/dev/null"}).status, 0);
  // On Linux every write to /dev/full fails with ENOSPC, which gives a full disk without filling
  // one.
  Result full = Run({"/I", "callers.log", "/O", "/dev/full"});
  EXPECT_EQ(full.status, 61);
  ExpectErrorLine(full.out, "Disk full");
}

TEST_F(ProgramTest, EmptyLogIsInputPastEnd) {
  WriteFile(dir_ / "empty.log", "");
  Result r = Run({"/I", "empty.log", "/O", "r.txt"});
  // The same status as when the prompts run out of input in ManualEntryRunningOutOfInput.
  EXPECT_EQ(r.status, 62);
  ExpectErrorLine(r.out, "Input past end of file");
}

TEST_F(ProgramTest, RedirectedScreenIsPlainBytes) {
  Result r = Run({"/I", "callers.log", "/O", "r.txt"});
  EXPECT_EQ(r.status, 0);
  // Texts that would stand at their own places on a terminal follow one another here, with a line
  // end only before "Writing". Of the 29 spaces, 19 are the length of "Reading callers.log": 8 for
  // "Reading " and 11 for the name.
  EXPECT_EQ(r.out,
            "Upload lister by the QUILLBOX developersReading callers.log"
            "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<"
            "Ann Lee 's upload number  1 was QMODEM.ZIP" +
                std::string(10 + 19, ' ') +  // the pad, the reading line wiped
                "\r\n"
                "Writing r.txtQUILLBOX 3.1 found that 1 individuals uploaded 1 "
                "files!          Your Upload Listing is Completed!");
}

TEST_F(ProgramTest, ManualEntryFromAPipe) {
  WriteFile(dir_ / "Mixed.Log", kLog);
  // An unquoted comma makes two answers of the first line, so the prompt is repeated. The quotes
  // keep the comma inside the report's name and are not part of it. Lines ending in CRLF and in a
  // bare LF are both taken.
  Result r = Run({"/m"}, "a.log, b.log\r\nMixed.Log\r\n\"out, put.txt\"\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(
      r.out.starts_with(" Enter Name of Log File to Read ? \r\n"
                        "\r\nRedo from start\r\n"
                        " Enter Name of Log File to Read ? \r\n"
                        " Enter Output File Name ? \r\n\r\n"))
      << r.out;
  EXPECT_NE(ReadFile(dir_ / "out, put.txt").find("QMODEM.ZIP"),
            std::string::npos);
}

TEST_F(ProgramTest, ManualEntryRunningOutOfInput) {
  // The one line answers the prompt for the log, and the input ends at the prompt for the report.
  Result r = Run({"/M"}, "callers.log\n");
  EXPECT_EQ(r.status, 62);
  ExpectErrorLine(r.out, "Input past end of file");
}

TEST_F(ProgramTest, AMillionDistinctCallersRunToTheEnd) {
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<\r\n";
  constexpr int kCallers = 1000000;
  for (int i = 0; i < kCallers; ++i) {
    std::string n = std::to_string(i);
    // Both the caller and the file name are new in each round, so no two entries can be merged.
    // The log has no closing line, so the report depends on the clock and only parts of it are
    // checked.
    log += "CALLER #\r\nC" + n + " called\r\n Uploaded F" + n + " at\r\n";
  }
  WriteFile(dir_ / "big.log", log);
  Result r = Run({"/I", "big.log", "/O", "list.txt"});
  ASSERT_EQ(r.status, 0);
  std::string report = ReadFile(dir_ / "list.txt");
  EXPECT_NE(report.find("QUILLBOX found that 1000000 individuals uploaded "
                        "1000000 files from"),
            std::string::npos);
  // The first, one from the middle and the last caller stand for all.
  for (int i : {0, 4711, kCallers - 1}) {
    std::string n = std::to_string(i);
    // The line end before the name and the space after the file name make the match exact: "F4711
    // " is not found in "F47110 ".
    EXPECT_NE(report.find("\r\nC" + n + " uploaded this file:\r\nF" + n + " "),
              std::string::npos)
        << i;
  }
}

}  // namespace
}  // namespace quillbox::testing
