// A report rewritten in place (a second hard link, a directory we may not
// write) keeps its old contents through every failure while it is written:
// a full disk, the file size limit, SIGTERM at the copy; and SIGKILL at the
// copy leaves the two files to recover from.
#include <gtest/gtest.h>
#include <unistd.h>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// Where the report lives, and who runs quillbox.
enum class Place { kHardLink, kLockedDirectory };
// What goes wrong while the report is written.
enum class Fault { kDiskFull, kSizeLimit, kTerm, kKill };

class InPlaceTest : public ::testing::Test {
 protected:
  static bool Root() { return geteuid() == 0; }

  // Sets up the place in `at` (a directory below the test's), runs
  // quillbox there with the fault, and reports what it left as lines of
  // text: "status N", then "same-old", "same-new" or "other" for each name
  // of the report, then the names of every file left where temporary files
  // go, with "=old"/"=new" for their contents.
  std::string Run(Place place, Fault fault, const std::string& log) {
    std::string q = "\"" + std::string(QUILLBOX_BINARY) + "\"";
    std::string setup, report, as_user, look;
    if (place == Place::kHardLink) {
      setup = "printf 'OLD\\n' > at/in.txt && ln at/in.txt at/in2.txt && ";
      report = "in.txt";
      look = "for f in in.txt in2.txt; do judge $f; done; leftovers .";
    } else {
      // Root makes the directory, nobody runs: the report is writable, its
      // directory not; the new report waits in XDG_STATE_HOME.
      setup =
          "mkdir at/ro at/stage && printf 'OLD\\n' > at/ro/in.txt && "
          "chmod 666 at/ro/in.txt && chmod 555 at/ro && chmod 777 at/stage "
          "&& ";
      report = "ro/in.txt";
      as_user =
          "XDG_STATE_HOME=$PWD/stage setpriv --reuid=nobody --regid=nogroup "
          "--clear-groups -- ";
      look = "judge ro/in.txt; leftovers stage; leftovers ro";
    }
    std::string run = as_user + q + " /I ../" + log + " /O " + report +
                      " >/dev/null 2>err.txt";
    if (fault == Fault::kSizeLimit) run = "(ulimit -f 100; " + run + ")";
    if (fault == Fault::kTerm || fault == Fault::kKill) {
      const char* sig = fault == Fault::kTerm ? "TERM" : "KILL";
      std::string kept = place == Place::kHardLink ? ".quillbox-old-*"
                                                   : "stage/.quillbox-old-*";
      // Signalled as soon as the old contents are being kept aside: the
      // copy over them is about to begin.
      run = "{ " + run +
            " & pid=$!; shopt -s nullglob dotglob; while :; do "
            "kept=(" +
            kept +
            "); [ ${#kept[@]} -gt 0 ] && break; "
            "kill -0 $pid 2>/dev/null || break; done; kill -" +
            sig + " $pid 2>/dev/null; wait $pid; }";
    }
    std::string script =
        "set -u; shopt -s nullglob dotglob\n"
        "judge() { if cmp -s \"$1\" ../old.txt; then echo \"$1 same-old\"; "
        "elif cmp -s \"$1\" ../new.txt; then echo \"$1 same-new\"; else echo "
        "\"$1 other\"; fi; }\n"
        "leftovers() { for f in \"$1\"/.quillbox*; do n=${f##*/}; "
        "if cmp -s \"$f\" ../old.txt; then echo \"$n=old\"; elif cmp -s "
        "\"$f\" ../new.txt; then echo \"$n=new\"; else echo \"$n\"; fi; done; "
        "}\n" +
        setup + "cd at\n" + run + "\necho status $?\n" + look + "\n";
    if (fault == Fault::kDiskFull)
      script = "unshare -m bash -c 'mount -t tmpfs -o size=200k tmpfs at && " +
               Quoted(script) + "'";
    WriteFile(dir_ / "case.sh", script);
    fs::create_directories(dir_ / "at");
    Result r = RunQuillboxUnder({"bash", "-c", "bash case.sh; rm -rf at"}, {},
                                dir_.path());
    return r.out;
  }
  // `text` inside single quotes.
  static std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text)
      out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  void Prepare(int uploads) {
    // As root the locked directory's runs are nobody's: let them in.
    fs::permissions(dir_.path(), fs::perms::all);
    WriteFile(dir_ / "big.log", LogWithUploads(uploads, /*closed=*/true));
    WriteFile(dir_ / "old.txt", "OLD\n");
    ASSERT_EQ(
        RunQuillbox({"/I", "big.log", "/O", "new.txt"}, dir_.path()).status, 0);
  }
  TempDir dir_;
};

std::vector<Place> Places() {
  std::vector<Place> places = {Place::kHardLink};
  if (geteuid() == 0) places.push_back(Place::kLockedDirectory);
  return places;
}

TEST_F(InPlaceTest, AFailedRewriteKeepsTheOldReport) {
  Prepare(30000);  // a report of about 460 KB
  ASSERT_GT(fs::file_size(dir_ / "new.txt"), 300000u);
  for (Place place : Places()) {
    for (Fault fault : {Fault::kDiskFull, Fault::kSizeLimit}) {
      if (fault == Fault::kDiskFull && !Root()) continue;
      std::string seen = Run(place, fault, "big.log");
      std::string what = std::to_string(int(place)) + "/" +
                         std::to_string(int(fault)) + ":\n" + seen;
      EXPECT_NE(seen.find("status 61\n"), std::string::npos) << what;
      EXPECT_EQ(seen.find("same-new"), std::string::npos) << what;
      EXPECT_EQ(seen.find("other"), std::string::npos) << what;
      EXPECT_EQ(seen.find(".quillbox"), std::string::npos) << what;
    }
  }
}

TEST_F(InPlaceTest, AReportThatFitsOnceButNotTwiceKeepsTheOldOne) {
  if (!Root()) GTEST_SKIP() << "needs root for a small tmpfs";
  Prepare(8000);  // about 120 KB: the new report fits, a second copy not
  std::string seen = Run(Place::kHardLink, Fault::kDiskFull, "big.log");
  EXPECT_NE(seen.find("status 61\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("in.txt same-old\nin2.txt same-old\n"), std::string::npos)
      << seen;
  EXPECT_EQ(seen.find(".quillbox"), std::string::npos) << seen;
}

TEST_F(InPlaceTest, SignalsAtTheCopy) {
  Prepare(400000);  // about 6 MB of report: a copy that takes a while
  for (Place place : Places()) {
    // SIGTERM waits until the copy is done: the new report, whole, and
    // nothing else left.
    std::string term = Run(place, Fault::kTerm, "big.log");
    EXPECT_TRUE(term.find("status 143\n") != std::string::npos ||
                term.find("status 0\n") != std::string::npos)
        << term;
    EXPECT_EQ(term.find("same-old"), std::string::npos) << term;
    EXPECT_EQ(term.find("other"), std::string::npos) << term;
    EXPECT_EQ(term.find(".quillbox"), std::string::npos) << term;
    // SIGKILL cannot wait: the report is either whole (old or new), or the
    // complete new report and the old one are both there to recover from.
    std::string kill = Run(place, Fault::kKill, "big.log");
    bool whole = kill.find("other") == std::string::npos;
    bool recoverable = kill.find("=new\n") != std::string::npos &&
                       kill.find("=old\n") != std::string::npos;
    EXPECT_TRUE(whole || recoverable) << kill;
  }
}

}  // namespace
}  // namespace quillbox::testing
