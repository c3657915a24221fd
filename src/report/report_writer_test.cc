/*
 * Checks the report's bytes in three ways: short reports spelled out by hand, longer layouts
 * against golden files, and large tables where WriteReportOn must match WriteReport to the byte.
 * Report builds a table from a list of uploads for the small tests. The large ones fill their own
 * and take WriteReport's bytes as the reference, so they show that the two ways agree, not that
 * the layout is right.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "failing_new.h"

namespace quillbox {
namespace {

struct Upload {
  std::string name, file;
};

// Prints as " through 07:05:09 on 01-02-2027.": each field but the year has one digit, so a
// missing zero would show.
std::tm FixedClock() {
  std::tm t{};
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_year = 127;  // 2027
  return t;
}

// Names are given with their closing blank, as WriteUploader adds none. An empty `through` makes
// the head read FixedClock instead.
std::string Report(const std::vector<Upload>& uploads,
                   std::string from = "12-20-2026 00:00:01 ",
                   std::string through = "12-21-2026  23:59") {
  ReportHead head;
  head.from = from;
  head.through = through;
  UploaderTable table;
  for (const Upload& u : uploads) table.Record(u.name, u.file);
  head.uploader_count = table.size();
  head.file_count = uploads.size();
  StringSink sink;
  ByteChannel channel(sink);
  WriteReport(head, table, channel, FixedClock);
  return sink.text();
}

// Compares with tests/golden/<name>.txt; QUILLBOX_UPDATE_GOLDEN=1 rewrites
// the file instead (then read it before committing it).
void ExpectGolden(const std::string& name, const std::string& report) {
  std::string path =
      std::string(QUILLBOX_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
  if (std::getenv("QUILLBOX_UPDATE_GOLDEN")) {
    // Binary here and in the reading below, so the CR LF line ends pass unchanged. An update
    // returns without comparing, so such a run passes whatever the report holds.
    std::ofstream(path, std::ios::binary) << report;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(report, want.str()) << name;
}

std::vector<Upload> Files(const std::string& name, int count,
                          const std::string& stem = "FILE") {
  std::vector<Upload> uploads;
  for (int i = 1; i <= count; ++i)
    uploads.push_back({name, stem + std::to_string(i) + ".ZIP"});
  return uploads;
}

const char kHead[] =
    "Uploaded Files Report For Spitfire 3.1 BBS Systems\r\n"
    " \r\n"
    "The following listing is provided as a reference for downloaders.\r\n"
    "Files are grouped under the name of the person who uploaded them.\r\n"
    " \r\n";

TEST(ReportWriterTest, NoUploadsByHand) {
  EXPECT_EQ(Report({}),
            std::string(kHead) +
                "QUILLBOX found that 0 individuals uploaded 0 files from\r\n"
                "12-20-2026 00:00:01 through 12-21-2026  23:59.\r\n" +
                std::string(66, '-') + "\r\n" + std::string(53, '-') +
                "\r\nQUILLBOX Upload lister by the QUILLBOX developers\r\n");
}

TEST(ReportWriterTest, OneFileByHand) {
  std::string report = Report({{"Ann Lee ", "QMODEM.ZIP"}});
  // The name fills 10 of the zone's 14 columns: 4 blanks pad it, and the " " that closes the line
  // is the fifth.
  EXPECT_NE(report.find("\r\n \r\nAnn Lee uploaded this file:\r\n"
                        "QMODEM.ZIP     \r\n-----"),
            std::string::npos);
}

TEST(ReportWriterTest, Golden) {
  // Five files fill a line, six put one on a second line, and ten fill two with a single break
  // between them.
  ExpectGolden("five_files", Report(Files("Ann ", 5)));
  ExpectGolden("six_files", Report(Files("Ann ", 6)));
  ExpectGolden("ten_files", Report(Files("Ann ", 10)));
  ExpectGolden("fourteen_character_name",
               Report({{"Ann ", "ABCDEFGHIJ.ZIP"}, {"Ann ", "NEXT.ZIP"}}));
  // The line breaks after five files whatever their width: E.ZIP starts the second line even
  // though the long name takes several zones.
  ExpectGolden("long_names",
               Report({{"Ann ", "A.ZIP"},
                       {"Ann ", "A-VERY-LONG-NAME-FOR-A-FILE.ZIP"},
                       {"Ann ", "B.ZIP"},
                       {"Ann ", "C.ZIP"},
                       {"Ann ", "D.ZIP"},
                       {"Ann ", "E.ZIP"}}));
  ExpectGolden("name_over_255", Report({{"Ann ", std::string(300, 'N')},
                                        {"Ann ", "AFTER.ZIP"}}));
  // Dex's third file is recorded after Pip's and still belongs in Dex's section.
  std::vector<Upload> two = Files("Dex Holloway ", 2, "DEX");
  two.push_back({"Pip Ardent ", "PIP.ARJ"});
  two.push_back({"Dex Holloway ", "DEX3.ZIP"});
  ExpectGolden("two_uploaders", Report(two));
  ExpectGolden("empty_uploader_name", Report({{"", "ORPHAN.ZIP"}}));
  ExpectGolden("no_closing_line",
               Report(Files("Ann ", 1), "12-20-2026 00:00:01 ", ""));
  ExpectGolden("no_node_line",
               Report(Files("Ann ", 1), "", "12-21-2026  23:59"));
  ExpectGolden("no_node_no_closing", Report({}, "", ""));
}

TEST(ReportWriterTest, SectionsMadeByThreadsAreTheOneThreadsBytes) {
  // Sections of every length (counts at and around multiples of five),
  // files with CRs, tabs and bytes above 7Fh, names long enough to wrap the
  // one-byte column, and sections enough for many ranges of them.
  std::mt19937 random(7);
  const std::string kOdd[] = {
      "A\rB.ZIP", "TAB\tED", "\xE9T\xE9.ZIP", "", std::string(300, 'w'),
      "PLAIN.ZIP"};
  ReportHead head;
  head.from = "12-20-2026 00:00:01 ";
  UploaderTable table;
  for (int i = 0; i < 120000; ++i) {
    std::string name = "Caller " + std::to_string(random() % 3000) +
                       std::string(random() % 7 == 0 ? 250 : 0, 'n');
    table.Record(name, random() % 4 == 0 ? kOdd[random() % 6]
                                         : "F" + std::to_string(i) + ".ZIP");
    ++head.file_count;
  }
  head.uploader_count = table.size();
  for (ByteTarget target : {ByteTarget::kFile, ByteTarget::kTerminalUtf8,
                            ByteTarget::kTerminalAscii}) {
    StringSink one;
    ByteChannel channel(one, target);
    WriteReport(head, table, channel, FixedClock);
    // One thread takes the plain way inside WriteReportOn; 2 and 8 go through RangeMakers. Each
    // range but the last holds at least 16384 files, so the 120000 make at most 8 ranges, and no
    // more threads than that are started.
    for (unsigned threads : {1u, 2u, 8u}) {
      StringSink many;
      WriteReportOn(head, table, many, target, FixedClock, threads);
      // Compared as a bool, so that a mismatch does not print both reports in full.
      EXPECT_TRUE(many.text() == one.text())
          << threads << " threads, target " << static_cast<int>(target);
    }
    // Memory for no thread: the caller's thread makes every section.
    StringSink alone;
    // 1000 bytes are less than one maker's cost, so the division gives 0 threads.
    WriteReportOn(head, table, alone, target, FixedClock, 8, 1000);
    EXPECT_TRUE(alone.text() == one.text());
  }
}

#if QUILLBOX_FAILING_NEW
TEST(ReportWriterTest, SectionMakersOutOfMemoryLeaveTheSameBytes) {
  // Every allocation of the section makers in turn fails, starting them or
  // making a range: the caller's thread makes what they could not, and the
  // report is the one thread's to the byte.
  testing::on_test_thread = true;
  ReportHead head;
  head.from = "12-20-2026 00:00:01 ";
  UploaderTable table;
  // Each of 2000 callers gets 50 files, so a range closes at 328 uploaders (16400 files): six such
  // ranges and a last one of 32 uploaders, more than the 4 threads asked for.
  for (int i = 0; i < 100000; ++i) {
    table.Record("Caller " + std::to_string(i % 2000),
                 "F" + std::to_string(i) + ".ZIP");
    ++head.file_count;
  }
  head.uploader_count = table.size();
  // The head's `through` is left empty, so the clock is read; a constant time keeps that line the
  // same in both reports.
  auto clock = [] { return std::tm{}; };
  StringSink one;
  ByteChannel channel(one, ByteTarget::kFile);
  WriteReport(head, table, channel, clock);
  for (long n = 0; n < 60; ++n) {
    StringSink many;
    testing::allocations_left = n;
    WriteReportOn(head, table, many, ByteTarget::kFile, clock, 4);
    // Put back before the check, whose own allocations are not under test.
    testing::allocations_left = -1;
    ASSERT_TRUE(many.text() == one.text()) << "allocation " << n;
  }
}
#endif

}  // namespace
}  // namespace quillbox
