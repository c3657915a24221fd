// System calls that fail, or move fewer bytes, under a run (the injector
// tests/fail_calls/): the status still tells the truth, the old report is
// kept whenever it is not 0, and a success is the clean run's.
#include <gtest/gtest.h>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

class SyscallFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(QUILLBOX_FAIL_CALLS).empty())
      GTEST_SKIP() << "no injector in a sanitizer build";
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                  dir_ / "callers.log");
    golden_ = ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                       "tests/golden/sample_report.txt");
  }
  // Runs quillbox with QUILLBOX_FAIL_CALL=`fail` (none when empty).
  Result Run(const std::string& fail, const std::vector<std::string>& args,
             const std::string& shell_tail = "") {
    std::string script =
        "LD_PRELOAD='" + std::string(QUILLBOX_FAIL_CALLS) + "' " +
        (fail.empty() ? "" : "QUILLBOX_FAIL_CALL='" + fail + "' ") +
        "exec timeout -s KILL 30 \"$0\" \"$@\"" + shell_tail;
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path());
  }
  TempDir dir_;
  std::string golden_;
};

TEST_F(SyscallFaultTest, AShortFirstReadLeavesACompressedLogCompressed) {
  if (!QUILLBOX_TESTS_HAVE_ZLIB) GTEST_SKIP() << "built without zlib";
  ASSERT_EQ(std::system(("gzip -c '" + (dir_ / "callers.log").string() +
                         "' > '" + (dir_ / "log.gz").string() + "'")
                            .c_str()),
            0);
  // The format is judged from the first read of the file; one byte, or
  // half of what was asked, must not make it plain text.
  for (const char* how : {"short", "half", "EINTR"}) {
    Result r = Run(std::string("pread:1:") + how,
                   {"--quiet", "/I", "log.gz", "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << how << r.err;
    EXPECT_EQ(r.err, "") << how;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), golden_) << how;
  }
}

TEST_F(SyscallFaultTest, AFailedCloseOfTheReportInPlaceIsAWarning) {
  // Every close of the run fails in turn: a status that is not 0 keeps the
  // old report; 0 has the new one (and may warn).
  for (int n = 1; n <= 40; ++n) {
    WriteFile(dir_ / "r.txt", "old report");
    fs::remove(dir_ / "link.txt");
    fs::create_hard_link(dir_ / "r.txt", dir_ / "link.txt");
    for (const char* report : {"r.txt", "fresh.txt"}) {
      fs::remove(dir_ / "fresh.txt");
      Result r = Run("close:" + std::to_string(n) + ":EIO",
                     {"--quiet", "/I", "callers.log", "/O", report});
      std::string now =
          fs::exists(dir_ / report) ? ReadFile(dir_ / report) : "";
      if (r.status == 0) {
        EXPECT_EQ(now, golden_) << "close " << n << ", " << report << r.err;
      } else {
        EXPECT_NE(now, golden_) << "close " << n << ", " << report
                                << ": status " << r.status << " with the new "
                                << "report in place";
        if (std::string(report) == "r.txt") {
          EXPECT_EQ(now, "old report") << "close " << n;
        }
      }
    }
  }
  // The report's own last close: a warning, status 0, the report in place.
  WriteFile(dir_ / "r.txt", "old report");
  Result warned;
  for (int n = 1; n <= 40 && warned.err.empty(); ++n)
    warned = Run("close:" + std::to_string(n) + ":EIO",
                 {"--quiet", "/I", "callers.log", "/O", "r.txt"});
  EXPECT_NE(warned.err.find("quillbox: r.txt: warning: the report is written "
                            "and in place, but closing it failed"),
            std::string::npos)
      << warned.err;
  EXPECT_EQ(warned.status, 0);
}

TEST_F(SyscallFaultTest, ACopyOfARewriteLeftBehindIsNamed) {
  // A report with a second link is rewritten in place, its old contents
  // kept aside meanwhile: a copy that cannot be removed afterwards is
  // named on standard error, and the run did its job.
  for (const char* copy : {".quillbox-old-*", ".quillbox-new-*"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(".quillbox-"))
        fs::remove(entry.path());
    WriteFile(dir_ / "r.txt", "old report");
    fs::remove(dir_ / "link.txt");
    fs::create_hard_link(dir_ / "r.txt", dir_ / "link.txt");
    Result r = Run(std::string("unlink@") + copy + ":1+:EIO",
                   {"--quiet", "/I", "callers.log", "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << copy << r.err;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), golden_) << copy;
    EXPECT_EQ(ReadFile(dir_ / "link.txt"), golden_) << copy;
    std::string prefix = std::string(copy).substr(0, 14);
    std::string left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(prefix))
        left = entry.path().filename().string();
    ASSERT_FALSE(left.empty()) << copy;
    EXPECT_NE(r.err.find(left + ": warning: the new report is in place, but "
                                "this copy made for the rewrite could not be "
                                "removed (Input/output error)"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(SyscallFaultTest, StandardOutputIsTheReportWhateverFstatSays) {
  // fstat of standard output fails: "-" is standard output all the same,
  // and no screen goes there.
  Result r = Run("fstat@1:1+:EIO", {"/I", "callers.log", "/O", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == golden_) << r.out;
  // Nor can any descriptor of it be looked at (the report's own copy): the
  // run ends before a byte is written.
  Result blind = Run("fstat@stdout:1+:EIO", {"/I", "callers.log", "/O", "-"});
  EXPECT_EQ(blind.status, 57) << blind.err;
  EXPECT_EQ(blind.out, "");
  EXPECT_NE(blind.err.find("quillbox: -: "), std::string::npos) << blind.err;
}

TEST_F(SyscallFaultTest, ADirectoryThatCannotBeLookedAtIsNoMissingOne) {
  fs::create_directory(dir_ / "sub");
  Result r = Run("stat@sub:1+:EIO", {"/I", "callers.log", "/O", "sub/r.txt"});
  EXPECT_EQ(r.status, 57) << r.err;
  EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
  // A directory that is not there is still 76.
  Result missing = Run("", {"/I", "callers.log", "/O", "none/r.txt"});
  EXPECT_EQ(missing.status, 76) << missing.err;
}

}  // namespace
}  // namespace quillbox::testing
