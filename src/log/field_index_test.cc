#include "log/field_index.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "log/field_reader.h"

namespace quillbox {
namespace {

constexpr std::string_view kMarkers[] = {"CALLER #", "Uploaded",
                                         "This callers log was ended"};

bool HoldsMarker(const std::string& value) {
  for (std::string_view marker : kMarkers)
    if (value.find(marker) != std::string::npos) return true;
  return false;
}

struct Outcome {
  std::vector<std::string> marked;  // the values that hold a marker
  int error = 0;
  size_t reads = 0;
};

// Reads every field the way the scanner does, with or without passing over
// plain fields first; a skipped field must never have held a marker.
Outcome Scan(const std::string& data, bool skip, size_t chunk, size_t block) {
  StringSource source(data, chunk);
  FieldReader reader(source, block);
  Outcome outcome;
  try {
    std::string value;
    reader.ReadLogField(value);
    do {
      ++outcome.reads;
      if (HoldsMarker(value)) outcome.marked.push_back(value);
      if (reader.LogAtEnd()) break;
      if (skip) {
        reader.SkipFieldsWithout(kMarkers);
        if (reader.LogAtEnd()) break;
      }
      reader.ReadLogField(value);
    } while (true);
  } catch (const RunError& e) {
    outcome.error = e.number();
  }
  return outcome;
}

// Logs made of the pieces that matter to the field rules and the markers,
// including markers broken by the bytes a field drops.
std::string RandomLog(std::mt19937& random, size_t pieces) {
  static const char* kPieces[] = {
      "Marla Quint", " ", ",", "\r\n", "\r", "\n", "\"", "" /* a NUL */, "\x1a",
      "\t", "Uploaded", "Upl\noaded", "CALLER #", "This callers log was ended",
      "at 00:11:25", "12,345 bytes", "QMODEM14.EXE", "       ", "Uploa", "ded",
      // Bytes that share a rare byte's low
      // nibble, bytes of 80h and more, and the
      // first two bytes of markers alone.
      "\x80\x82\x9a\xa2\xfa\xff\x12\x32*:Z", "CALL", "Th"};
  std::string log;
  for (size_t i = 0; i < pieces; ++i) {
    size_t k = random() % std::size(kPieces);
    // The NUL piece is one byte long; the others are C strings.
    if (k == 7)
      log.push_back('\0');
    else if (k == 8 && random() % 8 != 0)  // keep most logs going past Ctrl-Z
      log += "x";
    else
      log += kPieces[k];
  }
  return log;
}

TEST(FieldIndexTest, SkippingNeverHidesAMarkedFieldOrAFailure) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 3000; ++round) {
    std::string log = RandomLog(random, random() % 400);
    size_t chunk = round % 3 == 0 ? 1 + random() % 97 : SIZE_MAX;
    size_t block = round % 2 == 0 ? 64 + random() % 300 : 1 << 20;
    Outcome full = Scan(log, false, chunk, block);
    Outcome skipped = Scan(log, true, chunk, block);
    ASSERT_EQ(skipped.marked, full.marked) << testing::PrintToString(log);
    ASSERT_EQ(skipped.error, full.error) << testing::PrintToString(log);
  }
}

// What a reading takes of the fields, as the scan loop takes them: each
// field that holds a marker, and the field after one with the first marker
// (a caller line awaited), with where it starts and the markers it holds.
// With `walk`, the walk of marked fields takes what it can, the field by
// field reading the rest.
std::vector<std::string> Taken(const std::string& data, bool walk, size_t chunk,
                               size_t block, std::string& error,
                               Markers markers = kMarkers) {
  StringSource source(data, chunk);
  FieldReader reader(source, block);
  std::vector<std::string> taken;
  bool after = false;  // the next field is taken, whatever it holds
  auto take = [&](std::string_view value, int marks) {
    unsigned held = 0;
    for (size_t m = 0; m < markers.size(); ++m)
      if (value.find(markers[m]) != std::string_view::npos) held |= 1u << m;
    bool was_after = after;
    after = !was_after && (held & 1);
    if (held == 0 && !was_after) return;
    taken.push_back(std::to_string(reader.field_start()) + " " +
                    std::string(value));
    // A marked field's markers are those it holds, where told.
    if (!was_after && marks >= 0 && static_cast<unsigned>(marks) != held)
      taken.push_back("marks " + std::to_string(marks) + " of " +
                      std::to_string(held));
  };
  try {
    std::string value;
    reader.ReadLogField(value);
    while (!reader.LogAtEnd()) {
      if (walk && !after) {
        reader.WalkMarked(markers, UINT64_MAX,
                          [&](std::string_view value, unsigned marks) {
                            take(value, static_cast<int>(marks));
                            return !after;
                          });
        if (reader.LogAtEnd()) break;
      }
      reader.ReadLogField(value);
      take(value, -1);
    }
  } catch (const RunError& e) {
    error = std::to_string(e.number()) + " at " +
            std::to_string(reader.field_start());
  }
  return taken;
}

TEST(FieldIndexTest, TheWalkTakesWhatTheFieldRulesGive) {
  const std::vector<IndexKernel> kernels = IndexKernelsHere();
  struct WidestAfter {
    ~WidestAfter() { UseIndexKernel(NameOf(IndexKernelsHere().back())); }
  } restore;
  std::mt19937 random(20270103);
  for (int round = 0; round < 3000; ++round) {
    std::string log = RandomLog(random, random() % 400);
    size_t chunk = round % 3 == 0 ? 1 + random() % 97 : SIZE_MAX;
    size_t block = round % 2 == 0 ? 64 + random() % 300 : 1 << 20;
    std::string want_error, got_error;
    // Every third round, markers two of which begin with the same byte,
    // and one whose first two bytes begin another's.
    static constexpr std::string_view kSharing[] = {"Uploaded", "CALLER #",
                                                    "Upl"};
    Markers markers = round % 3 == 2 ? Markers(kSharing) : Markers(kMarkers);
    std::vector<std::string> want =
        Taken(log, false, chunk, block, want_error, markers);
    ASSERT_TRUE(UseIndexKernel(NameOf(kernels[round % kernels.size()])));
    std::vector<std::string> got =
        Taken(log, true, chunk, block, got_error, markers);
    ASSERT_EQ(got, want) << NameOf(kernels[round % kernels.size()]) << " "
                         << testing::PrintToString(log);
    ASSERT_EQ(got_error, want_error) << testing::PrintToString(log);
  }
}

TEST(FieldIndexTest, LongFieldsStillFailAndPlainOnesArePassedOver) {
  std::string plain;
  for (int i = 0; i < 2000; ++i) plain += "Marla Quint, 14400 baud,\r\n";
  Outcome outcome =
      Scan(plain + "     Uploaded A.ZIP at 1\r\n", true, SIZE_MAX, 1 << 20);
  EXPECT_EQ(outcome.marked.size(), 1u);
  EXPECT_LT(outcome.reads, 10u);  // the plain fields were never built

  std::string too_long = plain + std::string(40000, 'x') + ",\r\n" + plain;
  EXPECT_EQ(Scan(too_long, true, SIZE_MAX, 1 << 20).error,
            static_cast<int>(ErrorNumber::kIllegalFunctionCall));
}

// What any stopping place must satisfy: the bytes passed over hold no byte
// that needs the full rules and no marker, and end just after a field.
testing::AssertionResult FairStop(const std::string& log, size_t from,
                                  size_t stop) {
  if (stop == from) return testing::AssertionSuccess();
  if (stop < from || stop > log.size())
    return testing::AssertionFailure() << "out of range: " << stop;
  for (size_t i = from; i < stop; ++i) {
    char c = log[i];
    if (c == '"' || c == '\0' || c == 0x1A ||
        (c == '\n' && (i == from || log[i - 1] != '\r')))
      return testing::AssertionFailure() << "passed byte " << i;
    for (std::string_view marker : kMarkers)
      if (std::string_view(log).substr(i).starts_with(marker))
        return testing::AssertionFailure() << "passed a marker at " << i;
  }
  char last = log[stop - 1];
  bool after_field =
      last == ',' || last == '\r' ||
      (last == '\n' && stop >= from + 2 && log[stop - 2] == '\r');
  if (!after_field) return testing::AssertionFailure() << "mid-field " << stop;
  if (last == '\r' && (stop == log.size() || log[stop] == '\n'))
    return testing::AssertionFailure() << "left the LF of a CR, or its end";
  return testing::AssertionSuccess();
}

// Where the field reader goes from `from` when it passes fields over.
size_t SkipFrom(const FieldIndex& index, const std::string& log, size_t from) {
  if (log[from] == '\n') return from;
  size_t end = index.LastEnd(from, index.NextNotable(from, log.size()));
  if (end == SIZE_MAX) return from;
  size_t next = end + 1;
  if (log[end] == '\r' && log[next] == '\n') ++next;
  return next;
}

TEST(FieldIndexTest, PassingOverStopsFairly) {
  std::mt19937 random(7);
  FieldIndex index;
  for (int round = 0; round < 3000; ++round) {
    std::string log = RandomLog(random, random() % 300);
    index.Build(log.data(), log.size(), kMarkers);
    for (size_t from = 0; from < log.size(); from += 1 + random() % 13)
      ASSERT_TRUE(FairStop(log, from, SkipFrom(index, log, from)))
          << testing::PrintToString(log) << " from " << from;
  }
}

TEST(FieldIndexTest, APlainFieldEndsWhereTheRulesEndIt) {
  FieldIndex index;
  struct Case {
    std::string log;
    size_t from, end;  // SIZE_MAX: for the full rules
  } cases[] = {
      {"abc,def", 0, 3},
      {"abc,def", 4, SIZE_MAX},  // no end in the buffer
      {"ab\"c,d", 0, SIZE_MAX},  // a quote
      {"ab\nc,d", 0, SIZE_MAX},  // a lone LF
      {"ab\r\nc,d", 0, 2},       // a CR, its LF after it
      {"ab\r\nc,d", 4, 5},
      {"abc\r", 0, SIZE_MAX},                        // a CR as the last byte
      {"\nabc,", 0, SIZE_MAX},                       // an LF at the first byte
      {std::string(32100, 'x') + ",", 0, SIZE_MAX},  // too long to trust
      {std::string(31900, 'x') + ",", 0, 31900},
  };
  for (const Case& c : cases) {
    index.Build(c.log.data(), c.log.size(), kMarkers);
    EXPECT_EQ(index.PlainEnd(c.from), c.end) << testing::PrintToString(c.log);
  }
  std::string log = "x Uploaded A at 1, CALLER # 2,This callers log was ended";
  index.Build(log.data(), log.size(), kMarkers);
  EXPECT_EQ(index.MarkersIn(0, 17), 2u);
  EXPECT_EQ(index.MarkersIn(0, 29), 3u);
  EXPECT_EQ(index.MarkersIn(18, log.size()), 5u);
  EXPECT_EQ(index.MarkersIn(3, 17), 0u);
  EXPECT_EQ(index.MarkersIn(2, 3), 2u);  // where "Uploaded" begins, alone
}

using Kernel = IndexWordsFn;

// Every vector kernel this processor can run.
std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels;
  for (IndexKernel kernel : IndexKernelsHere())
    if (Kernel fill = WordsOf(kernel)) kernels.push_back(fill);
  return kernels;
}

// The maps' words as the byte rules give them.
struct Words {
  std::vector<uint64_t> all;
  IndexMaps maps;
  explicit Words(size_t words) : all(3 * words) {
    uint64_t* at = all.data();
    maps = {at, at + words, at + 2 * words};
  }
};

void ByteRules(const std::string& log, size_t w, uint64_t (&want)[3]) {
  std::fill(std::begin(want), std::end(want), 0);
  for (size_t i = w * 64; i < w * 64 + 64 && i < log.size(); ++i) {
    uint64_t bit = uint64_t{1} << (i & 63);
    char c = log[i];
    if (c == ',' || c == '\r') want[0] |= bit;
    if (c == '"' || c == '\0' || c == 0x1A ||
        (c == '\n' && (i == 0 || log[i - 1] != '\r')))
      want[1] |= bit;
    // A candidate: a marker's first two bytes.
    for (size_t m = 0; m < 3; ++m)
      if (std::string_view(log).substr(i).starts_with(kMarkers[m].substr(0, 2)))
        want[2] |= bit;
  }
}

TEST(FieldIndexTest, EachWidthGivesWhatTheBytesGive) {
  const std::vector<Kernel> kernels = Kernels();
  if (kernels.empty()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string log = RandomLog(random, random() % 300);
    size_t words = log.size() / 64 + 1;
    for (Kernel kernel : kernels) {
      Words got(words);
      size_t filled =
          kernel(log.data(), log.size(), Markers(kMarkers), got.maps);
      ASSERT_LE(filled * 64, log.size());
      const uint64_t* maps[3] = {got.maps.ends, got.maps.notes, got.maps.marks};
      for (size_t w = 0; w < filled; ++w) {
        uint64_t want[3];
        ByteRules(log, w, want);
        for (size_t k = 0; k < 3; ++k)
          ASSERT_EQ(maps[k][w], want[k])
              << testing::PrintToString(log) << " word " << w << " map " << k;
      }
    }
  }
}

TEST(FieldIndexTest, NeverReadsPastTheEnd) {
  // The bytes end right before a page that may not be read, so a read past
  // them faults. Plain fields that end the bytes with a CR, and random
  // logs; every count of markers.
  long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  char* end = static_cast<char*>(pages) + page;
  const std::vector<Kernel> kernels = Kernels();
  std::mt19937 random(11);
  Words words(page / 64 + 1);
  FieldIndex index;
  for (int round = 0; round < 2000; ++round) {
    std::string log;
    if (round % 2) {
      log = RandomLog(random, random() % 200);
    } else {
      log.resize(32 * (1 + random() % 8) - 1, 'x');
      for (size_t i = random() % 7; i < log.size(); i += 1 + random() % 9)
        log[i] = ',';
    }
    log += '\r';
    char* at = end - log.size();
    std::copy(log.begin(), log.end(), at);
    for (size_t count = 0; count <= 3; ++count) {
      Markers markers(kMarkers, count);
      for (Kernel kernel : kernels) kernel(at, log.size(), markers, words.maps);
      index.Build(at, log.size(), markers);
    }
  }
  munmap(pages, 2 * page);
}

// Every Build takes the kernel chosen, the plain path among them, and each
// gives the index the plain path gives: every query at every byte.
TEST(FieldIndexTest, EveryKernelHereBuildsThePlainPathsIndex) {
  const std::vector<IndexKernel> kernels = IndexKernelsHere();
  ASSERT_EQ(kernels.front(), IndexKernel::kPlain);
  const IndexKernel widest = kernels.back();
  struct WidestAfter {
    ~WidestAfter() { UseIndexKernel(NameOf(IndexKernelsHere().back())); }
  } restore;
  EXPECT_EQ(ChosenIndexKernel(), widest);
  EXPECT_FALSE(UseIndexKernel("bogus"));
  EXPECT_FALSE(UseIndexKernel(""));
  EXPECT_EQ(ChosenIndexKernel(), widest);
  // Each query's answers at every position, as text.
  auto answers = [](const FieldIndex& index) {
    std::string all;
    size_t n = index.size();
    for (size_t i = 0; i <= n; ++i) {
      all += std::to_string(index.NextNotable(i, n)) + " " +
             std::to_string(index.PlainEnd(i)) + " " +
             std::to_string(index.LastEnd(0, i)) + " " +
             std::to_string(index.MarkersIn(i, std::min(n, i + 70))) + "\n";
    }
    return all;
  };
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    std::string log = RandomLog(random, random() % 200);
    Markers markers(kMarkers, round % 4);
    ASSERT_TRUE(UseIndexKernel("plain"));
    FieldIndex index;
    index.Build(log.data(), log.size(), markers);
    const std::string want = answers(index);
    for (IndexKernel kernel : kernels) {
      ASSERT_TRUE(UseIndexKernel(NameOf(kernel)));
      ASSERT_EQ(ChosenIndexKernel(), kernel);
      index.Build(log.data(), log.size(), markers);
      ASSERT_EQ(answers(index), want)
          << NameOf(kernel) << " " << testing::PrintToString(log);
    }
  }
}

}  // namespace
}  // namespace quillbox
