// System calls that fail, or move fewer bytes, under a run (the injector
// tests/fail_calls/): the status still tells the truth, the old report is
// kept whenever it is not 0, and a success is the clean run's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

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
  // Runs quillbox with the injector and `env` (NAME=VALUE words), killed
  // after 30 s: the injector is preloaded into quillbox alone.
  Result RunWith(const std::string& env, const std::vector<std::string>& args) {
    std::string script = "exec timeout -s KILL 30 env LD_PRELOAD='" +
                         std::string(QUILLBOX_FAIL_CALLS) + "' " + env +
                         " \"$0\" \"$@\"";
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path());
  }
  // Runs quillbox with QUILLBOX_FAIL_CALL=`fail` (none when empty).
  Result Run(const std::string& fail, const std::vector<std::string>& args) {
    return RunWith(fail.empty() ? "" : "QUILLBOX_FAIL_CALL='" + fail + "'",
                   args);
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

// Where a scenario's report is, and who runs quillbox. Permission bits do
// not hold for root, so the places that only a user meets are run as the
// user nobody (setpriv), set up by root: the report writable but its
// directory not (the new report waits in XDG_STATE_HOME, then is copied in);
// another user's report in an open directory (rewritten in place, keeping
// its owner); nobody's own report (replaced, its group and mode given to
// the new one).
enum class Place { kOurs, kLockedDirectory, kTheirs, kNobodysOwn };

// A scenario of the sweep: the run, and whether its report is a file
// (with a second link, for the rewrite in place) or standard output.
struct Scenario {
  const char* name;
  std::vector<std::string> args;
  bool linked = false;  // r.txt has a second name, link.txt
  bool to_stdout = false;
  Place place = Place::kOurs;
};
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class SyscallSweepTest : public SyscallFaultTest,
                         public ::testing::WithParamInterface<Scenario> {
 protected:
  // The report's name in the test's directory.
  static std::string ReportOf(Place place) {
    switch (place) {
      case Place::kOurs:
        return "r.txt";
      case Place::kLockedDirectory:
        return "ro/r.txt";
      case Place::kTheirs:
      case Place::kNobodysOwn:
        return "open/r.txt";
    }
    return "";
  }
  // Where the run's temporary files may be.
  static std::vector<std::string> TemporaryPlaces(Place place) {
    switch (place) {
      case Place::kOurs:
        return {"."};
      case Place::kLockedDirectory:
        return {".", "ro", "stage"};
      case Place::kTheirs:
      case Place::kNobodysOwn:
        return {".", "open", "stage"};
    }
    return {};
  }
};

// Every kind of call of a small run fails in turn (a sample of each kind's
// calls, each the Nth alone), with EIO and, where a call may be broken off
// or move less, with EINTR and a short transfer: the run ends in time, dies
// of no signal, and either ends 0 with the clean run's report, or ends
// otherwise with the old report (and its other link, its owner, group and
// mode) as they were, no temporary left, and a diagnostic that names a
// file.
TEST_P(SyscallSweepTest, EveryCallThatFailsLeavesTheTruth) {
  const Scenario& sc = GetParam();
  if (!QUILLBOX_TESTS_HAVE_ZLIB &&
      std::find(sc.args.begin(), sc.args.end(), "log.gz") != sc.args.end())
    GTEST_SKIP() << "built without zlib";
  const bool as_nobody = sc.place != Place::kOurs;
  const struct passwd* nobody = getpwnam("nobody");
  if (as_nobody) {
    if (geteuid() != 0 || nobody == nullptr)
      GTEST_SKIP() << "needs root and a user nobody to set up other owners";
    fs::permissions(dir_.path(), fs::perms::all);
  }
  const uid_t nobody_uid = nobody ? nobody->pw_uid : 0;
  ASSERT_EQ(std::system(("gzip -c '" + (dir_ / "callers.log").string() +
                         "' > '" + (dir_ / "log.gz").string() + "'")
                            .c_str()),
            0);
  // A rotated log beside the log, for --rotated.
  fs::copy_file(dir_ / "callers.log", dir_ / "callers.log.1");
  fs::create_directory(dir_ / "ro");
  fs::create_directory(dir_ / "open");
  fs::create_directory(dir_ / "stage");
  fs::permissions(dir_ / "open", fs::perms::all);
  fs::permissions(dir_ / "stage", fs::perms::all);
  const std::string report_name = ReportOf(sc.place);
  const fs::path report_path = dir_ / report_name;
  // The old report's owner, group and mode, as every run must leave them.
  uid_t owner = geteuid();
  gid_t group = getegid();
  mode_t mode = 0644;
  if (sc.place == Place::kLockedDirectory || sc.place == Place::kTheirs)
    mode = 0666;
  if (sc.place == Place::kTheirs) owner = group = 1;
  // Nobody's own report, in a group that nobody is in but a new file would
  // not be given (daemon's, 1): the new report takes it from the old.
  if (sc.place == Place::kNobodysOwn) {
    owner = nobody_uid;
    group = 1;
  }
  auto prepare = [&] {
    for (const std::string& place : TemporaryPlaces(sc.place))
      for (const fs::directory_entry& entry :
           fs::directory_iterator(dir_ / place))
        if (entry.path().filename().string().starts_with(".quillbox-"))
          fs::remove(entry.path());
    fs::remove(report_path);
    WriteFile(report_path, "old report");
    ASSERT_EQ(chown(report_path.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(report_path.c_str(), mode), 0);
    fs::permissions(dir_ / "ro", sc.place == Place::kLockedDirectory
                                     ? fs::perms(0555)
                                     : fs::perms(0755));
    fs::remove(dir_ / "link.txt");
    if (sc.linked) fs::create_hard_link(report_path, dir_ / "link.txt");
  };
  std::vector<std::string> args = sc.args;
  for (std::string& arg : args)
    if (arg == "r.txt") arg = report_name;
  auto run = [&](const std::string& env) {
    std::string prefix;
    if (as_nobody)
      prefix =
          "setpriv --reuid=nobody --regid=nogroup --groups=1 -- env "
          "XDG_STATE_HOME=\"$PWD/stage\" ";
    std::string script = "exec timeout -s KILL 30 " + prefix +
                         "env LD_PRELOAD='" + std::string(QUILLBOX_FAIL_CALLS) +
                         "' QUILLBOX_TEST_NOW=2026-12-26T04:30:00 " + env +
                         " \"$0\" \"$@\"";
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path());
  };
  auto same_file = [&](const std::string& what) {
    struct stat st;
    ASSERT_EQ(stat(report_path.c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_uid, owner) << what;
    EXPECT_EQ(st.st_gid, group) << what;
    EXPECT_EQ(st.st_mode & 07777, mode) << what;
  };
  prepare();
  Result clean = run("QUILLBOX_CALL_COUNT=counts");
  ASSERT_EQ(clean.status, 0) << clean.err << clean.out;
  const std::string want = sc.to_stdout ? clean.out : ReadFile(report_path);
  ASSERT_NE(want, "old report");
  std::istringstream counts(ReadFile(dir_ / "counts"));
  std::string name;
  long count;
  int runs = 0;
  while (counts >> name >> count) {
    std::vector<std::string> hows = {"EIO"};
    if (name == "read" || name == "write" || name == "pread")
      hows = {"EIO", "EINTR", "short"};
    if (name == "close") hows = {"EIO", "EINTR"};
    for (long n = 1; n <= count; n = n < 6 ? n + 1 : n + count / 4 + 1) {
      for (const std::string& how : hows) {
        prepare();
        std::string what = name + ":" + std::to_string(n) + ":" + how;
        Result r = run("QUILLBOX_FAIL_CALL=" + what);
        ++runs;
        ASSERT_LT(r.status, 128) << what << ": killed or a signal";
        std::string report = sc.to_stdout ? r.out : ReadFile(report_path);
        if (!sc.to_stdout) same_file(what);
        if (r.status == 0) {
          EXPECT_TRUE(report == want) << what << " ended 0 with another report";
          if (sc.linked) {
            EXPECT_TRUE(ReadFile(dir_ / "link.txt") == want) << what;
          }
          continue;
        }
        EXPECT_NE(r.err.find("quillbox: "), std::string::npos)
            << what << " ended " << r.status << " without a word";
        if (sc.to_stdout) continue;
        EXPECT_EQ(report, "old report")
            << what << " ended " << r.status << " with the report changed";
        if (sc.linked) {
          EXPECT_EQ(ReadFile(dir_ / "link.txt"), "old report") << what;
        }
        for (const std::string& place : TemporaryPlaces(sc.place))
          for (const fs::directory_entry& entry :
               fs::directory_iterator(dir_ / place))
            EXPECT_FALSE(
                entry.path().filename().string().starts_with(".quillbox-"))
                << what << " left " << place << "/" << entry.path().filename();
      }
    }
  }
  EXPECT_GT(runs, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, SyscallSweepTest,
    ::testing::Values(
        Scenario{"plain", {"--quiet", "/I", "callers.log", "/O", "r.txt"}},
        Scenario{"gzip", {"--quiet", "/I", "log.gz", "/O", "r.txt"}},
        Scenario{.name = "linked",
                 .args = {"--quiet", "/I", "callers.log", "/O", "r.txt"},
                 .linked = true},
        Scenario{"json",
                 {"--quiet", "--listing=json", "/I", "callers.log", "/I",
                  "log.gz", "/O", "r.txt"}},
        Scenario{.name = "stdout",
                 .args = {"--quiet", "/I", "callers.log", "/O", "-"},
                 .to_stdout = true},
        Scenario{"rotated",
                 {"--quiet", "--rotated", "--listing=html", "/I", "callers.log",
                  "/O", "r.txt"}},
        Scenario{.name = "locked_directory",
                 .args = {"--quiet", "/I", "callers.log", "/O", "r.txt"},
                 .place = Place::kLockedDirectory},
        Scenario{.name = "theirs",
                 .args = {"--quiet", "/I", "callers.log", "/O", "r.txt"},
                 .place = Place::kTheirs},
        Scenario{.name = "nobodys_own",
                 .args = {"--quiet", "/I", "callers.log", "/O", "r.txt"},
                 .place = Place::kNobodysOwn}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace quillbox::testing

namespace quillbox::testing {
namespace {

// The outputs of one run (--write beside /O) are committed as one: a run
// that ends 0 leaves each as the clean run made it, any other leaves every
// one as it was (one that was not there, not there) and no temporary file.
TEST_F(SyscallFaultTest, EveryCallThatFailsLeavesEveryOutputAsItWas) {
  const std::vector<std::string> args = {"--quiet",
                                         "--write=csv:o.csv",
                                         "--write=json:o.json",
                                         "--write=html:o.html",
                                         "--write=ansi:o.ans",
                                         "/I",
                                         "callers.log",
                                         "/O",
                                         "r.txt"};
  const std::vector<std::string> outputs = {"r.txt", "o.csv", "o.json",
                                            "o.html", "o.ans"};
  auto prepare = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(".quillbox-"))
        fs::remove(entry.path());
    for (const std::string& output : outputs)
      if (output == "o.json")
        fs::remove(dir_ / output);  // a new output
      else
        WriteFile(dir_ / output, "old " + output);
  };
  auto run = [&](const std::string& env) {
    return RunWith("QUILLBOX_TEST_NOW=2026-12-26T04:30:00 " + env, args);
  };
  prepare();
  ASSERT_EQ(run("QUILLBOX_CALL_COUNT=counts").status, 0);
  std::vector<std::string> want;
  for (const std::string& output : outputs)
    want.push_back(ReadFile(dir_ / output));
  std::istringstream counts(ReadFile(dir_ / "counts"));
  std::string name;
  long count;
  int failed = 0;
  while (counts >> name >> count) {
    if (name == "read" || name == "pread") continue;  // the log's, swept above
    for (long n = 1; n <= count; n = n < 8 ? n + 1 : n + count / 6 + 1) {
      prepare();
      const std::string what = name + ":" + std::to_string(n) + ":EIO";
      Result r = run("QUILLBOX_FAIL_CALL=" + what);
      ASSERT_LT(r.status, 128) << what;
      for (size_t i = 0; i < outputs.size(); ++i) {
        const fs::path path = dir_ / outputs[i];
        if (r.status == 0)
          EXPECT_TRUE(ReadFile(path) == want[i]) << what << " " << outputs[i];
        else if (outputs[i] == "o.json")
          EXPECT_FALSE(fs::exists(path)) << what << " made " << outputs[i];
        else
          EXPECT_EQ(ReadFile(path), "old " + outputs[i]) << what;
      }
      if (r.status != 0) {
        ++failed;
        EXPECT_NE(r.err.find("quillbox: "), std::string::npos) << what;
      }
      for (const fs::directory_entry& entry :
           fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillbox-"))
            << what << " left " << entry.path().filename();
    }
  }
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace quillbox::testing

namespace quillbox::testing {
namespace {

// With --state, a run that takes up an older state as the log grew: each
// system call of it failing in turn (reads too: the state's, and the
// log's where it is proven) ends 0 with the clean run's report and state,
// or with a word and the report and the state as they were; either way
// the next run with that state gives the full run's report.
TEST_F(SyscallFaultTest,
       EveryCallThatFailsLeavesTheStateAndTheReportAsTheyWere) {
  // Closed: its report does not take the time from the clock.
  const std::string log = LogWithUploads(300, true);
  const size_t half = log.find("\r\n", log.size() / 2) + 2;
  const std::vector<std::string> args = {
      "--quiet", "--state=s.qb", "/I", "callers.log", "/O", "r.txt"};
  auto prepare = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().starts_with(".quillbox-"))
        fs::remove(entry.path());
    fs::remove(dir_ / "s.qb");
    WriteFile(dir_ / "callers.log", log.substr(0, half));
    ASSERT_EQ(RunQuillbox(args, dir_.path()).status, 0);
    WriteFile(dir_ / "callers.log", log);
    WriteFile(dir_ / "r.txt", "old report");
  };
  prepare();
  const std::string old_state = ReadFile(dir_ / "s.qb");
  ASSERT_EQ(RunWith("QUILLBOX_CALL_COUNT=counts", args).status, 0);
  const std::string want = ReadFile(dir_ / "r.txt");
  const std::string new_state = ReadFile(dir_ / "s.qb");
  ASSERT_NE(old_state, new_state);
  std::istringstream counts(ReadFile(dir_ / "counts"));
  std::string name;
  long count;
  int failed = 0;
  while (counts >> name >> count) {
    for (long n = 1; n <= count; n = n < 8 ? n + 1 : n + count / 6 + 1) {
      prepare();
      const std::string what = name + ":" + std::to_string(n) + ":EIO";
      Result r = Run(what, args);
      ASSERT_LT(r.status, 128) << what;
      const std::string state = ReadFile(dir_ / "s.qb");
      if (r.status == 0) {
        EXPECT_TRUE(ReadFile(dir_ / "r.txt") == want) << what << r.err;
        // A state read past (its read failed) is kept anew, the same.
        EXPECT_TRUE(state == new_state) << what;
      } else {
        ++failed;
        EXPECT_NE(r.err.find("quillbox: "), std::string::npos) << what;
        EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report") << what;
        EXPECT_TRUE(state == old_state) << what;
      }
      Result next = RunQuillbox(args, dir_.path());
      EXPECT_EQ(next.status, 0) << what << next.err;
      EXPECT_TRUE(ReadFile(dir_ / "r.txt") == want) << what;
      for (const fs::directory_entry& entry :
           fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillbox-"))
            << what << " left " << entry.path().filename();
    }
  }
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace quillbox::testing

namespace quillbox::testing {
namespace {

// A following run, each of its system calls failing in turn (the looks'
// fstat and stat, the reads, the writings' and the state's files), stopped
// by SIGTERM once it has written (or ended): it ends 0 with the clean
// run's outputs, or with a word and every output either as it was or as a
// writing left it whole; never a crash, never a hang. The runs go sixteen
// at a time: they mostly wait.
TEST_F(SyscallFaultTest, EveryCallOfAFollowingRunThatFailsEndsCleanly) {
  const std::vector<std::string> args = {"--quiet",
                                         "--follow",
                                         "--interval=0.2",
                                         "--state=s.qb",
                                         "--write=html:o.html",
                                         "/I",
                                         "callers.log",
                                         "/O",
                                         "r.txt"};
  const std::vector<std::string> outputs = {"r.txt", "o.html", "s.qb"};
  // Each run in a directory of its own.
  auto run = [&](const fs::path& dir, const std::string& env) {
    fs::create_directories(dir);
    fs::copy_file(dir_ / "callers.log", dir / "callers.log",
                  fs::copy_options::overwrite_existing);
    for (const std::string& output : outputs)
      WriteFile(dir / output, "old " + output);
    std::string script =
        "timeout -s KILL 20 env LD_PRELOAD='" +
        std::string(QUILLBOX_FAIL_CALLS) +
        "' QUILLBOX_TEST_NOW=2026-12-26T04:30:00 " + env +
        " \"$0\" \"$@\" & t=$!; "
        "for i in $(seq 200); do kill -0 $t 2>/dev/null || break; "
        "[ \"$(cat r.txt)\" != 'old r.txt' ] && break; sleep 0.05; done; "
        "sleep 0.3; pkill -TERM -P $t; wait $t";
    return RunQuillboxUnder({"bash", "-c", script}, args, dir);
  };
  Result clean = run(dir_ / "clean", "QUILLBOX_CALL_COUNT=counts");
  ASSERT_EQ(clean.status, 0) << clean.err;
  std::vector<std::string> want;
  for (const std::string& output : outputs)
    want.push_back(ReadFile(dir_ / "clean" / output));
  // A writing while the log is followed: the page reloads itself.
  std::string following = want[1];
  following.replace(following.find("<body>"), 6, "<body data-reload=\"60\">");
  std::vector<std::string> whats;
  std::istringstream counts(ReadFile(dir_ / "clean" / "counts"));
  std::string name;
  long count;
  // Under an emulator, one at a time: fewer of each call.
  const long first = UnderEmulator() ? 2 : 6;
  while (counts >> name >> count)
    for (long n = 1; n <= count; n = n < first ? n + 1 : n + count / 5 + 1)
      whats.push_back(name + ":" + std::to_string(n) + ":EIO");
  std::vector<Result> results(whats.size());
  std::atomic<size_t> next{0};
  {
    std::vector<std::jthread> runners;
    // One at a time under an emulator, whose fork in a process of many
    // threads can hang.
    for (int t = 0, n = UnderEmulator() ? 1 : 16; t < n; ++t)
      runners.emplace_back([&] {
        for (size_t i; (i = next++) < whats.size();)
          results[i] =
              run(dir_ / std::to_string(i), "QUILLBOX_FAIL_CALL=" + whats[i]);
      });
  }
  int failed = 0;
  for (size_t i = 0; i < whats.size(); ++i) {
    const std::string& what = whats[i];
    const Result& r = results[i];
    ASSERT_LT(r.status, 124) << what << ": killed, a signal or a hang";
    if (r.status != 0) {
      ++failed;
      EXPECT_NE(r.err.find("quillbox: "), std::string::npos) << what;
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
      const std::string now = ReadFile(dir_ / std::to_string(i) / outputs[k]);
      if (r.status == 0)
        EXPECT_TRUE(now == want[k])
            << what << " ended 0 with another " << outputs[k];
      else
        EXPECT_TRUE(now == want[k] || now == "old " + outputs[k] ||
                    (k == 1 && now == following))
            << what << " left " << outputs[k] << " neither old nor whole";
    }
  }
  EXPECT_GT(failed, 5);
}

}  // namespace
}  // namespace quillbox::testing
