#include "log/parallel_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/line_count.h"
#include "log/field_index.h"
#include "log/field_reader.h"
#include "log/recording_display.h"
#include "log/scan_outcome.h"
#include "log/scanner.h"

namespace quillbox {
namespace {

// Everything a scan leaves that anyone sees: the calls the display was
// given, and the rest as ScanLeft tells it.
struct Outcome {
  std::vector<std::string> shown;
  std::string left;
  bool operator==(const Outcome&) const = default;
  bool failed() const { return !left.starts_with("error: \n"); }
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << o.shown.size() << " shown, "
       << o.left.substr(0, o.left.find("\nfrom"));
}

// With `lines`, the display takes blocks of lines from the readers.
template <typename Scan>
Outcome Run(Scan scan, bool lines = false, const ScanAsked& asked = {}) {
  RecordingDisplay display(lines);
  Outcome o;
  o.left = ScanOutcome(scan, display, asked);
  o.shown = display.shown;
  return o;
}

// The one-thread scan the program has always run, of one log or several.
Outcome OneThread(const std::vector<std::string>& logs,
                  const ScanAsked& asked = {}) {
  return Run(
      [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
        for (size_t i = 0; i < logs.size(); ++i) {
          StringSource source(logs[i]);
          FieldReader reader(source);
          if (i == 0)
            ScanLog(ScanParts(state), reader, table, display);
          else
            ScanLogOnward(ScanParts(state), reader, table, display);
        }
      },
      false, asked);
}
Outcome OneThread(const std::string& log) {
  return OneThread(std::vector<std::string>{log});
}

Outcome Parallel(const std::vector<std::string>& logs, unsigned threads,
                 size_t block, size_t read, size_t chunk, bool lines,
                 const ScanAsked& asked) {
  return Run(
      [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
        for (size_t i = 0; i < logs.size(); ++i) {
          StringBlocks blocks(logs[i], chunk);
          ParallelScanOptions options;
          options.threads = threads;
          options.block_size = block;
          options.read_size = read;
          (i > 0 ? ParallelScanLogOnward : ParallelScanLog)(
              ScanParts(state), blocks, blocks.size(), table, display, options);
        }
      },
      lines, asked);
}
Outcome Parallel(const std::string& log, unsigned threads, size_t block,
                 size_t read, size_t chunk = SIZE_MAX, bool lines = false) {
  return Parallel(std::vector<std::string>{log}, threads, block, read, chunk,
                  lines, {});
}

const std::string kOpening =
    "This callers log was started 12-20-2026 00:00:01 . <<<<<<<<\r\n";

// A log of the pieces that make a block's guess wrong: quoted fields over
// many lines, LF-only stretches, LF CR and CR CR LF, NULs, comma lines,
// caller headers and lines holding markers of every kind.
// Gives Build its widest kernel back when it goes.
struct WidestKernelAfter {
  ~WidestKernelAfter() { UseIndexKernel(NameOf(IndexKernelsHere().back())); }
};

std::string HazardLog(std::mt19937& random, size_t pieces, bool standard) {
  static const std::string kPieces[] = {
      "*** CALLER # 7 on Node 2 ***\r\n",
      "Ann Lee called at 00:01 from Macon, GA\r\n",
      "Bo Cole called at 00:02\r\n",
      "     Uploaded QMODEM.ZIP at 00:02, 1,200 bytes\r\n",
      "     Uploaded \"QUOTED, NAME.ZIP\" at 00:03\r\n",
      "\"a quoted field\r\nover lines\r\n with Uploaded X at 1\r\n\"\r\n",
      "\"an open quote, CALLER # inside\r\n",
      "plain line one\nplain line two\nUploaded LF.ZIP at 4\n",
      "line with LF CR\n\rjoined\r\n",
      "CR CR LF\r\r\n",
      std::string("NUL\0 in Uploaded N\0UL.ZIP at 5\r\n", 32),
      "x, y, CALLER # 9, Cy Dow called at 1, Uploaded C.ZIP at 2\r\n",
      "Dee Ray called at 1 CALLER # inside the caller line\r\n",
      "   \t indented line, trailing blanks   \r\n",
      "Downloaded D.ZIP at 6\r\n",
      "12-20-2026  00:00:05 using Node 1\r\n",
      "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n",
      "\r\n",
  };
  std::string log = standard ? kOpening : "";
  for (size_t i = 0; i < pieces; ++i) {
    log += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
  }
  return log;
}

// Hands a log's bytes up to `cut`, then runs `pause` once, then the rest:
// a log read while it is written, as a follower hands it on.
class PausingSource : public ByteSource {
 public:
  PausingSource(std::string data, size_t cut, std::function<void()> pause)
      : data_(std::move(data)), cut_(cut), pause_(std::move(pause)) {}
  size_t Read(char* into, size_t room) override {
    if (at_ == cut_ && pause_) std::exchange(pause_, nullptr)();
    size_t end = at_ < cut_ ? cut_ : data_.size();
    size_t n = std::min(room, end - at_);
    std::memcpy(into, data_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t cut_, at_ = 0;
  std::function<void()> pause_;
};

// Cut at every byte, the scan paused where the bytes before the cut end
// their last whole line leaves what a scan of those bytes alone leaves,
// and goes on to what a scan of the whole leaves. (Quoted fields over line
// ends and LF-only stretches, whose lines the field reader alone can tell,
// are the hazard test's above.)
TEST(ParallelScanTest, AScanPausedAtItsLastWholeLineLeavesWhatThoseLinesDo) {
  static const std::string kPieces[] = {
      "*** CALLER # 7 on Node 2 ***\r\n",
      "Ann Lee called at 00:01 from Macon, GA\r\n",
      "     Uploaded QMODEM.ZIP at 00:02, 1,200 bytes\r\n",
      "     Uploaded \"QUOTED, NAME.ZIP\" at 00:03\r\n",
      "CR alone\rUploaded CR.ZIP at 00:04\r",
      std::string("NUL\0 in Uploaded N\0UL.ZIP at 5\r\n", 32),
      "x, y, CALLER # 9, Cy Dow called at 1, Uploaded C.ZIP at 2\r\n",
      "   \t indented line, trailing blanks   \r\n",
      "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n",
      "\r\n",
  };
  std::mt19937 random(42);
  for (int round = 0; round < 12; ++round) {
    std::string log = kOpening;
    for (int i = 0; i < 12; ++i) log += kPieces[random() % std::size(kPieces)];
    ScanAsked asked;
    asked.notes = round % 2 == 1;
    const Outcome whole = OneThread({log}, asked);
    for (size_t k = 1; k <= log.size(); ++k) {
      const size_t cut = WholeLinesLength(std::string_view(log).substr(0, k));
      if (cut == 0) continue;
      const Outcome part = OneThread({log.substr(0, cut)}, asked);
      Outcome paused;
      Outcome after = quillbox::Run(
          [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
            auto& shown = static_cast<RecordingDisplay&>(display).shown;
            PausingSource source(log, cut, [&] {
              paused = {shown, ScanLeft(state, table, "")};
            });
            FieldReader reader(source, 64);
            ScanLog(ScanParts(state), reader, table, display);
          },
          false, asked);
      SCOPED_TRACE(testing::Message() << "round " << round << ", cut " << cut);
      if (!part.failed()) {
        ASSERT_EQ(paused, part);
      }
      ASSERT_EQ(after, whole);
    }
  }
}

// A scan's state and table as another scan takes them up: the table's
// uploaders and files in order, the notes each on its uploader again.
struct TakenUp {
  RunState state;
  UploaderTable table;
  UploadNotes notes;
  int64_t line = 1;
  TakenUp(const RunState& from, const UploaderTable& from_table) : state(from) {
    for (size_t i = 0; i < from_table.size(); ++i)
      from_table.ForEachFile(i, [&](std::string_view file) {
        table.Record(from_table.name(i), file);
      });
    if (const UploadNotes* kept = from.scan.upload_notes) {
      notes.with_lines = kept->with_lines;
      notes.log_starts = kept->log_starts;
      for (const UploadNote& note : kept->notes) {
        size_t i = 0;
        while (from_table.handle(i) != note.uploader()) ++i;
        notes.notes.emplace_back(
            table.handle(i),
            UploadFacts{note.day(), note.time(), note.node(), note.line()});
      }
      state.scan.upload_notes = &notes;
    }
  }
};

// Wherever a scan asks for more bytes between two fields, or its bytes end
// there, a new reader made there, with the scan's state and table as they
// stand, goes on to what the whole scan leaves: the hazard logs (quoted fields
// over line ends, LF-only stretches, lone CRs) cut at every byte, with a window
// and with a listing's notes and lines.
TEST(ParallelScanTest, AScanTakenUpWhereItStoodBetweenFieldsEndsAsTheWhole) {
  std::mt19937 random(7);
  size_t taken_up = 0, cuts = 0;
  for (int round = 0; round < 24; ++round) {
    const std::string log =
        HazardLog(random, 8 + random() % 20, round % 4 != 3);
    ScanAsked asked;
    asked.notes = round % 2 == 1;
    if (round % 3 == 2) asked.since = 20442;
    const Outcome whole = OneThread({log}, asked);
    for (size_t cut = 1; cut < log.size(); ++cut) {
      ++cuts;
      // Paused at the cut, as a followed log waits; and ended there, as it
      // stops.
      std::optional<TakenUp> paused, ended;
      RecordingDisplay display;
      auto keep = [&](std::optional<TakenUp>& kept, FieldReader& reader,
                      const RunState& state, const UploaderTable& table) {
        if (!reader.stands_between_fields() || reader.offset() != cut) return;
        kept.emplace(state, table);
        if (reader.counts_lines()) kept->line = reader.LineOfOffset();
      };
      ScanOutcome(
          [&](RunState& state, UploaderTable& table, ScanDisplay& shown) {
            FieldReader* reading = nullptr;
            PausingSource source(log, cut,
                                 [&] { keep(paused, *reading, state, table); });
            FieldReader reader(source, 64);
            reading = &reader;
            ScanLog(ScanParts(state), reader, table, shown);
          },
          display, asked);
      ScanOutcome(
          [&](RunState& state, UploaderTable& table, ScanDisplay& shown) {
            StringSource source(log.substr(0, cut));
            FieldReader reader(source, 64);
            ScanLog(ScanParts(state), reader, table, shown);
            keep(ended, reader, state, table);
          },
          display, asked);
      // Both or neither: the reader stands at the cut alike.
      ASSERT_EQ(paused.has_value(), ended.has_value()) << "cut " << cut;
      for (std::optional<TakenUp>* kept : {&paused, &ended}) {
        if (!*kept) continue;
        ++taken_up;
        StringSource rest(log.substr(cut));
        FieldReader reader(rest, 64, cut);
        std::string error;
        try {
          ScanLogFrom(ScanParts((*kept)->state), reader, (*kept)->line,
                      (*kept)->table, display);
        } catch (const RunError& e) {
          error = ErrorLeft(e);
        }
        ASSERT_EQ(ScanLeft((*kept)->state, (*kept)->table, error), whole.left)
            << "round " << round << ", cut " << cut;
      }
    }
  }
  // Most cuts fall inside a field (these logs' fields are long); enough of
  // them do not.
  EXPECT_GT(taken_up * 100, cuts);
}

// Each round with another of the field index's kernels (the plain path
// among them), against the plain path with one thread.
TEST(ParallelScanTest, SameAsOneThreadOnHazardLogs) {
  const std::vector<IndexKernel> kernels = IndexKernelsHere();
  WidestKernelAfter restore;
  std::mt19937 random(15);
  for (int round = 0; round < 400; ++round) {
    std::string log = HazardLog(random, 20 + random() % 300, round % 5 != 0);
    UseIndexKernel("plain");
    Outcome want = OneThread(log);
    const IndexKernel kernel = kernels[round % kernels.size()];
    UseIndexKernel(NameOf(kernel));
    ASSERT_EQ(OneThread(log), want) << NameOf(kernel);
    for (unsigned threads : {1u, 2u, 3u, 5u}) {
      size_t block = 16 + random() % 600;
      size_t read = 8 + random() % 100;
      bool lines = random() % 2;
      ASSERT_EQ(Parallel(log, threads, block, read, 1 + random() % 50, lines),
                want)
          << "round " << round << ", " << NameOf(kernel) << ", " << threads
          << " threads, blocks of " << block << ", reads of " << read
          << (lines ? ", lines" : "") << "\n"
          << testing::PrintToString(log);
    }
  }
}

// A log of the shapes that give a day: dates on headers and caller lines
// (two and four digits), times alone over midnight, uploads before any
// call and after midnight, closing lines, nodes, between the hazards.
std::string DayLog(std::mt19937& random, size_t pieces, bool standard) {
  static const std::string kPieces[] = {
      "*** CALLER # 7 on Node 2 at 23:10 ***\r\nAnn Lee called at 23:50\r\n",
      std::string(
          "*** CALLER # 8 on Node 3 at 08:00:00 on 12-24-2026 ***\r\n") +
          "Ed Gil called from Tulsa\r\n",
      "*** CALLER # 9 ***\r\nBo Cole called at 10:04 12-25-2026\r\n",
      "*** CALLER # 10 on Node 1 ***\r\nCy Dow called at 12-22-26 00:10\r\n",
      "*** CALLER # 11 ***\r\nDi Fay called at 01:00\r\n",
      "*** CALLER # 12 at 13:00 ***\r\nDi Fay called from Macon\r\n",
      "     Uploaded QMODEM.ZIP at 23:55, 1,200 bytes\r\n",
      "     Uploaded EARLY.ZIP at 00:05\r\n",
      "     Uploaded NOTIME.ZIP at noon\r\n",
      "     Uploaded data.zip at 9:30:15\r\n",
      "     Uploaded MID.ZIP at 12:30\r\n",
      "\"a quoted field\r\nover lines\r\n with Uploaded X at 1:00\r\n\"\r\n",
      "plain line one\nUploaded LF.ZIP at 04:00\n",
      "x, y, CALLER # 9, Fo Hu called at 02:00, Uploaded C.ZIP at 02:01\r\n",
      "This callers log was ended 12-23-2026 22:00!<<<<<<<<<<<<\r\n",
      "This callers log was ended 12-21-2026  23:59!<<<<<<<<<<<<\r\n",
      "\r\n",
  };
  std::string log = standard ? kOpening : "";
  for (size_t i = 0; i < pieces; ++i)
    log += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
  return log;
}

TEST(ParallelScanTest, WindowsAndListingsAsOneThread) {
  std::mt19937 random(17);
  const int64_t d20 = 20807;  // 2026-12-20
  const ScanAsked asks[] = {
      {std::nullopt, std::nullopt, true},  // a listing
      {d20 + 1, std::nullopt, false},      // a window from the 21st
      {d20, d20 + 2, true},                // both
      {d20 + 3, d20 + 3, true},            // one day, most blocks out of it
      {d20, std::nullopt, true, false},    // a listing that tells no lines
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> logs = {
        DayLog(random, 20 + random() % 300, round % 4 != 0)};
    if (round % 3 == 0)
      logs.push_back(DayLog(random, 10 + random() % 80, false));
    const ScanAsked& asked = asks[round % 5];
    Outcome want = OneThread(logs, asked);
    if (!asked.lines) {
      for (size_t at = want.left.find("note: "); at != std::string::npos;
           at = want.left.find("note: ", at + 1)) {
        ASSERT_EQ(want.left.substr(want.left.find('\n', at) - 2, 2), " 0");
      }
    }
    for (unsigned threads : {1u, 2u, 4u}) {
      size_t block = 16 + random() % 600;
      size_t read = 8 + random() % 100;
      bool lines = random() % 2;
      ASSERT_EQ(
          Parallel(logs, threads, block, read, 1 + random() % 50, lines, asked),
          want)
          << "round " << round << ", " << threads << " threads, blocks of "
          << block << ", reads of " << read << (lines ? ", lines" : "") << "\n"
          << want.left << "\n---\n"
          << Parallel(logs, threads, block, read, 1, lines, asked).left
          << testing::PrintToString(logs);
    }
  }
}

TEST(ParallelScanTest, EveryBlockWhoseStartIsMetIsTakenAsItsReaderCutIt) {
  // A log without hazards: the merge reads only the first block (which the
  // first value runs into), for the report, a window and a listing alike;
  // a reader's fault is never read over as a missed block.
  std::string log = kOpening;
  for (int i = 0; i < 400; ++i)
    log += "*** CALLER # " + std::to_string(i) + " on Node 1 at 10:00 ***\r\n" +
           "Caller " + std::to_string(i % 9) + " called at 1" +
           std::to_string(i % 10) + ":00\r\n     Uploaded F" +
           std::to_string(i) + ".ZIP at 1" + std::to_string(i % 10) + ":05\r\n";
  for (const ScanAsked& asked :
       {ScanAsked{}, ScanAsked{20807, std::nullopt, false},
        ScanAsked{std::nullopt, std::nullopt, true}}) {
    ParallelScanStats stats;
    Outcome got = quillbox::Run(
        [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
          StringBlocks blocks(log, SIZE_MAX);
          ParallelScanOptions options;
          options.threads = 3;
          options.block_size = 2048;
          options.stats = &stats;
          ParallelScanLog(ScanParts(state), blocks, blocks.size(), table,
                          display, options);
        },
        false, asked);
    EXPECT_EQ(got, OneThread(std::vector<std::string>{log}, asked));
    EXPECT_GE(stats.blocks, 15u);
    EXPECT_EQ(stats.read_by_merge, 1u) << asked.notes;
  }
}

TEST(ParallelScanTest, AWindowOverDaysOutOfOrderIsTheReadersToo) {
  // Calls dated out of log order, some with a date, some by their time
  // alone, and uploads over midnight: every block holds uploads in the
  // window and out of it, and each is still taken as its reader cut it.
  std::string log = kOpening;
  std::mt19937 random(40);
  for (int i = 0; i < 600; ++i) {
    std::string day = std::to_string(20 + random() % 8);
    std::string hour = std::to_string(10 + random() % 14);
    if (i % 3 == 0)
      log += "*** CALLER # " + std::to_string(i) + " on Node " +
             std::to_string(i % 4) + " at " + hour + ":00 on 12-" + day +
             "-2026 ***\r\n";
    else
      log +=
          "*** CALLER # " + std::to_string(i) + " at " + hour + ":00 ***\r\n";
    log += "Caller " + std::to_string(i % 9) + " called at " + hour +
           ":00\r\n     Uploaded F" + std::to_string(i) + ".ZIP at " + hour +
           ":05\r\n     Uploaded G" + std::to_string(i) +
           ".ZIP at 00:" + std::to_string(10 + i % 50) + "\r\n";
    if (i % 50 == 49)
      log += "This callers log was ended 12-" + day +
             "-2026 23:00!<<<<<<<<<<<<\r\n";
  }
  for (const ScanAsked& asked : {ScanAsked{20807 + 4, std::nullopt, false},
                                 ScanAsked{20807 + 2, 20807 + 5, true}}) {
    Outcome want = OneThread(std::vector<std::string>{log}, asked);
    ASSERT_NE(want.left.find("\nfiles: "), std::string::npos);
    for (unsigned threads : {1u, 3u}) {
      ParallelScanStats stats;
      Outcome got = quillbox::Run(
          [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
            StringBlocks blocks(log, SIZE_MAX);
            ParallelScanOptions options;
            options.threads = threads;
            options.block_size = 2048;
            options.stats = &stats;
            ParallelScanLog(ScanParts(state), blocks, blocks.size(), table,
                            display, options);
          },
          threads == 3, asked);
      EXPECT_EQ(got, want) << threads << " threads";
      EXPECT_GE(stats.blocks, 20u);
      // The first block, which the log's first value runs into.
      EXPECT_EQ(stats.read_by_merge, 1u) << threads << " threads";
    }
  }
}

TEST(ParallelScanTest, EndingsAndFailuresAnywhere) {
  std::mt19937 random(16);
  std::string body;
  for (int i = 0; i < 60; ++i)
    body += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
            std::to_string(i % 7) + " called at 1\r\n     Uploaded F" +
            std::to_string(i) + ".ZIP at 2\r\n";
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"Ctrl-Z in the middle, text after it", "\x1a" + body},
      {"a field over the limit", std::string(40000, 'x') + "\r\n" + body},
      {"a quote never closed", "\"" + body},
      {"only blanks after the last line end", "    "},
      {"a caller line without called", "CALLER # 1\r\nnobody\r\n" + body},
      {"a late upload line without its at", body + " Uploaded LATE.ZIP\r\n"},
      {"a header as the last field", "*** CALLER # 99 ***\r\n"},
      {"no line end at the end", "Uploaded END.ZIP at 3"},
  };
  for (const Case& c : cases) {
    for (size_t at : {size_t{0}, body.size() / 3, body.size()}) {
      std::string log = kOpening + body.substr(0, at) + c.tail;
      Outcome want = OneThread(log);
      for (unsigned threads : {2u, 4u})
        for (size_t block : {size_t{32}, size_t{97}, size_t{1000}})
          for (bool lines : {false, true})
            ASSERT_EQ(Parallel(log, threads, block, 64, SIZE_MAX, lines), want)
                << c.what << " after " << at << " bytes, " << threads
                << " threads, blocks of " << block << (lines ? ", lines" : "");
    }
  }
}

TEST(ParallelScanTest, CallersCarriedOverBlocksAndTheirNumbers) {
  // One caller whose uploads run over many blocks, past number 99,999: each
  // block after the first opens with uploads of the caller carried in.
  std::string one = kOpening + "*** CALLER # 1 ***\r\nAl called at 1\r\n";
  for (int i = 0; i < 100050; ++i)
    one += " Uploaded F" + std::to_string(i % 10) + " at 1\r\n";
  Outcome want = OneThread(one);
  ASSERT_EQ(want.shown.back(), "Al |100050|F9");
  for (bool lines : {false, true})
    EXPECT_EQ(Parallel(one, 4, 4096, 512, SIZE_MAX, lines), want);

  // An upload line without its "at" in the first block, or after uploads
  // of a caller carried into a later block, and callers that come back.
  std::string body;
  for (int i = 0; i < 400; ++i) {
    if (i % 9 == 0)
      body += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
              std::to_string(i % 5) + " called at 1\r\n";
    body += "     Uploaded F" + std::to_string(i) + ".ZIP at 2\r\n";
  }
  for (size_t at : {size_t{90}, size_t{700}, body.size() / 2, body.size()}) {
    size_t cut = body.find("Uploaded", at);
    std::string log = kOpening + body.substr(0, cut) + "Uploaded NO_AT\r\n" +
                      (cut < body.size() ? body.substr(cut) : "");
    Outcome want = OneThread(log);
    ASSERT_TRUE(want.failed());
    for (size_t block : {size_t{256}, size_t{1000}, size_t{5000}})
      for (bool lines : {false, true})
        EXPECT_EQ(Parallel(log, 3, block, 64, SIZE_MAX, lines), want)
            << "cut at " << cut << ", blocks of " << block;
  }
}

TEST(ParallelScanTest, AMillionDistinctCallers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int kCallers = 50000;  // the same paths, at a sanitizer's pace
#else
  const int kCallers = 1000000;
#endif
  std::string log = kOpening;
  for (int i = 0; i < kCallers; ++i) {
    std::string n = std::to_string(i);
    log += "CALLER #\r\nC" + n + " called\r\n Uploaded A" + n +
           " at 1\r\n Uploaded B at 1\r\n";
    if (i % 3 == 0)
      log += "CALLER #\r\nC" + std::to_string(i / 2) +
             " called\r\n Uploaded AGAIN at 1\r\n";
  }
  Outcome want = OneThread(log);
  ASSERT_NE(want.left.find("\nuploaders: " + std::to_string(kCallers) + "\n"),
            std::string::npos);
  EXPECT_EQ(Parallel(log, 8, 1 << 16, 1 << 12, SIZE_MAX, true), want);
}

// A log whose bytes from `fails_at` on cannot be read: every read that
// reaches them fails, raised at one place whichever thread reads.
class FailingBlocks : public BlockSource {
 public:
  FailingBlocks(std::string data, uint64_t fails_at)
      : data_(std::move(data)), fails_at_(fails_at) {}
  size_t ReadAt(char* into, size_t room, uint64_t offset) override {
    if (offset >= fails_at_) Fail();
    size_t n = std::min<uint64_t>(
        {room, data_.size() - std::min<uint64_t>(offset, data_.size()),
         fails_at_ - offset});
    std::copy_n(data_.data() + offset, n, into);
    return n;
  }
  uint64_t size() const { return data_.size(); }

 private:
  [[noreturn]] static void Fail() {
    throw RunError(ErrorNumber::kDeviceIoError, "a bad sector");
  }
  std::string data_;
  uint64_t fails_at_;
};

TEST(ParallelScanTest, AReadErrorAnywhereIsTheOneThreadRunsError) {
  std::string log = kOpening;
  for (int i = 0; i < 200; ++i)
    log += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
           std::to_string(i % 7) + " called at 1\r\n     Uploaded F" +
           std::to_string(i) + ".ZIP at 2\r\n";
  for (uint64_t fails_at :
       {uint64_t{0}, uint64_t{5}, uint64_t{777}, uint64_t{log.size() / 2},
        uint64_t{log.size() - 3}}) {
    Outcome want = quillbox::Run(
        [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
          FailingBlocks blocks(log, fails_at);
          OffsetSource source(blocks, 0);
          FieldReader reader(source, 64);
          ScanLog(ScanParts(state), reader, table, display);
        });
    ASSERT_TRUE(want.failed()) << fails_at;
    for (unsigned threads : {2u, 8u})
      for (size_t block : {size_t{16}, size_t{100}, size_t{1000}}) {
        Outcome got = quillbox::Run(
            [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
              FailingBlocks blocks(log, fails_at);
              ParallelScanOptions options;
              options.threads = threads;
              options.block_size = block;
              options.read_size = 64;
              ParallelScanLog(ScanParts(state), blocks, blocks.size(), table,
                              display, options);
            });
        EXPECT_EQ(got, want) << "fails at " << fails_at << ", " << threads
                             << " threads, blocks of " << block;
      }
  }
}

TEST(ParallelScanTest, AMissedBlockStartIsThatBlocksAlone) {
  // A line of 80,001 bytes without a CR (fields of "x,") starts just before
  // the second block: no start is found in that block's window, and the
  // merge reads that block itself; every later block is the readers'.
  const size_t kBlock = 128 << 10;
  std::string log = kOpening;
  for (int i = 0; log.size() < kBlock - 1000; ++i)
    log += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
           std::to_string(i % 30) + " called at 1\r\n     Uploaded F" +
           std::to_string(i) + ".ZIP at 2\r\n";
  for (int i = 0; i < 40000; ++i) log += "x,";
  log += "\r\n";
  for (int i = 0; log.size() < 30 * kBlock - 1000; ++i)
    log += "*** CALLER # " + std::to_string(i) + " ***\r\nCaller " +
           std::to_string(i % 30) + " called at 1\r\n     Uploaded G" +
           std::to_string(i) + ".ZIP at 2\r\n";
  // The first block's reader is slow: the second block's is done first,
  // as it often is when its window holds no line end.
  struct SlowFirstBlock : StringBlocks {
    SlowFirstBlock(const std::string& log, size_t block, std::thread::id merge)
        : StringBlocks(log), block(block), merge(merge) {}
    size_t ReadAt(char* into, size_t room, uint64_t offset) override {
      if (offset < block && std::this_thread::get_id() != merge)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return StringBlocks::ReadAt(into, room, offset);
    }
    size_t block;
    std::thread::id merge;
  };
  Outcome want = OneThread(log);
  for (unsigned threads : {1u, 4u, 8u}) {
    for (int run = 0; run < 3; ++run) {
      ParallelScanStats stats;
      Outcome got = quillbox::Run(
          [&](RunState& state, UploaderTable& table, ScanDisplay& display) {
            SlowFirstBlock blocks(log, kBlock, std::this_thread::get_id());
            ParallelScanOptions options;
            options.threads = threads;
            options.block_size = kBlock;
            options.stats = &stats;
            ParallelScanLog(ScanParts(state), blocks, blocks.size(), table,
                            display, options);
          });
      EXPECT_EQ(got, want) << threads;
      EXPECT_EQ(stats.blocks, 30u) << threads;
      // The first block, whose start the merge has read past with the
      // log's first value, and the missed one.
      EXPECT_EQ(stats.read_by_merge, 2u) << threads << " threads, run " << run;
    }
  }
}

TEST(ParallelScanTest, AnEmptyLogAndAOneThreadOption) {
  EXPECT_EQ(Parallel("", 4, 64, 64), OneThread(""));
  std::string log = kOpening + "CALLER #\r\nAl called\r\n Uploaded A at 1\r\n";
  EXPECT_EQ(Parallel(log, 1, 64, 64), OneThread(log));
  EXPECT_EQ(Parallel(log, 4, 1 << 20, 1 << 16), OneThread(log));
}

}  // namespace
}  // namespace quillbox
