// A run killed (SIGKILL, as a crash stops it) just before and just after
// each of its file calls in turn, for each way a report takes its place,
// the directory writable or not: the report is then
// the old one or the new one, whole, or, only where a rewrite in place was
// cut off, the two copies the manual names hold exactly the new and the old
// report; every other file left says in its name that it is incomplete. The
// next run ends 0 with the new report, and leaves no file of its own but
// those two.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

struct Way {
  const char* name;
  bool linked;  // a second hard link: rewritten in place
  bool absent;  // no old report
  std::vector<std::string> extra;
  bool theirs = false;  // the old report another user's (as root)
  bool locked = false;  // run as nobody in a directory it may not write
};

class CrashTest : public ::testing::TestWithParam<Way> {};

// The files of `dir`, and of the copies' directory below it, whose names
// begin ".quillbox-".
std::vector<std::string> Ours(const fs::path& dir) {
  std::vector<std::string> ours;
  for (const std::string& name : Entries(dir))
    if (name.starts_with(".quillbox-")) ours.push_back(name);
  if (fs::exists(dir / "copies"))
    for (const std::string& name : Entries(dir / "copies"))
      if (name.starts_with(".quillbox-")) ours.push_back("copies/" + name);
  return ours;
}

TEST_P(CrashTest, AKillBeforeAnyCallLeavesTheOldReportOrTheNewOne) {
  if (std::string(QUILLBOX_FAIL_CALLS).empty())
    GTEST_SKIP() << "no injector in a sanitizer build";
  const Way& way = GetParam();
  if ((way.theirs || way.locked) && geteuid() != 0)
    GTEST_SKIP() << "needs root";
  TempDir top;
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec |
                                  fs::perms::others_read |
                                  fs::perms::others_exec);
  const std::string log =
      ReadFile(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log");
  std::vector<std::string> args = way.extra;
  args.insert(args.begin(), "--quiet");
  args.insert(args.end(), {"/I", "callers.log", "/O", "r.txt"});
  auto prepare = [&](const fs::path& dir) {
    fs::create_directories(dir);
    WriteFile(dir / "callers.log", log);
    // With --rotated, yesterday's log is read first.
    WriteFile(dir / "callers.log.1", log);
    fs::remove(dir / "r.txt");
    fs::remove(dir / "link.txt");
    if (!way.absent) WriteFile(dir / "r.txt", "old report\n");
    if (way.linked) fs::create_hard_link(dir / "r.txt", dir / "link.txt");
    if (way.theirs) {
      ASSERT_EQ(chown((dir / "r.txt").c_str(), 65534, 65534), 0);
    }
    if (way.locked) {
      // The report nobody's to write, in a directory it may not; the
      // copies go to XDG_STATE_HOME.
      fs::create_directories(dir / "copies");
      fs::permissions(dir / "copies", fs::perms::all);
      fs::permissions(dir / "r.txt",
                      fs::perms::owner_read | fs::perms::owner_write |
                          fs::perms::group_read | fs::perms::others_read |
                          fs::perms::others_write);
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    }
  };
  // As nobody, for a directory it may not write.
  auto as = [&](const fs::path& dir) {
    std::vector<std::string> prefix;
    if (way.locked)
      prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                "--clear-groups"};
    prefix.insert(prefix.end(),
                  {"env", "XDG_STATE_HOME=" + (dir / "copies").string()});
    return prefix;
  };
  auto run = [&](const fs::path& dir, const std::string& env) {
    std::vector<std::string> prefix = as(dir);
    prefix.insert(prefix.end(),
                  {"LD_PRELOAD=" + std::string(QUILLBOX_FAIL_CALLS),
                   "QUILLBOX_TEST_NOW=2026-12-26T04:30:00", env});
    return RunQuillboxUnder(prefix, args, dir);
  };
  prepare(top / "clean");
  // Counted where the run may write.
  const fs::path counted =
      top / "clean" / (way.locked ? "copies" : "") / "counts";
  ASSERT_EQ(
      run(top / "clean", "QUILLBOX_CALL_COUNT=" + counted.string()).status, 0);
  const std::string want = ReadFile(top / "clean" / "r.txt");
  std::vector<std::string> kills;
  std::istringstream counts(ReadFile(counted));
  std::string name;
  long count;
  while (counts >> name >> count)
    for (long n = 1; n <= count; ++n)
      for (const char* when : {":KILL", ":KILL_AFTER"})
        kills.push_back(name + ":" + std::to_string(n) + when);
  std::vector<Result> results(kills.size());
  std::atomic<size_t> next{0};
  {
    std::vector<std::jthread> runners;
    // One at a time under an emulator, whose fork in a process of many
    // threads can hang.
    for (int t = 0, n = UnderEmulator() ? 1 : 16; t < n; ++t)
      runners.emplace_back([&] {
        for (size_t i; (i = next++) < kills.size();) {
          prepare(top / std::to_string(i));
          results[i] =
              run(top / std::to_string(i), "QUILLBOX_FAIL_CALL=" + kills[i]);
        }
      });
  }
  const std::string old = way.absent ? "" : "old report\n";
  int killed = 0;
  for (size_t i = 0; i < kills.size(); ++i) {
    const std::string& what = kills[i];
    const fs::path dir = top / std::to_string(i);
    if (results[i].status == 128 + SIGKILL) ++killed;
    const std::string report =
        fs::exists(dir / "r.txt") ? ReadFile(dir / "r.txt") : "";
    bool recoverable = false;
    for (const std::string& file : Ours(dir)) {
      const std::string bytes = ReadFile(dir / file);
      const std::string base = fs::path(file).filename().string();
      if (base.starts_with(".quillbox-old-")) {
        EXPECT_EQ(bytes, old) << what << ": " << file << " is not the old one";
        recoverable = true;
      } else if (base.starts_with(".quillbox-new-")) {
        EXPECT_TRUE(bytes == want)
            << what << ": " << file << " is not the new one";
      } else {
        EXPECT_TRUE(base.starts_with(".quillbox-incomplete-") ||
                    base.starts_with(".quillbox-report-"))
            << what << " left " << file;
      }
    }
    EXPECT_TRUE(report == old || report == want || recoverable)
        << what << ": the report is neither the old one nor the new one";
    if (way.linked && report != old && report != want) {
      EXPECT_EQ(ReadFile(dir / "link.txt"), report) << what;
    }
    // What a killed run left, aged past a minute: the next run removes
    // its own, and leaves the two a person may need.
    for (const std::string& file : Ours(dir)) {
      timeval ago[2];
      gettimeofday(&ago[0], nullptr);
      ago[0].tv_sec -= 120;
      ago[1] = ago[0];
      utimes((dir / file).c_str(), ago);
    }
    Result again = RunQuillboxUnder(as(dir), args, dir);
    EXPECT_EQ(again.status, 0) << what << again.err;
    EXPECT_TRUE(ReadFile(dir / "r.txt") == want) << what;
    for (const std::string& file : Ours(dir))
      EXPECT_TRUE(
          fs::path(file).filename().string().starts_with(".quillbox-old-") ||
          fs::path(file).filename().string().starts_with(".quillbox-new-"))
          << what << ": the next run left " << file;
  }
  EXPECT_GT(killed, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CrashTest,
    ::testing::Values(Way{"Replace", false, false, {}},
                      Way{"New", false, true, {}},
                      Way{"InPlace", true, false, {}},
                      Way{"EveryForm",
                          false,
                          false,
                          {"--write=csv:o.csv", "--write=html:o.html"}},
                      Way{"Theirs", false, false, {}, true},
                      Way{"SeveralLogs", false, false, {"--rotated"}},
                      Way{"InPlaceLocked", false, false, {}, false, true}),
    [](const ::testing::TestParamInfo<Way>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace quillbox::testing
