// Whole-program runs with one allocation failed, swept over which one: the
// injector library (tests/fail_alloc/) preloaded into each run fails the
// Nth allocation (malloc, calloc, realloc, memalign, anonymous mmap), once
// or from there on. Every run must end, with the run's own outcome (status
// 0 and the very report) or a clean "Out of memory" (7) or "Out of string
// space" (14) with the old report kept, and nothing left behind: never a
// crash, a hang, another status or a stray file.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

// A log of many callers in a few hundred kilobytes, cut into blocks of
// 16 KiB so that the parallel scan's steps each meet many failures.
std::string ManyCallers() {
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int call = 0; call < 300; ++call) {
    log += "*** CALLER # " + std::to_string(call) + " ***\r\n";
    log += "Caller " + std::to_string(call % 150) +
           " called at 12-20-26 10:00\r\n";
    for (int file = 0; file < 10; ++file)
      log += "     Uploaded F" + std::to_string(call) + "_" +
             std::to_string(file) + ".ZIP at 10:0" + std::to_string(file) +
             "\r\n";
  }
  return log + "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
}

struct Sweep {
  const char* name;
  std::vector<std::string> env;  // the run's settings besides the injector
  bool from_there_on;            // every allocation from the Nth fails
  std::vector<std::string> args = {"/I", "../callers.log", "/O", "r.txt"};
  std::vector<std::string> others = {};  // the outputs of --write, if any
};

const std::string kPreload = std::string("LD_PRELOAD=") + QUILLBOX_FAIL_ALLOC;

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

class InjectionTest : public ::testing::TestWithParam<Sweep> {
 protected:
  void SetUp() override {
    if (std::string(QUILLBOX_FAIL_ALLOC).empty())
      GTEST_SKIP() << "no injector in a sanitizer build";
    WriteFile(dir_ / "callers.log", ManyCallers());
  }
  // Runs quillbox in `dir` with the sweep's settings and `extra` ones,
  // killed if it takes more than 30 s (a hang: status 137).
  Result Run(const fs::path& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> prefix = {"timeout", "-s",  "KILL",
                                       "30",      "env", kPreload};
    prefix.insert(prefix.end(), GetParam().env.begin(), GetParam().env.end());
    prefix.insert(prefix.end(), extra.begin(), extra.end());
    return RunQuillboxUnder(prefix, GetParam().args, dir);
  }
  TempDir dir_;
};

TEST_P(InjectionTest, EveryRunEndsWithItsOutcomeOrACleanError) {
  const Sweep& sweep = GetParam();
  fs::create_directory(dir_ / "run");
  Result counted = Run(dir_ / "run", {"QUILLBOX_ALLOC_COUNT=../count"});
  ASSERT_EQ(counted.status, 0) << counted.err;
  const std::string want = ReadFile(dir_ / "run/r.txt");
  std::vector<std::string> wanted_others;
  for (const std::string& other : sweep.others)
    wanted_others.push_back(ReadFile(dir_ / "run" / other));
  const long total = std::stol(ReadFile(dir_ / "count"));
  ASSERT_GT(total, 100);
  // Every one of the first hundred (the start, the names, the files), then
  // a sample of about 150 through the scan and the report, and past them.
  const long stride = std::max(1L, total / 150);
  std::vector<std::string> lines;
  std::istringstream log(ManyCallers());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  int full_tables = 0;
  for (long n = 1; n <= total + 5; n += n < 100 ? 1 : stride) {
    std::string at = std::to_string(n) + (sweep.from_there_on ? "+" : "");
    fs::remove_all(dir_ / "run");
    fs::create_directory(dir_ / "run");
    WriteFile(dir_ / "run/r.txt", "old report");
    Result r = Run(dir_ / "run", {"QUILLBOX_FAIL_ALLOC=" + at});
    std::string report = ReadFile(dir_ / "run/r.txt");
    std::vector<std::string> entries = {"r.txt"};
    for (size_t i = 0; r.status == 0 && i < sweep.others.size(); ++i) {
      EXPECT_TRUE(ReadFile(dir_ / "run" / sweep.others[i]) == wanted_others[i])
          << "N=" << at << " a different " << sweep.others[i];
      entries.push_back(sweep.others[i]);
    }
    std::sort(entries.begin(), entries.end());
    if (r.status == 0) {
      EXPECT_TRUE(report == want) << "N=" << at << " a different report";
    } else if (r.status == 7 || r.status == 14) {
      EXPECT_EQ(report, "old report") << "N=" << at;
      EXPECT_NE(
          r.err.find(r.status == 7 ? "Out of memory" : "Out of string space"),
          std::string::npos)
          << "N=" << at << ": " << r.err;
      // A full table is told at the line of the upload it could not file.
      if (r.status == 14) {
        ++full_tables;
        std::smatch line;
        ASSERT_TRUE(std::regex_search(r.err, line,
                                      std::regex("callers\\.log:([0-9]+):")))
            << "N=" << at << ": " << r.err;
        size_t number = std::stoul(line[1]);
        ASSERT_GT(number, 0u);
        ASSERT_LE(number, lines.size()) << "N=" << at;
        EXPECT_NE(lines[number - 1].find("Uploaded"), std::string::npos)
            << "N=" << at << ": " << r.err;
      }
    } else {
      ADD_FAILURE() << "N=" << at << ": status " << r.status << "\n" << r.err;
    }
    EXPECT_EQ(Entries(dir_ / "run"), entries)
        << "N=" << at << " left a file, or an output not whole";
    if (HasFailure()) break;  // the first failing N tells enough
  }
  std::cout << full_tables << " runs found the table full\n";
}

TEST(StopAtTheCommitTest, ASignalOnceTheReportIsInPlaceEndsARunThatDidItsJob) {
  if (std::string(QUILLBOX_FAIL_ALLOC).empty())
    GTEST_SKIP() << "no injector in a sanitizer build";
  // SIGTERM comes the instant the new report takes its name, new or over
  // an old one: the run says it did its job, for it did.
  TempDir dir;
  WriteFile(dir / "callers.log", ManyCallers());
  ASSERT_EQ(
      RunQuillbox({"/I", "callers.log", "/O", "want.txt"}, dir.path()).status,
      0);
  for (bool old : {false, true}) {
    fs::remove(dir / "r.txt");
    if (old) WriteFile(dir / "r.txt", "old report");
    Result r =
        RunQuillboxUnder({"env", kPreload, "QUILLBOX_TERM_AT_NAME=1"},
                         {"/I", "callers.log", "/O", "r.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << old << r.err;
    EXPECT_TRUE(ReadFile(dir / "r.txt") == ReadFile(dir / "want.txt")) << old;
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"callers.log", "r.txt", "want.txt"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, InjectionTest,
    ::testing::Values(
        Sweep{"OneThread", {"QUILLBOX_THREADS=1"}, false},
        Sweep{"OneReader",
              {"QUILLBOX_THREADS=1", "QUILLBOX_TEST_BLOCK_SIZE=16384"},
              false},
        Sweep{"FourReaders",
              {"QUILLBOX_THREADS=4", "QUILLBOX_TEST_BLOCK_SIZE=16384"},
              false},
        Sweep{"FourReadersFromThereOn",
              {"QUILLBOX_THREADS=4", "QUILLBOX_TEST_BLOCK_SIZE=16384"},
              true},
        // Two logs, a window and a listing for the web: their notes, the
        // lines read again, the JSON.
        Sweep{"TwoLogsWindowedAsJson",
              {"QUILLBOX_THREADS=4", "QUILLBOX_TEST_NOW=2026-12-26T04:30:00"},
              false,
              {"--listing=json", "--since=2026-12-20", "/I", "../callers.log",
               "/I", "../callers.log", "/O", "r.txt"}},
        // Every form from one reading, committed together.
        Sweep{"EveryFormAtOnce",
              {"QUILLBOX_THREADS=4", "QUILLBOX_TEST_NOW=2026-12-26T04:30:00"},
              false,
              {"--write=csv:o.csv", "--write=html:o.html", "--write=ansi:o.ans",
               "--title=Q", "/I", "../callers.log", "/O", "r.txt"},
              {"o.ans", "o.csv", "o.html"}}),
    [](const ::testing::TestParamInfo<Sweep>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace quillbox::testing
