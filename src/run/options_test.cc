/*
 * Checks how ParseOptions splits a command line into options, the words left over and an error
 * text, using word lists alone. Lines that must be accepted and lines that must be refused are
 * kept in separate tables, because the accepting test expects an empty error from each of its
 * rows. Error texts are compared whole, so a change of wording in the parser has to be made here
 * too.
 */
#include "run/options.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

using Words = std::vector<std::string>;

// The word that ends the options stays in the rest, as the lone "-" does, but "--" is dropped.
TEST(OptionsTest, TakenFromTheFrontUpToTheFirstOtherWord) {
  struct Case {
    Words args;
    bool quiet, help, version;
    Words rest;
  } cases[] = {
      {{}, false, false, false, {}},
      {{"/I", "a", "/O", "b"}, false, false, false, {"/I", "a", "/O", "b"}},
      {{"--quiet", "/I", "a", "/O", "b"},
       true,
       false,
       false,
       {"/I", "a", "/O", "b"}},
      {{"-q", "/i", "a", "/o", "b"},
       true,
       false,
       false,
       {"/i", "a", "/o", "b"}},
      // After the first other word, nothing is an option: a name may be
      // "--quiet" or "-q".
      {{"/I", "--quiet", "/O", "-q"},
       false,
       false,
       false,
       {"/I", "--quiet", "/O", "-q"}},
      {{"--", "--quiet", "/O", "b"},
       false,
       false,
       false,
       {"--quiet", "/O", "b"}},
      {{"--help"}, false, true, false, {}},
      {{"-q", "--version"}, true, false, true, {}},
      {{"-", "/I"}, false, false, false, {"-", "/I"}},
  };
  for (const Case& c : cases) {
    ParsedOptions parsed = ParseOptions(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(parsed.error, "") << shown;
    EXPECT_EQ(parsed.options.quiet, c.quiet) << shown;
    EXPECT_EQ(parsed.options.help, c.help) << shown;
    EXPECT_EQ(parsed.options.version, c.version) << shown;
    EXPECT_EQ(parsed.rest, c.rest) << shown;
  }
}

TEST(OptionsTest, ADateWindowTakesItsValueEitherWay) {
  ParsedOptions joined =
      ParseOptions({"--since=2026-12-01", "--until", "3 days ago", "/I", "a"});
  EXPECT_EQ(joined.error, "");
  EXPECT_EQ(joined.options.since, "2026-12-01");
  EXPECT_EQ(joined.options.until, "3 days ago");
  // The parentheses keep the macro from taking the comma inside the braces as one between its own
  // arguments.
  EXPECT_EQ(joined.rest, (Words{"/I", "a"}));
  // The value is the next word whatever it is, even a switch.
  EXPECT_EQ(ParseOptions({"--since", "/I"}).options.since, "/I");
  // An equals sign with nothing after it still gives a value, the empty string; an option left
  // unset would not compare equal to "".
  EXPECT_EQ(ParseOptions({"--since="}).options.since, "");
  EXPECT_EQ(ParseOptions({"-q", "--until"}).error,
            "quillbox: option '--until' needs a value; see 'quillbox --help'");
}

// An unknown long option is named without its value, "--listings" for "--listings=csv", while a
// word with one dash is repeated whole. "-qx" is refused because short options are not combined.
TEST(OptionsTest, UnknownOrMalformedOptionsAreNamed) {
  struct Case {
    Words args;
    std::string error;
  } cases[] = {
      {{"--quite", "/I", "a"},
       "quillbox: unknown option '--quite'; see 'quillbox --help'"},
      {{"--quiet=yes"},
       "quillbox: option '--quiet' takes no value; see 'quillbox --help'"},
      {{"-q", "--listings=csv"},
       "quillbox: unknown option '--listings'; see 'quillbox --help'"},
      {{"---"}, "quillbox: unknown option '---'; see 'quillbox --help'"},
      {{"-x", "/I", "a"},
       "quillbox: unknown option '-x'; see 'quillbox --help'"},
      {{"-qx"}, "quillbox: unknown option '-qx'; see 'quillbox --help'"},
      {{"-quiet"},
       "quillbox: unknown option '-quiet' (did you mean '--quiet'?); see "
       "'quillbox --help'"},
      {{"-since=today"},
       "quillbox: unknown option '-since=today' (did you mean "
       "'--since=today'?); see 'quillbox --help'"},
  };
  // Failures are labelled with the first word, so a row needs at least one.
  for (const Case& c : cases)
    EXPECT_EQ(ParseOptions(c.args).error, c.error) << c.args[0];
  EXPECT_TRUE(IsLongOption("--since=today"));
  EXPECT_TRUE(IsLongOption("--quiet"));
  // Names are compared whole up to the equals sign, so starting with "--since" is not enough.
  EXPECT_FALSE(IsLongOption("--sincere"));
  EXPECT_FALSE(IsLongOption("-q"));
}

}  // namespace
}  // namespace quillbox
