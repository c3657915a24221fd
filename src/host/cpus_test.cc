/*
 * Tables of inputs pin down how a thread count is chosen from an optional text value and a
 * processor count, what warning a refused value brings, and which strings parse as a count.
 */
#include "host/cpus.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(ChooseThreadsTest, TakesOnlyWholeNumbersInRange) {
  // Unset or empty text falls back on the processor count without a warning: 15 gives 8, 3 stays
  // 3, 0 gives 1. A valid value may exceed the processors. The last row is 2^64 + 1, which would
  // wrap to an acceptable 1 if overflow went unnoticed.
  struct Case {
    const char* value;
    unsigned cpus;
    unsigned threads;
    bool warns;
  } cases[] = {
      {nullptr, 15, 8, false},
      {"", 3, 3, false},
      {nullptr, 0, 1, false},
      {"1", 15, 1, false},
      {"256", 2, 256, false},
      {"0", 4, 4, true},
      {"257", 4, 4, true},
      {"abc", 2, 2, true},
      {" 4", 8, 8, true},
      {"+4", 8, 8, true},
      {"4 ", 8, 8, true},
      {"-1", 8, 8, true},
      {"18446744073709551617", 8, 8, true},
  };
  for (const Case& c : cases) {
    ThreadChoice choice = ChooseThreads(c.value, c.cpus);
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(choice.threads, c.threads) << shown;
    EXPECT_EQ(!choice.warning.empty(), c.warns) << shown;
    if (c.warns) {
      // Rows that warn need a non-null value, since it is appended to a string here.
      EXPECT_NE(choice.warning.find(std::string("\"") + c.value + "\""),
                std::string::npos);
      EXPECT_TRUE(choice.warning.ends_with(
          "using " + std::to_string(c.threads) + " threads"))
          << choice.warning;
    }
  }
}

TEST(ChooseThreadsTest, ARefusedValueIsShownWithItsControlBytesEscaped) {
  struct Case {
    const char* value;
    const char* shown;
  } cases[] = {
      {"4\n", "4\\n"},
      {"\x1b[2J8", "\\x1b[2J8"},
      {"a\"b\\c\td\r\x7f", "a\\\"b\\\\c\\td\\r\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
  };
  for (const Case& c : cases) {
    ThreadChoice choice = ChooseThreads(c.value, 2);
    EXPECT_EQ(choice.warning,
              std::string("quillbox: warning: QUILLBOX_THREADS=\"") + c.shown +
                  "\" is not a number from 1 to 256; using 2 "
                  "threads")
        << c.shown;
  }
}

TEST(ParseCountTest, DigitsOnly) {
  EXPECT_EQ(ParseCount("0"), 0u);
  EXPECT_EQ(ParseCount("1048576"), 1048576u);
  // Above the signed 64-bit maximum but within the unsigned one; twenty nines, below, overflow
  // both.
  EXPECT_EQ(ParseCount("9999999999999999999"), 9999999999999999999ull);
  for (const char* bad :
       {"", " 1", "1 ", "+1", "-1", "1e3", "0x10", "99999999999999999999"})
    EXPECT_FALSE(ParseCount(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quillbox
