// The whole program with one thread and with several, on logs cut into
// small blocks: every byte a user can see is the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "log/field_index.h"
#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

struct Seen {
  Result run;
  std::string report;
};

Seen RunWith(const fs::path& dir, const char* threads, const char* block,
             const std::string& log, const std::string& kernel = "") {
  setenv("QUILLBOX_THREADS", threads, 1);
  if (!kernel.empty()) setenv("QUILLBOX_TEST_INDEX_KERNEL", kernel.c_str(), 1);
  if (block)
    setenv("QUILLBOX_TEST_BLOCK_SIZE", block, 1);
  else
    unsetenv("QUILLBOX_TEST_BLOCK_SIZE");
  fs::remove(dir / "r.txt");
  WriteFile(dir / "r.txt", "old report");
  Seen seen{RunQuillbox({"/I", log, "/O", "r.txt"}, dir), ""};
  seen.report = ReadFile(dir / "r.txt");
  unsetenv("QUILLBOX_THREADS");
  unsetenv("QUILLBOX_TEST_BLOCK_SIZE");
  unsetenv("QUILLBOX_TEST_INDEX_KERNEL");
  return seen;
}

// The sample, and logs of quoted uploads over lines, an unfinished caller,
// a long field, a Ctrl-Z before more, no opening line.
std::vector<std::string> TrickyLogs() {
  std::vector<std::string> logs = {
      ReadFile(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log")};
  std::string opening =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  std::string body;
  for (int i = 0; i < 300; ++i)
    body += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
            std::to_string(i % 11) + " called at 1\r\n\"Uploaded Q" +
            std::to_string(i) +
            ".ZIP at 2\r\nstill quoted\"\r\n     Uploaded F" +
            std::to_string(i) + ".ZIP at 2\r\n";
  // A closing line, so that no report takes the time from the clock.
  std::string closing =
      "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  logs.push_back(opening + body + closing);
  logs.push_back(opening + body + "CALLER # 1\r\nnobody\r\n" + body);
  logs.push_back(opening + body + std::string(40000, 'x') + "\r\n");
  logs.push_back(opening + body + closing + "\x1a" + body);
  logs.push_back(body + closing);  // not a standard log
  return logs;
}

// Every byte of `got` is `want`'s: status, screen, diagnostic, report.
void ExpectSame(const Seen& got, const Seen& want, const std::string& what) {
  EXPECT_EQ(got.run.status, want.run.status) << what << got.run.err;
  EXPECT_TRUE(got.run.out == want.run.out) << what;
  EXPECT_EQ(got.run.err, want.run.err) << what;
  EXPECT_TRUE(got.report == want.report) << what;
}

TEST(ParallelRunTest, EveryByteTheSameForEveryThreadCount) {
  TempDir dir;
  std::vector<std::string> logs = TrickyLogs();
  for (size_t i = 0; i < logs.size(); ++i) {
    WriteFile(dir / "log", logs[i]);
    Seen want = RunWith(dir.path(), "1", nullptr, "log");
    for (const char* threads : {"2", "4", "7"}) {
      for (const char* block : {"16", "100", "4096"}) {
        ExpectSame(RunWith(dir.path(), threads, block, "log"), want,
                   "log " + std::to_string(i) + ", " + threads +
                       " threads, blocks of " + block);
      }
    }
  }
}

// The field index's every kernel this processor has, the plain path among
// them, end to end: with one thread and with four, every byte the same as
// the widest kernel's. A kernel the processor lacks is said to be passed
// over.
TEST(ParallelRunTest, EveryKernelGivesEveryByteTheSame) {
  TempDir dir;
  std::vector<std::string> logs = TrickyLogs();
  for (size_t i = 0; i < logs.size(); ++i) {
    WriteFile(dir / "log", logs[i]);
    Seen want = RunWith(dir.path(), "1", nullptr, "log");
    for (IndexKernel kernel : IndexKernelsHere()) {
      for (const char* threads : {"1", "4"}) {
        Seen got =
            RunWith(dir.path(), threads, *threads == '1' ? nullptr : "100",
                    "log", std::string(NameOf(kernel)));
        ExpectSame(got, want,
                   "log " + std::to_string(i) + ", " +
                       std::string(NameOf(kernel)) + ", " + threads);
      }
    }
  }
  Seen other = RunWith(dir.path(), "1", nullptr, "log", "pdp11");
  EXPECT_NE(
      other.run.err.find("quillbox: warning: QUILLBOX_TEST_INDEX_KERNEL="
                         "\"pdp11\" is no kernel of this processor; using " +
                         std::string(NameOf(IndexKernelsHere().back()))),
      std::string::npos)
      << other.run.err;
}

TEST(ParallelRunTest, WindowsAndListingsTheSameForEveryThreadCount) {
  // Days from the opening line and over midnight, dates on headers and
  // caller lines, a closing line between, a second log that carries on.
  TempDir dir;
  fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                dir / "sample.log");
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  for (int i = 0; i < 400; ++i) {
    int minutes = (i * 37) % 1440;
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", minutes / 60, minutes % 60);
    log +=
        "*** CALLER # " + std::to_string(i) + " on Node " +
        std::to_string(i % 5) + " at " + time +
        (i % 9 == 0 ? " on 12-2" + std::to_string(1 + i % 4) + "-2026" : "") +
        " ***\r\nCaller " + std::to_string(i % 13) + " called at " + time +
        "\r\n     Uploaded F" + std::to_string(i) + ".ZIP at " + time + "\r\n";
    if (i % 97 == 0)
      log += "This callers log was ended 12-2" + std::to_string(2 + i % 3) +
             "-2026 23:00!<<<<<<<<<<<<\r\n";
  }
  WriteFile(dir / "days.log", log);
  WriteFile(dir / "more.log", log.substr(log.find("*** CALLER # 200 ")));
  setenv("QUILLBOX_TEST_NOW", "2026-12-26T04:30:00", 1);
  const std::vector<std::vector<std::string>> runs = {
      {"--since=2026-12-21", "/I", "days.log", "/O", "r.txt"},
      {"--listing=json", "/I", "days.log", "/I", "more.log", "/O", "r.txt"},
      {"--listing=csv", "--until=2026-12-22", "/I", "sample.log", "/I",
       "days.log", "/O", "r.txt"},
      {"--since=2026-12-23", "--until=2026-12-23", "--listing=json", "/I",
       "more.log", "/I", "days.log", "/O", "r.txt"},
  };
  for (const std::vector<std::string>& args : runs) {
    auto run = [&](const char* threads, const char* block) {
      setenv("QUILLBOX_THREADS", threads, 1);
      if (block) setenv("QUILLBOX_TEST_BLOCK_SIZE", block, 1);
      WriteFile(dir / "r.txt", "old report");
      Seen seen{RunQuillbox(args, dir.path()), ""};
      seen.report = ReadFile(dir / "r.txt");
      unsetenv("QUILLBOX_THREADS");
      unsetenv("QUILLBOX_TEST_BLOCK_SIZE");
      return seen;
    };
    Seen want = run("1", nullptr);
    ASSERT_EQ(want.run.status, 0) << args[0] << want.run.err;
    for (const char* threads : {"1", "3", "8"})
      for (const char* block : {"64", "500", "4096"}) {
        Seen got = run(threads, block);
        std::string what = args[0] + ", " + threads + " threads, " + block;
        EXPECT_EQ(got.run.status, 0) << what << got.run.err;
        EXPECT_TRUE(got.run.out == want.run.out) << what;
        EXPECT_EQ(got.run.err, want.run.err) << what;
        EXPECT_TRUE(got.report == want.report) << what << "\n" << got.report;
      }
  }
  unsetenv("QUILLBOX_TEST_NOW");
}

TEST(ParallelRunTest, AReadErrorIsTheSameForEveryThreadCount) {
  // A regular file that fails every read (EIO): the error line, its address
  // and the diagnostic are one thread's, however many threads read.
  TempDir dir;
  Seen want = RunWith(dir.path(), "1", nullptr, "/proc/self/mem");
  ASSERT_EQ(want.run.status, 57) << want.run.err;
  for (const char* threads : {"2", "8"})
    for (const char* block : {"16", "4096"}) {
      Seen got = RunWith(dir.path(), threads, block, "/proc/self/mem");
      EXPECT_EQ(got.run.status, 57);
      EXPECT_TRUE(got.run.out == want.run.out) << threads << " " << block;
      EXPECT_EQ(got.run.err, want.run.err);
      EXPECT_EQ(got.report, "old report");
    }
}

TEST(ParallelRunTest, BlockSizesThatCannotBeUsedAreIgnored) {
  TempDir dir;
  WriteFile(dir / "log",
            ReadFile(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log"));
  Seen want = RunWith(dir.path(), "1", nullptr, "log");
  for (const char* block : {"-1", "9223372036854775808", "15", "1e3", " 64"}) {
    Seen got = RunWith(dir.path(), "4", block, "log");
    EXPECT_EQ(got.run.status, 0) << block;
    EXPECT_TRUE(got.report == want.report) << block;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(ParallelRunTest, WhereOneThreadFitsAMemoryLimitSoDoThreads) {
  if (UnderEmulator())
    GTEST_SKIP() << "under an emulator the limit binds the emulator too";
  // Logs of 10 MB, read by several threads by default: one of many callers,
  // and one of a single caller's uploads, dense, whose blocks in flight
  // hold their text, packed files and lines beside their bytes.
  TempDir dir;
  std::string head =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";
  // A closing line, so that no report takes the time from the clock.
  std::string tail =
      "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  std::string many = head,
              dense = head + "*** CALLER # 1 ***\r\nOne called\r\n";
  for (int i = 0; many.size() < (10u << 20); ++i)
    many += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
            std::to_string(i % 300) + " called at 00:01\r\n     Uploaded FILE" +
            std::to_string(i) + ".ZIP at 00:02\r\n";
  for (int i = 0; dense.size() < (10u << 20); ++i)
    dense += "Uploaded F" + std::to_string(i) + ".ZIP at 1\r\n";
  WriteFile(dir / "many.log", many + tail);
  WriteFile(dir / "dense.log", dense + tail);
  // The address space (-v) and the data segment (-d) each limit a run.
  for (const char* limit : {"-v", "-d"}) {
    for (const char* log : {"many.log", "dense.log"}) {
      auto run = [&](long kib, const char* threads) {
        std::string script =
            std::string("ulimit ") + limit + " " + std::to_string(kib) + "; " +
            (threads ? std::string("QUILLBOX_THREADS=") + threads
                     : std::string("unset QUILLBOX_THREADS;")) +
            " exec \"$0\" \"$@\"";
        fs::remove(dir / "r.txt");
        Seen seen{RunQuillboxUnder({"bash", "-c", script},
                                   {"/I", log, "/O", "r.txt"}, dir.path()),
                  ""};
        seen.report = ReadFile(dir / "r.txt");
        return seen;
      };
      std::string what = std::string("ulimit ") + limit + " " + log + " ";
      // The least limit one thread runs to the end under, to 1 MiB.
      long low = 1024, high = 1 << 20;
      ASSERT_EQ(run(high, "1").run.status, 0) << what;
      while (high - low > 1024) {
        long mid = (low + high) / 2;
        (run(mid, "1").run.status == 0 ? high : low) = mid;
      }
      Seen want = run(high, "1");
      ASSERT_EQ(want.run.status, 0) << what;
      for (long kib :
           {high, high + 1024, high + 4096, high + 16384, high + 65536}) {
        Seen got = run(kib, nullptr);
        EXPECT_EQ(got.run.status, 0) << what << kib << " KiB: " << got.run.err;
        EXPECT_TRUE(got.report == want.report) << what << kib;
        EXPECT_TRUE(got.run.out == want.run.out)
            << what << kib << ": " << got.run.out.size() << " bytes, not "
            << want.run.out.size();
      }
    }
  }
}
#endif

}  // namespace
}  // namespace quillbox::testing
