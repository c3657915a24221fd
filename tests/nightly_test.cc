// A sysop's nightly job: rotated (compressed) logs, warnings a cron job
// hears of on standard error, a report on standard output kept clean of the
// screen, and the knobs of the environment refused aloud.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "run_helper.h"

namespace quillbox::testing {
namespace {

namespace fs = std::filesystem;

std::string Golden() {
  return ReadFile(fs::path(QUILLBOX_SOURCE_DIR) /
                  "tests/golden/sample_report.txt");
}

class NightlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(QUILLBOX_SOURCE_DIR) / "examples/callers.log",
                  dir_ / "callers.log");
  }
  Result Run(const std::vector<std::string>& args,
             const std::string& input = "") {
    return RunQuillbox(args, dir_.path(), input);
  }
  Result Bash(const std::string& script, const std::vector<std::string>& args) {
    return RunQuillboxUnder({"bash", "-c", script}, args, dir_.path());
  }
  // Runs a shell command in the test's directory; its exit status.
  int Shell(const std::string& command) {
    return std::system(
        ("cd '" + dir_.path().string() + "' && " + command).c_str());
  }
  TempDir dir_;
};

TEST_F(NightlyTest, CompressedLogsAreReadAsTheyAre) {
  struct Format {
    const char* tool;    // compresses standard input to standard output
    const char* name;    // the file, named so that its name tells nothing
    bool built;          // this build reads the format
    const char* format;  // as the diagnostic names it
  } formats[] = {{"gzip -c", "rotated.1", QUILLBOX_TESTS_HAVE_ZLIB, "gzip"},
                 {"xz -c", "rotated.2", QUILLBOX_TESTS_HAVE_LZMA, "xz"},
                 {"bzip2 -c", "rotated.3", QUILLBOX_TESTS_HAVE_BZIP2, "bzip2"}};
  for (const Format& f : formats) {
    if (Shell(std::string("command -v ") + f.tool + " >/dev/null") != 0) {
      ADD_FAILURE() << f.tool << " is not installed";
      continue;
    }
    if (!f.built) {
      // Built without its library: refused, with the format named.
      ASSERT_EQ(Shell(std::string(f.tool) + " < callers.log > " + f.name), 0);
      WriteFile(dir_ / "r.txt", "old report");
      Result r = Run({"/I", f.name, "/O", "r.txt"});
      EXPECT_EQ(r.status, 5) << f.tool;
      EXPECT_NE(r.err.find("compressed log"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
      continue;
    }
    ASSERT_EQ(Shell(std::string(f.tool) + " < callers.log > " + f.name), 0);
    std::string packed = ReadFile(dir_ / f.name);
    // A Ctrl-Z ends the log's data before the stream's end: the rest of the
    // stream, its check at the end damaged here, is still decoded.
    WriteFile(dir_ / "stopped.log",
              ReadFile(dir_ / "callers.log") + "\x1a" + std::string(900, 'x'));
    ASSERT_EQ(Shell(std::string(f.tool) + " < stopped.log > stopped.z"), 0);
    std::string stopped = ReadFile(dir_ / "stopped.z");
    stopped[stopped.size() - 6] ^= 0x20;
    struct Case {
      const char* what;
      std::string bytes;
      int status;
      std::string cause;  // in the diagnostic; empty for a good run
    } cases[] = {
        {"whole", packed, 0, ""},
        {"cut short", packed.substr(0, packed.size() / 2), 57,
         "stream ends before its end"},
        {"corrupt",
         packed.substr(0, 40) + std::string(64, '\x55') + packed.substr(104),
         57, "corrupt"},
        {"checked after a Ctrl-Z", stopped, 57, ""},
    };
    for (const Case& c : cases) {
      WriteFile(dir_ / f.name, c.bytes);
      WriteFile(dir_ / "r.txt", "old report");
      Result r = Run({"/I", f.name, "/O", "r.txt"});
      EXPECT_EQ(r.status, c.status) << f.tool << " " << c.what << r.err;
      if (c.status == 0) {
        EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden()) << f.tool;
        EXPECT_EQ(r.err, "") << f.tool;
        // Through standard input too, and split over many reads.
        Result piped = Bash("cat " + std::string(f.name) + " | \"$0\" \"$@\"",
                            {"/I", "-", "/O", "p.txt"});
        EXPECT_EQ(piped.status, 0) << f.tool << piped.err;
        EXPECT_EQ(ReadFile(dir_ / "p.txt"), Golden()) << f.tool;
      } else {
        EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report") << f.tool;
        EXPECT_NE(r.err.find(c.cause), std::string::npos)
            << f.tool << " " << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(f.format), std::string::npos) << r.err;
        EXPECT_TRUE(EndsWithError(r.out, "Device I/O error")) << r.out;
      }
    }
  }
}

TEST_F(NightlyTest, AGzipLogIsReadAsGzipReadsIt) {
  if (!QUILLBOX_TESTS_HAVE_ZLIB) GTEST_SKIP() << "built without zlib";
  ASSERT_EQ(Shell("gzip -c callers.log > log.gz"), 0);
  const std::string packed = ReadFile(dir_ / "log.gz");
  struct Case {
    const char* what;
    std::string bytes;
    std::string err;  // on standard error
  } cases[] = {
      // Padding, as tape and some rotation tools leave it: passed over.
      {"padded with zeros", packed + std::string(512, '\0'), ""},
      // A member's first byte at the end of a read (64 KiB) of the file.
      {"padded to a read's end",
       packed + std::string(65536 - packed.size() % 65536, '\0'), ""},
      {"trailing garbage", packed + "not gzip at all\n",
       "quillbox: log.gz: warning: decompression OK, trailing garbage "
       "ignored\n"},
      {"garbage after zeros", packed + std::string(30, '\0') + "x",
       "quillbox: log.gz: warning: decompression OK, trailing garbage "
       "ignored\n"},
      // A member after the padding is no part of the log, as gzip reads it.
      {"a member after zeros", packed + std::string(512, '\0') + packed,
       "quillbox: log.gz: warning: decompression OK, trailing garbage "
       "ignored\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "log.gz", c.bytes);
    if (Shell("command -v zcat >/dev/null") == 0) {
      EXPECT_EQ(Shell("zcat log.gz 2>/dev/null | cmp -s - callers.log"), 0)
          << "zcat reads " << c.what << " so";
    }
    Result r = Run({"/I", "log.gz", "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden()) << c.what;
  }
  // Two members, the second's first byte the last of a read (64 KiB): a
  // first member of 65,535 bytes, made so by the length of the file name
  // its header keeps.
  if (Shell("command -v python3 >/dev/null") != 0) return;
  ASSERT_EQ(Shell("python3 -c 'import gzip, io, random\n"
                  "log = open(\"callers.log\", \"rb\").read()\n"
                  "r = random.Random(3)\n"
                  "noise = bytes(r.randrange(256) for _ in range(64000))\n"
                  "head = log[:3000] + b\"\\x1a\" + noise\n"
                  "def member(data, name):\n"
                  " out = io.BytesIO()\n"
                  " with gzip.GzipFile(name, \"wb\", 1, out, 0) as f: "
                  "f.write(data)\n"
                  " return out.getvalue()\n"
                  "first = member(head, \"n\")\n"
                  "first = member(head, \"n\" * (1 + 65535 - len(first)))\n"
                  "assert len(first) == 65535, len(first)\n"
                  "open(\"two.gz\", \"wb\").write(first + "
                  "gzip.compress(b\"rest\", mtime=0))'"),
            0);
  Result r = Run({"/I", "two.gz", "/O", "r.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The log ends at its Ctrl-Z: the second member is read and checked all
  // the same, so that a damaged one would be told.
  std::string two = ReadFile(dir_ / "two.gz");
  two[two.size() - 6] ^= 0x20;
  WriteFile(dir_ / "two.gz", two);
  EXPECT_EQ(Run({"/I", "two.gz", "/O", "r.txt"}).status, 57);
}

TEST_F(NightlyTest, ACorruptCompressedLogIsAnIoErrorWhereverItIsDamaged) {
  // A damaged byte anywhere past the header makes the decoded text garbage
  // or fails the stream's check: never a log error, never a report.
  struct Format {
    const char* tool;
    bool built;
    size_t header;  // bytes whose damage may go unseen (a gzip's time)
  } formats[] = {{"gzip -c", QUILLBOX_TESTS_HAVE_ZLIB, 10},
                 {"xz -c", QUILLBOX_TESTS_HAVE_LZMA, 12},
                 {"bzip2 -c", QUILLBOX_TESTS_HAVE_BZIP2, 4}};
  for (const Format& f : formats) {
    if (!f.built) continue;
    ASSERT_EQ(Shell(std::string(f.tool) + " < callers.log > log.z"), 0);
    const std::string packed = ReadFile(dir_ / "log.z");
    for (size_t i = 0; i < 40; ++i) {
      size_t at = f.header + i * (packed.size() - f.header) / 40;
      std::string damaged = packed;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << (i % 8)));
      WriteFile(dir_ / "log.z", damaged);
      WriteFile(dir_ / "r.txt", "old report");
      Result r = Run({"/I", "log.z", "/O", "r.txt"});
      EXPECT_EQ(r.status, 57) << f.tool << " byte " << at << ": " << r.err;
      EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
    }
  }
}

TEST_F(NightlyTest, FormatsNeverReadAreRefusedByTheirFirstBytes) {
  // Named as logrotate names them or not at all: the bytes tell.
  struct Case {
    std::string head;
    const char* named;  // the format and the command in the diagnostic
    const char* command;
  } cases[] = {
      {"\x28\xb5\x2f\xfd", "a zstd-compressed log", "unzstd"},
      {"\x04\x22\x4d\x18", "a lz4-compressed log", "unlz4"},
      {"PK\x03\x04", "a zip-compressed log", "unzip"},
      {"7z\xbc\xaf\x27\x1c", "a 7z-compressed log", "7z x"},
      {"\x1f\x9d", "a compress-compressed log", "uncompress"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "callers.log.1", c.head + std::string(200, '\x90'));
    WriteFile(dir_ / "r.txt", "old report");
    Result r = Run({"/I", "callers.log.1", "/O", "r.txt"});
    EXPECT_EQ(r.status, 5) << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("decompress it first with ") + c.command),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  }
}

TEST_F(NightlyTest, SeveralLogsAreReadAsOneInTheOrderGiven) {
  // A week of rotated logs: the oldest compressed with xz, the next with
  // gzip, this week's plain; each ends with its own last line.
  if (!QUILLBOX_TESTS_HAVE_ZLIB || !QUILLBOX_TESTS_HAVE_LZMA)
    GTEST_SKIP() << "built without gzip or xz";
  const std::string log = ReadFile(dir_ / "callers.log");
  size_t third = log.find("*** CALLER", log.size() / 3);
  size_t two_thirds = log.find("*** CALLER", 2 * log.size() / 3);
  WriteFile(dir_ / "callers.log.2", log.substr(0, third));
  WriteFile(dir_ / "callers.log.1", log.substr(third, two_thirds - third));
  WriteFile(dir_ / "now.log", log.substr(two_thirds));
  ASSERT_EQ(Shell("xz -k callers.log.2 && gzip -k callers.log.1"), 0);
  const std::vector<std::string> args = {
      "/I", "callers.log.2.xz", "/I", "callers.log.1.gz",
      "/I", "now.log",          "/O", "week.txt"};
  Result r = Run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir_ / "week.txt"), Golden());
  // The screen names each log as its reading begins.
  size_t first = r.out.find("Reading callers.log.2.xz");
  size_t second = r.out.find("Reading callers.log.1.gz");
  size_t last = r.out.find("Reading now.log");
  EXPECT_TRUE(first < second && second < last && last != std::string::npos)
      << r.out.substr(0, 300);

  // A log without a line end at its end: its last field is its own.
  std::string cut = log.substr(0, third);
  while (cut.back() == '\r' || cut.back() == '\n') cut.pop_back();
  WriteFile(dir_ / "open.log", cut);
  WriteFile(dir_ / "rest.log", log.substr(third));
  EXPECT_EQ(Run({"/I", "open.log", "/I", "rest.log", "/O", "r.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());

  // An empty first log gives no first value: the next one does.
  WriteFile(dir_ / "empty.log", "");
  EXPECT_EQ(Run({"/I", "empty.log", "/I", "callers.log", "/O", "r.txt"}).status,
            0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
}

// The sample log cut into five at callers, as logrotate would have left a
// week: dated and numbered, compressed three ways, each but the first
// opened by the board when it found no log; the last piece is the log
// itself.
class RotatedRunTest : public NightlyTest {
 protected:
  void SetUp() override {
    NightlyTest::SetUp();
    if (!QUILLBOX_TESTS_HAVE_ZLIB || !QUILLBOX_TESTS_HAVE_LZMA ||
        !QUILLBOX_TESTS_HAVE_BZIP2)
      GTEST_SKIP() << "built without a decompressor";
    const std::string log = ReadFile(dir_ / "callers.log");
    std::vector<size_t> cuts = {0};
    for (int i = 1; i < 5; ++i)
      cuts.push_back(log.find("*** CALLER", i * log.size() / 5));
    cuts.push_back(log.size());
    const char* pieces[] = {"callers.log-20261220", "callers.log.3",
                            "callers.log.2", "callers.log.1", "callers.log"};
    for (int i = 0; i < 5; ++i)
      WriteFile(dir_ / pieces[i],
                (i == 0 ? ""
                        : "This callers log was started 12-20-2026 0" +
                              std::to_string(i) + ":00:00 . <<<<<<<<<<<<\r\n") +
                    log.substr(cuts[i], cuts[i + 1] - cuts[i]));
    ASSERT_EQ(Shell("bzip2 callers.log-20261220 && xz callers.log.3 && gzip "
                    "callers.log.2 && touch -d 2026-12-18T12:00 "
                    "callers.log-20261220.bz2 && touch -d 2026-12-19T12:00 "
                    "callers.log.3.xz"),
              0);
    // Nothing else is taken for a rotated log.
    WriteFile(dir_ / "callers.log.old", "not a log");
    WriteFile(dir_ / "callers.log.9.zst", "not a log");
    fs::create_directory(dir_ / "callers.log.7");
    // Nor what cannot be opened as a file: a loop of links, a FIFO.
    fs::create_symlink("callers.log.6", dir_ / "callers.log.5");
    fs::create_symlink("callers.log.5", dir_ / "callers.log.6");
    EXPECT_EQ(mkfifo((dir_ / "callers.log.8").c_str(), 0600), 0);
  }
  static constexpr const char* kLeftOut =
      "quillbox: not reading callers.log.9.zst: compressed in a form quillbox "
      "does not read\n"
      "quillbox: not reading callers.log.old: not a name logrotate gives a "
      "rotated log\n"
      "quillbox: not reading callers.log.8: not a regular file\n"
      "quillbox: not reading callers.log.7: not a regular file\n"
      "quillbox: not reading callers.log.6: a link that leads to no file\n"
      "quillbox: not reading callers.log.5: a link that leads to no file\n";
  // Told whatever --verbose says: uploads there that are not listed.
  static constexpr const char* kWarnings =
      "quillbox: callers.log.9.zst: warning: a rotated log compressed in a "
      "form that is not read (gzip, xz and bzip2 are): its uploads are not "
      "listed; decompress it, or have logrotate compress with gzip\n"
      "quillbox: callers.log.8: warning: a rotated log's name on what is not "
      "a regular file (a directory, a FIFO, a device): it is not read\n"
      "quillbox: callers.log.7: warning: a rotated log's name on what is not "
      "a regular file (a directory, a FIFO, a device): it is not read\n"
      "quillbox: callers.log.6: warning: a rotated log's name on a link that "
      "leads to no file (dangling, or a loop of links): it is not read\n"
      "quillbox: callers.log.5: warning: a rotated log's name on a link that "
      "leads to no file (dangling, or a loop of links): it is not read\n";
  const std::vector<std::string> by_hand_ = {"/I", "callers.log-20261220.bz2",
                                             "/I", "callers.log.3.xz",
                                             "/I", "callers.log.2.gz",
                                             "/I", "callers.log.1",
                                             "/I", "callers.log"};
};

TEST_F(RotatedRunTest, AreReadOldestFirstAsIfNamedByHand) {
  Result r =
      Run({"--rotated", "--verbose", "/I", "callers.log", "/O", "r.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> args = by_hand_;
  args.insert(args.end(), {"/O", "hand.txt"});
  ASSERT_EQ(Run(args).status, 0);
  const std::string hand = ReadFile(dir_ / "hand.txt");
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), hand);
  // The siblings left out are named, with why; a form never read is
  // warned of whatever --verbose says.
  std::string said = kLeftOut;
  for (size_t i = 1; i < by_hand_.size(); i += 2)
    said += "quillbox: reading " + by_hand_[i] + "\n";
  EXPECT_EQ(r.err, said + kWarnings);
  // The listing for the web names each log as by hand.
  args = by_hand_;
  args.insert(args.begin(), "--listing=csv");
  args.insert(args.end(), {"/O", "hand.csv"});
  ASSERT_EQ(Run(args).status, 0);
  ASSERT_EQ(Run({"--listing=csv", "--rotated", "/I", "callers.log", "/O",
                 "found.csv"})
                .status,
            0);
  EXPECT_EQ(ReadFile(dir_ / "found.csv"), ReadFile(dir_ / "hand.csv"));
  EXPECT_EQ(Run({"--rotated", "/I", "./callers.log", "/O", "r.txt"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), hand) << "a name with its directory";
}

TEST_F(RotatedRunTest, AWindowLeavesOutOnlyThoseItCannotNeed) {
  // The xz log, last written the day before the window (a board clock
  // ahead of the host's), is read; the bzip2 one, two days before and
  // followed by a log that opens with its own date, is not.
  Result r = Run({"--rotated", "--verbose", "--since=2026-12-20", "/I",
                  "callers.log", "/O", "found.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, std::string(kLeftOut) +
                       "quillbox: not reading callers.log-20261220.bz2: last "
                       "written 2026-12-18, more than a day before --since "
                       "2026-12-20, and callers.log.3.xz opens with its own "
                       "date\n"
                       "quillbox: reading callers.log.3.xz\n"
                       "quillbox: reading callers.log.2.gz\nquillbox: reading "
                       "callers.log.1\nquillbox: reading callers.log\n" +
                       kWarnings);
  ASSERT_EQ(Run({"--since=2026-12-20", "/I", "callers.log.3.xz", "/I",
                 "callers.log.2.gz", "/I", "callers.log.1", "/I", "callers.log",
                 "/O", "hand.txt"})
                .status,
            0);
  EXPECT_EQ(ReadFile(dir_ / "found.txt"), ReadFile(dir_ / "hand.txt"));
  // Without --verbose only the warning is said.
  EXPECT_EQ(Run({"--rotated", "--since=2026-12-20", "/I", "callers.log", "/O",
                 "found.txt"})
                .err,
            kWarnings);
}

TEST_F(NightlyTest, WhatLogrotateLeavesBesideARotatedLogIsToldOf) {
  // nocreate, and no call since the rotation: no log, but its rotated one.
  fs::rename(dir_ / "callers.log", dir_ / "callers.log.1");
  Result r = Run({"--rotated", "/I", "callers.log", "/O", "r.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "quillbox: callers.log: warning: no such log (nothing written "
            "since its rotation?): its rotated logs are read\n");
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
  // Without a rotated log, or without --rotated, a missing log is one.
  EXPECT_EQ(Run({"/I", "callers.log", "/O", "r.txt"}).status, 53);
  EXPECT_EQ(Run({"--rotated", "/I", "other.log", "/O", "r.txt"}).status, 53);
  // create met a log the board had made: logrotate's backup is warned of.
  WriteFile(dir_ / "callers.log-2026122013.backup", "lines");
  WriteFile(dir_ / "callers.log", "");
  r = Run({"--rotated", "/I", "callers.log", "/O", "r.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("quillbox: callers.log-2026122013.backup: warning: "
                       "logrotate moved here lines the board wrote"),
            std::string::npos)
      << r.err;
}

TEST_F(NightlyTest, ARotatedLogWhoseDaysALaterLogTakesIsRead) {
  // After the rotation the board went on without an opening line: the
  // live log's days come from the rotated one, last written days before
  // the window.
  const std::string log = ReadFile(dir_ / "callers.log");
  const size_t cut = log.find("*** CALLER", log.size() / 3);
  WriteFile(dir_ / "callers.log.1", log.substr(0, cut));
  WriteFile(dir_ / "callers.log", log.substr(cut));
  ASSERT_EQ(Shell("touch -d 2026-12-18T12:00 callers.log.1"), 0);
  {
    const char* since = "--since=2026-12-20";  // every upload's day
    Result r = Run({"--rotated", "--verbose", since, "/I", "callers.log", "/O",
                    "found.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("quillbox: keeping callers.log.1: last written "
                         "2026-12-18, before --since "),
              std::string::npos)
        << r.err;
    ASSERT_EQ(Run({since, "/I", "callers.log.1", "/I", "callers.log", "/O",
                   "hand.txt"})
                  .status,
              0);
    const std::string found = ReadFile(dir_ / "found.txt");
    EXPECT_EQ(found, ReadFile(dir_ / "hand.txt")) << since;
    EXPECT_EQ(found.find("found that 0 individuals"), std::string::npos)
        << since;
  }
}

TEST_F(NightlyTest, ThePeriodEndsWithTheLastLog) {
  // Last night's rotated log was closed; the live one has no closing line
  // yet: the period runs to the run's time, in the report and the JSON.
  WriteFile(dir_ / "live.log",
            "*** CALLER # 9 ***\r\nBo Cole called at 01:00\r\n"
            "     Uploaded NEW.ZIP at 01:05\r\n");
  setenv("QUILLBOX_TEST_NOW", "2026-12-22T08:15:30", 1);
  Result text = Run({"/I", "callers.log", "/I", "live.log", "/O", "r.txt"});
  Result json = Run({"--listing=json", "/I", "callers.log", "/I", "live.log",
                     "/O", "r.json"});
  Result closed = Run({"--listing=json", "/I", "callers.log", "/O", "c.json"});
  unsetenv("QUILLBOX_TEST_NOW");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(ReadFile(dir_ / "r.txt")
                .find("\r\n12-20-2026 00:00:01  through 08:15:30 on "
                      "12-22-2026.\r\n"),
            std::string::npos)
      << ReadFile(dir_ / "r.txt");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(ReadFile(dir_ / "r.json")
                .find("\"period\": {\"from\": \"2026-12-20T00:00:01\", "
                      "\"through\": \"2026-12-22T08:15:30\"}"),
            std::string::npos);
  EXPECT_NE(ReadFile(dir_ / "r.json")
                .find("\"generated\": \"2026-12-22T08:15:30+00:00\""),
            std::string::npos);
  EXPECT_NE(
      ReadFile(dir_ / "c.json").find("\"through\": \"2026-12-21T23:59:00\""),
      std::string::npos)
      << ReadFile(dir_ / "c.json");
  // The live log's call at 01:00 comes after the last one of 12-21.
  EXPECT_NE(ReadFile(dir_ / "r.json")
                .find("\"file\": \"NEW.ZIP\", \"day\": \"2026-12-22\""),
            std::string::npos);
}

TEST_F(NightlyTest, WhatASysopTypesWrongIsRefusedAloud) {
  struct Case {
    std::vector<std::string> args;
    std::string said;  // in the one line on standard error
  } refused[] = {
      {{"-x", "/I", "callers.log", "/O", "r.txt"}, "unknown option '-x'"},
      {{"-qx", "/I", "callers.log", "/O", "r.txt"}, "unknown option '-qx'"},
      {{"-quiet", "/I", "callers.log", "/O", "r.txt"},
       "did you mean '--quiet'?"},
      // An option after the switches would be a part of the name.
      {{"/I", "callers.log", "/O", "r.txt", "--since=today"},
       "the report name 'r.txt --since=today' holds the option "
       "'--since=today': options come before /I"},
      {{"/I", "callers.log", "--quiet", "/O", "r.txt"},
       "the log name 'callers.log --quiet' holds the option '--quiet'"},
  };
  for (const Case& c : refused) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"callers.log"});
  }
  // Days as people type them.
  for (const char* day :
       {"--since=1 day ago", "--since=Today", "--until=YESTERDAY"})
    EXPECT_EQ(Run({day, "/I", "callers.log", "/O", "r.txt"}).status, 0) << day;
  // The same log twice, by another name: read twice, and said once.
  fs::create_symlink("callers.log", dir_ / "link.log");
  Result twice = Run({"/I", "callers.log", "/I", "link.log", "/O", "r.txt"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.err,
            "quillbox: link.log: warning: the same file as the log "
            "'callers.log' named before it: its uploads are listed twice\n");
  EXPECT_NE(ReadFile(dir_ / "r.txt").find("11 individuals uploaded 58 files"),
            std::string::npos);
}

TEST_F(NightlyTest, SeveralLogsFailWithTheLogAndItsLine) {
  WriteFile(dir_ / "bad.log", "*** CALLER # 9 ***\r\nSomeone phoned in\r\n");
  WriteFile(dir_ / "r.txt", "old report");
  Result bad = Run({"/I", "callers.log", "/I", "bad.log", "/O", "r.txt"});
  EXPECT_EQ(bad.status, 5);
  EXPECT_EQ(bad.err,
            "quillbox: bad.log:2: Illegal function call: a caller line without "
            "\"called\"\n");
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  // Any of them missing: nothing is read.
  Result missing = Run({"/I", "callers.log", "/I", "gone.log", "/O", "r.txt"});
  EXPECT_EQ(missing.status, 53);
  EXPECT_TRUE(missing.err.starts_with("quillbox: gone.log: File not found"))
      << missing.err;
  // The report may be none of them.
  Result same = Run({"/I", "callers.log", "/I", "r.txt", "/O", "r.txt"});
  EXPECT_EQ(same.status, 55);
  EXPECT_NE(same.err.find("the report names the log r.txt"), std::string::npos)
      << same.err;
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), "old report");
  // Standard output that is one of them gets nothing.
  const std::string log = ReadFile(dir_ / "callers.log");
  WriteFile(dir_ / "b.log", log);
  Result out = Bash("exec \"$0\" \"$@\" 1<>b.log",
                    {"/I", "callers.log", "/I", "b.log", "/O", "r2.txt"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(ReadFile(dir_ / "b.log"), log);
}

TEST_F(NightlyTest, SeveralPlainLogsReadInParallelAsByOneThread) {
  // Plain logs read in blocks by readers, one after the other, the state
  // carried over each log's end: a caller header at one log's end whose
  // caller line begins the next, and a quoted field over a block's start.
  std::string a = ReadFile(dir_ / "callers.log");
  a = a.substr(0, a.rfind("This callers log was ended"));
  for (int i = 0; i < 300; ++i)
    a += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
         std::to_string(i % 40) + " called at 1\r\n     Uploaded A" +
         std::to_string(i) + ".ZIP at 2\r\n\"quoted, over\r\nlines\"\r\n";
  a += "*** CALLER # 999 ***\r\n";
  std::string b =
      "Carried Over called at 3\r\n     Uploaded CARRY.ZIP at 4\r\n";
  for (int i = 0; i < 300; ++i)
    b += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
         std::to_string(i % 70) + " called at 1\r\n     Uploaded B" +
         std::to_string(i) + ".ZIP at 2\r\n";
  b += "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";
  WriteFile(dir_ / "a.log", a);
  WriteFile(dir_ / "b.log", b);
  const std::vector<std::string> args = {"/I",    "a.log", "/I",
                                         "b.log", "/O",    "r.txt"};
  Result one = Bash("QUILLBOX_THREADS=1 exec \"$0\" \"$@\"", args);
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string want = ReadFile(dir_ / "r.txt");
  EXPECT_NE(want.find("Carried Over uploaded this file:"), std::string::npos);
  for (const char* threads : {"1", "2", "4"}) {
    fs::remove(dir_ / "r.txt");
    Result many = Bash(std::string("QUILLBOX_THREADS=") + threads +
                           " QUILLBOX_TEST_BLOCK_SIZE=2000 exec \"$0\" \"$@\"",
                       args);
    EXPECT_EQ(many.status, 0) << threads << many.err;
    EXPECT_TRUE(ReadFile(dir_ / "r.txt") == want) << threads;
    EXPECT_TRUE(many.out == one.out) << threads;
  }
}

// A log whose caller lines carry their date: a call just before midnight
// with an upload on each side of it, a call the next day, and one without
// a date, whose day the log carries.
const std::string kDatedLog =
    "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n"
    "*** CALLER # 1 ***\r\n"
    "Ann Lee called at 12-20-26 23:50 from Macon, GA\r\n"
    "     Uploaded LATE.ZIP at 23:59:59\r\n"
    "     Uploaded EARLY.ZIP at 00:00:01\r\n"
    "*** CALLER # 2 ***\r\n"
    "Bo Cole called at 12-21-26 10:00\r\n"
    "     Uploaded DAY2.ZIP at 10:05\r\n"
    "*** CALLER # 3 ***\r\n"
    "Cy Dow called at 10:00 from Eugene, OR\r\n"
    "     Uploaded CARRIED.ZIP at 10:05\r\n"
    "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n";

TEST_F(NightlyTest, ADateWindowListsTheUploadsOfItsDays) {
  WriteFile(dir_ / "dated.log", kDatedLog);
  struct Case {
    std::vector<std::string> options;
    std::string period;  // the head's second line of the period
    std::vector<std::string> listed, left;
  } cases[] = {
      {{"--until=2026-12-20"},
       "12-20-2026 00:00:01 through 12-20-2026.",
       {"LATE.ZIP"},
       {"EARLY.ZIP", "DAY2.ZIP", "CARRIED.ZIP"}},
      {{"--since", "2026-12-21"},
       "12-21-2026 through 12-21-2026  23:59.",
       {"EARLY.ZIP", "DAY2.ZIP", "CARRIED.ZIP"},
       {"LATE.ZIP"}},
      {{"--since=yesterday", "--until=Yesterday"},
       "12-21-2026 through 12-21-2026.",
       {"EARLY.ZIP", "DAY2.ZIP", "CARRIED.ZIP"},
       {"LATE.ZIP"}},
      {{"--since=5 days ago", "--until=today"},
       "12-17-2026 through 12-22-2026.",
       {"LATE.ZIP", "EARLY.ZIP", "DAY2.ZIP", "CARRIED.ZIP"},
       {}},
  };
  setenv("QUILLBOX_TEST_TODAY", "2026-12-22", 1);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    for (const char* word : {"/I", "dated.log", "/O", "r.txt"})
      args.push_back(word);
    // Read as a large log would be too: a window is one thread's.
    for (const char* env : {"", "QUILLBOX_TEST_BLOCK_SIZE=64 "}) {
      fs::remove(dir_ / "r.txt");
      Result r = Bash(std::string(env) + "exec \"$0\" \"$@\"", args);
      std::string what = c.options[0] + " " + env;
      EXPECT_EQ(r.status, 0) << what << r.err;
      EXPECT_EQ(r.err, "") << what;
      std::string report = ReadFile(dir_ / "r.txt");
      EXPECT_NE(report.find("uploaded " + std::to_string(c.listed.size()) +
                            " files from\r\n" + c.period + "\r\n"),
                std::string::npos)
          << what << "\n"
          << report;
      for (const std::string& file : c.listed)
        EXPECT_NE(report.find(file), std::string::npos) << what << file;
      for (const std::string& file : c.left)
        EXPECT_EQ(report.find(file), std::string::npos) << what << file;
    }
  }
  unsetenv("QUILLBOX_TEST_TODAY");
  // Without a window, every upload as ever, and no warning.
  Result all = Run({"/I", "dated.log", "/O", "r.txt"});
  EXPECT_EQ(all.err, "");
  EXPECT_NE(ReadFile(dir_ / "r.txt").find("CARRIED.ZIP"), std::string::npos);
}

TEST_F(NightlyTest, ADateWindowOnALogWithoutDatesAndDaysThatAreNone) {
  // The sample's caller lines carry no date: its opening line gives the
  // day, and the times of the calls carry it on.
  Result sample =
      Run({"--since=2026-12-20", "/I", "callers.log", "/O", "r.txt"});
  EXPECT_EQ(sample.status, 0);
  EXPECT_EQ(sample.err, "");
  EXPECT_NE(ReadFile(dir_ / "r.txt")
                .find("found that 11 individuals uploaded 29 files from\r\n"
                      "12-20-2026 through"),
            std::string::npos);
  // A log that says no day at all: nothing is listed, and the run says
  // why, naming the log.
  WriteFile(dir_ / "nodate.log",
            "*** CALLER # 1 ***\r\nCy Dow called at 10:00\r\n"
            "     Uploaded A.ZIP at 10:05\r\n     Uploaded B.ZIP at 10:06\r\n");
  Result none = Run({"--since=2026-12-20", "/I", "nodate.log", "/O", "r.txt"});
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(ReadFile(dir_ / "r.txt")
                .find("found that 0 individuals uploaded "
                      "0 files from\r\n12-20-2026  through"),
            std::string::npos);
  EXPECT_TRUE(
      none.err.find("quillbox: nodate.log: warning: 2 uploads left out") !=
      std::string::npos)
      << none.err;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--since=12-20-2026"},
        std::vector<std::string>{"--until=last week"},
        std::vector<std::string>{"--since=2026-12-21", "--until=2026-12-20"}}) {
    std::vector<std::string> args = bad;
    for (const char* word : {"/I", "callers.log", "/O", "bad.txt"})
      args.push_back(word);
    Result r = Run(args);
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "bad.txt"));
  }
  // The days of a reversed window as they were typed.
  EXPECT_EQ(Run({"--since=2026-12-21", "--until=2026-12-20", "/I",
                 "callers.log", "/O", "bad.txt"})
                .err,
            "quillbox: --since 2026-12-21 comes after --until 2026-12-20\n");
  // One upload is one.
  WriteFile(dir_ / "nodate.log",
            "*** CALLER # 1 ***\r\nCy Dow called at 10:00\r\n"
            "     Uploaded A.ZIP at 10:05\r\n");
  EXPECT_NE(Run({"--since=2026-12-20", "/I", "nodate.log", "/O", "r.txt"})
                .err.find("warning: 1 upload left out of the window: its day"),
            std::string::npos);
}

TEST_F(NightlyTest, AListingForTheWebReadsBackWithRealParsers) {
  if (Shell("command -v python3 >/dev/null") != 0)
    GTEST_SKIP() << "python3 is not installed: the listing is not parsed";
  // Names and files with commas and quotes (in quoted fields), bytes of
  // code page 437, trailing blanks, a call over midnight, two logs.
  WriteFile(dir_ / "a.log",
            "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n"
            "*** CALLER # 1 on Node 2 ***\r\n"
            "\"Ann Lee, Jr. called at 12-20-26 23:50 from Macon\"\r\n"
            "     Uploaded LATE.ZIP at 23:59:00\r\n"
            "     Uploaded \x81"
            "BER\x82.ZIP   at 00:01:00\r\n");
  WriteFile(dir_ / "b.log",
            "*** CALLER # 2 on Node 1 ***\r\n"
            "Bo \"Cole\" called at 10:00\r\n"
            "\"     Uploaded A,B.ZIP at 10:05\"\r\n"
            "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n");
  // Each listing read back as rows: uploader|file|day|time|node|log|line.
  // b.log has no opening line: its call at 10:00 comes after the one at
  // 23:50, so it is the next day's.
  const std::string want =
      "Ann Lee, Jr.|LATE.ZIP|2026-12-20|23:59:00|2|a.log|4\n"
      "Ann Lee, Jr.|\xC3\xBC"
      "BER\xC3\xA9.ZIP|2026-12-21|00:01:00|2|a.log|5\n"
      "Bo \"Cole\"|A,B.ZIP|2026-12-21|10:05|1|b.log|3\n";
  const std::string csv_reader =
      "python3 -c 'import csv,sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline=\"\", "
      "encoding=\"utf-8\")))\n"
      "assert rows[0] == \"uploader file day time node log line\".split()\n"
      "for r in rows[1:]: print(\"|\".join(r))' l.csv > got.txt";
  const std::string json_reader =
      "python3 -c 'import json,sys,datetime\n"
      "d = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "assert d[\"format\"] == \"quillbox-listing\" and d[\"version\"] == 1\n"
      "assert datetime.datetime.fromisoformat(d[\"generated\"]).tzinfo\n"
      "assert d[\"totals\"] == {\"uploaders\": 2, \"uploads\": 3}, d\n"
      "assert d[\"period\"] == {\"from\": \"2026-12-20T00:00:01\", "
      "\"through\": \"2026-12-21T23:59:00\"}, d\n"
      "assert d[\"window\"] is None\n"
      "assert d[\"days\"] == [{\"day\": \"2026-12-20\", \"uploads\": 1}, "
      "{\"day\": \"2026-12-21\", \"uploads\": 2}], d\n"
      "for u in d[\"uploaders\"]:\n"
      " assert u[\"uploads\"] == len(u[\"files\"])\n"
      " for f in u[\"files\"]:\n"
      "  assert type(f[\"node\"]) is int and type(f[\"line\"]) is int\n"
      "  print(\"|\".join([u[\"name\"], f[\"file\"], f[\"day\"], "
      "f[\"time\"], str(f[\"node\"]), f[\"log\"], str(f[\"line\"])]))' l.json "
      "> got.txt";
  for (const char* form : {"csv", "json"}) {
    std::string file = std::string("l.") + form;
    Result r = Run({std::string("--listing=") + form, "/I", "a.log", "/I",
                    "b.log", "/O", file});
    EXPECT_EQ(r.status, 0) << form << r.err;
    ASSERT_EQ(Shell(std::string(form) == "csv" ? csv_reader : json_reader), 0)
        << form << ":\n"
        << ReadFile(dir_ / file);
    EXPECT_EQ(ReadFile(dir_ / "got.txt"), want) << form;
    EXPECT_EQ(ReadFile(dir_ / file).find('\r'), std::string::npos) << form;
  }
  if (Shell("command -v jq >/dev/null") == 0) {
    EXPECT_EQ(Shell("jq -e '.uploaders[1].files[0].line == 3 and "
                    ".uploaders[0].files[1].node == 2' l.json >/dev/null"),
              0);
  }
  // The lines come from the one reading: standard input and a gzip log
  // have theirs too.
  EXPECT_EQ(Run({"--quiet", "--listing=csv", "/I", "-", "/O", "s.csv"},
                ReadFile(dir_ / "a.log"))
                .status,
            0);
  std::string piped = ReadFile(dir_ / "s.csv");
  EXPECT_EQ(piped.substr(piped.find('\n') + 1),
            "\"Ann Lee, Jr.\",LATE.ZIP,2026-12-20,23:59:00,2,'-,4\n"
            "\"Ann Lee, Jr.\",\xC3\xBC"
            "BER\xC3\xA9.ZIP,2026-12-21,00:01:00,2,'-,5\n");
  if (QUILLBOX_TESTS_HAVE_ZLIB) {
    ASSERT_EQ(Shell("gzip -c a.log > a.log.gz"), 0);
    Result gz = Run({"--listing=csv", "/I", "a.log.gz", "/O", "g.csv"});
    EXPECT_EQ(gz.status, 0) << gz.err;
    EXPECT_NE(ReadFile(dir_ / "g.csv").find(",2,a.log.gz,5\n"),
              std::string::npos)
        << ReadFile(dir_ / "g.csv");
  }
  // With a window, the JSON names it beside the period.
  Result windowed = Run({"--listing=json", "--since=2026-12-21", "/I", "a.log",
                         "/I", "b.log", "/O", "w.json"});
  EXPECT_EQ(windowed.status, 0) << windowed.err;
  EXPECT_EQ(Shell("python3 -c 'import json\n"
                  "d = json.load(open(\"w.json\"))\n"
                  "assert d[\"window\"] == {\"since\": \"2026-12-21\", "
                  "\"until\": None}, d\n"
                  "assert d[\"period\"][\"from\"] == \"2026-12-20T00:00:01\"\n"
                  "assert d[\"totals\"][\"uploads\"] == 2, d\n"
                  "assert d[\"uploaders\"][0][\"files\"][0][\"file\"] == "
                  "\"\\u00fc"
                  "BER\\u00e9.ZIP\"'"),
            0)
      << ReadFile(dir_ / "w.json");
  // As safe as the report: a run that fails keeps the old file.
  WriteFile(dir_ / "l.csv", "yesterday's listing");
  WriteFile(dir_ / "bad.log", "*** CALLER # 1 ***\r\nno name\r\n");
  EXPECT_EQ(Run({"--listing=csv", "/I", "bad.log", "/O", "l.csv"}).status, 5);
  EXPECT_EQ(ReadFile(dir_ / "l.csv"), "yesterday's listing");
  // text is the report as ever; anything else is refused.
  EXPECT_EQ(Run({"--listing=text", "/I", "callers.log", "/O", "r.txt"}).status,
            0);
  EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden());
  EXPECT_EQ(Run({"--listing=xml", "/I", "callers.log", "/O", "x"}).status, 2);
}

TEST_F(NightlyTest, AnErrorInACompressedLogNamesItsLine) {
  if (!QUILLBOX_TESTS_HAVE_ZLIB) GTEST_SKIP() << "built without zlib";
  WriteFile(dir_ / "bad.log",
            ReadFile(dir_ / "callers.log") +
                "*** CALLER # 9 ***\r\nSomeone phoned in\r\n");
  Result plain = Run({"/I", "bad.log", "/O", "r.txt"});
  ASSERT_EQ(Shell("gzip -c bad.log > bad.gz"), 0);
  Result packed = Run({"/I", "bad.gz", "/O", "r.txt"});
  EXPECT_EQ(packed.status, 5);
  std::string want = plain.out;
  want.replace(want.find("bad.log"), 7, "bad.gz");
  EXPECT_TRUE(packed.out == want);
  ASSERT_TRUE(plain.err.starts_with("quillbox: bad.log:")) << plain.err;
  EXPECT_EQ(packed.err, "quillbox: bad.gz:" + plain.err.substr(18));
}

TEST_F(NightlyTest, WarningsReachStandardError) {
  // A log that does not open as a standard one: the report as always.
  std::string log = ReadFile(dir_ / "callers.log");
  WriteFile(dir_ / "odd.log", log.substr(log.find('\n') + 1));
  Result odd = Run({"/I", "odd.log", "/O", "r.txt"});
  EXPECT_EQ(odd.status, 0);
  EXPECT_NE(odd.out.find("This is NOT a standard Spitfire 3.1 callers.log!"),
            std::string::npos);
  EXPECT_EQ(odd.err,
            "quillbox: odd.log: warning: not a standard callers log: it does "
            "not open with \"This callers log was started\"\n");

  // QUILLBOX_THREADS: refused values are named, the run goes on.
  Result plain = Run({"/I", "callers.log", "/O", "r.txt"});
  for (const char* value :
       {"0", "300", "abc", " 4", "+4", "4 ", "-1", "99999999999999999999999"}) {
    Result r =
        Bash(std::string("QUILLBOX_THREADS='") + value + "' exec \"$0\" \"$@\"",
             {"/I", "callers.log", "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << value;
    EXPECT_TRUE(r.out == plain.out) << value;
    EXPECT_EQ(ReadFile(dir_ / "r.txt"), Golden()) << value;
    EXPECT_TRUE(r.err.starts_with(std::string("quillbox: warning: "
                                              "QUILLBOX_THREADS=\"") +
                                  value +
                                  "\" is not a number from 1 to 256; "
                                  "using "))
        << value << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  Result four = Bash("QUILLBOX_THREADS=4 exec \"$0\" \"$@\"",
                     {"/I", "callers.log", "/O", "r.txt"});
  EXPECT_EQ(four.err, "");
}

TEST_F(NightlyTest, LineFeedOnlyLogsSayWhatIsWrong) {
  ASSERT_EQ(Shell("tr -d '\\r' < callers.log > lf.log"), 0);
  Result r = Run({"/I", "lf.log", "/O", "r.txt"});
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.err.find("the log's lines end in LF alone"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("unix2dos"), std::string::npos) << r.err;
  // A log with CR LF that fails keeps its plain cause.
  WriteFile(dir_ / "bad.log", ReadFile(dir_ / "callers.log") +
                                  "*** CALLER # 9 ***\r\nSomeone\r\n");
  Result crlf = Run({"/I", "bad.log", "/O", "r.txt"});
  EXPECT_TRUE(crlf.err.ends_with("a caller line without \"called\"\n"))
      << crlf.err;
}

TEST_F(NightlyTest, ALineFeedOnlyLogThatReadsToTheEndIsWarnedOf) {
  // Small enough to read as one field: an empty listing, but never in
  // silence, whichever way the log is read.
  std::string log =
      "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\n";
  for (int i = 0; i < 5; ++i)
    log += "*** CALLER # 1 ***\nAnn called at 1\n     Uploaded F" +
           std::to_string(i) + ".ZIP at 2\n";
  WriteFile(dir_ / "lf.log", log);
  ASSERT_EQ(Shell("gzip -c lf.log > lf.gz"), 0);
  const std::string warning =
      "warning: the log's lines end in LF alone, but a line must end in CR LF "
      "(or CR): it reads as one line; convert it with unix2dos or sed "
      "'s/$/\\r/'\n";
  struct Case {
    std::string script;
    std::string name;
  } cases[] = {
      {"exec \"$0\" \"$@\"", "lf.log"},
      {"QUILLBOX_TEST_BLOCK_SIZE=64 exec \"$0\" \"$@\"", "lf.log"},
      {"exec \"$0\" \"$@\" < lf.log", "-"},
      {"exec \"$0\" \"$@\"", "lf.gz"},
  };
  for (const Case& c : cases) {
    if (c.name == "lf.gz" && !QUILLBOX_TESTS_HAVE_ZLIB) continue;  // no gzip
    Result r = Bash(c.script, {"/I", c.name, "/O", "r.txt"});
    EXPECT_EQ(r.status, 0) << c.script << r.err;
    EXPECT_EQ(r.err, "quillbox: " + c.name + ": " + warning) << c.script;
  }
  // One CR anywhere, and the log is not one of them.
  WriteFile(dir_ / "lf.log", log + "\r");
  EXPECT_EQ(Run({"/I", "lf.log", "/O", "r.txt"}).err, "");
  EXPECT_EQ(Run({"/I", "callers.log", "/O", "r.txt"}).err, "");
}

TEST_F(NightlyTest, AReportOnStandardOutputGetsNothingOfTheScreen) {
  // Each runs with standard output on out.txt, which must hold the report
  // alone.
  const std::vector<std::string> cases[] = {
      {"/I", "callers.log", "/O", "-"},
      {"/I", "callers.log", "/O", "/dev/stdout"},
      {"/I", "callers.log", "/O", "out.txt"},  // the report's own name
      {"/I", "-", "/O", "-"},                  // the log on standard input
  };
  for (const std::vector<std::string>& args : cases) {
    fs::remove(dir_ / "out.txt");
    Result r = Bash("exec \"$0\" \"$@\" < callers.log > out.txt", args);
    EXPECT_EQ(r.status, 0) << args[1] << " " << args[3] << r.err;
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), Golden())
        << args[1] << " " << args[3];
  }
  // Into a pipe: the report alone reaches the reader.
  Result piped = Run({"/I", "callers.log", "/O", "-"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, Golden());
  // A file really named "-" is ./-
  Result dashed = Run({"/I", "callers.log", "/O", "./-"});
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "-"), Golden());
  EXPECT_NE(dashed.out.find("Writing ./-"), std::string::npos);
}

TEST_F(NightlyTest, NothingIsWrittenToAStandardOutputThatIsTheLogOrTheReport) {
  // Standard output is the log, or the report's file, and the run fails or
  // not: no byte of the screen or of an error line may go there.
  const std::string log = ReadFile(dir_ / "callers.log");
  struct Case {
    std::string redirect;
    std::vector<std::string> args;
    int status;
    std::string out_file;  // what standard output was, and must still hold
    std::string holds;
  } cases[] = {
      {"1<>callers.log",
       {"/I", "callers.log", "/O", "/dev/stdout"},
       55,
       "callers.log",
       log},
      {">>callers.log",
       {"/I", "callers.log", "/O", "-"},
       55,
       "callers.log",
       log},
      {"1<>callers.log",
       {"/I", "callers.log", "/O", "r.txt"},
       0,
       "callers.log",
       log},
      {">out.txt", {"/I", "missing.log", "/O", "-"}, 53, "out.txt", ""},
      {"1<>callers.log",
       {"/I", "callers.log", "/O", "/no/such/dir/r.txt"},
       76,
       "callers.log",
       log},
      {">out.txt", {"/I", "missing.log", "/O", "out.txt"}, 53, "out.txt", ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "callers.log", log);
    fs::remove(dir_ / "out.txt");
    Result r = Bash("exec \"$0\" \"$@\" " + c.redirect, c.args);
    std::string what = c.redirect + " " + c.args[1] + " " + c.args[3];
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(ReadFile(dir_ / c.out_file), c.holds) << what;
    EXPECT_EQ(r.err.empty(), c.status == 0) << what;  // an error is told
  }
  // Through a pipe: a failing run puts nothing into the report's pipe.
  Result piped = Run({"/I", "missing.log", "/O", "-"});
  EXPECT_EQ(piped.status, 53);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err,
            "quillbox: missing.log: File not found: No such file or "
            "directory\n");
}

}  // namespace
}  // namespace quillbox::testing
