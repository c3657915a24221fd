/*
 * Checks the option parser on word lists built in memory, so no run, log or screen is needed. Each
 * case goes through ParseOptions, which stops at the first word that is no option or at an error;
 * the tests then compare the fields set, the words left over and the exact error text. A further
 * test holds the help text against the parser's own tables of names, so the two cannot drift apart
 * unnoticed.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include "run/help.h"

namespace quillbox {
namespace {

using Words = std::vector<std::string>;

// The two dash-only words part ways here: "--" ends the options and is dropped from the rest,
// while a lone "-" is too short for the short-option branch, does not start with "--", and so
// stays as the first of the rest.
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
  // "--until" has no '=', so the parser steps over the next word to take it as the value; the rest
  // therefore begins at "/I", not at "3 days ago".
  ParsedOptions joined =
      ParseOptions({"--since=2026-12-01", "--until", "3 days ago", "/I", "a"});
  EXPECT_EQ(joined.error, "");
  EXPECT_EQ(joined.options.since, "2026-12-01");
  EXPECT_EQ(joined.options.until, "3 days ago");
  EXPECT_EQ(joined.rest, (Words{"/I", "a"}));
  // The value is the next word whatever it is, even a switch.
  EXPECT_EQ(ParseOptions({"--since", "/I"}).options.since, "/I");
  // An '=' with nothing after it still counts as a value: the field holds an empty string, which
  // differs from an option never given.
  EXPECT_EQ(ParseOptions({"--since="}).options.since, "");
  EXPECT_EQ(ParseOptions({"-q", "--until"}).error,
            "quillbox: option '--until' needs a value; see 'quillbox --help'");
}

// An error returns at once, before the rest is filled. The hint looks up only the part before '='
// with one more dash ("-since=today" is looked up as "--since") but shows the whole word.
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
  for (const Case& c : cases)
    EXPECT_EQ(ParseOptions(c.args).error, c.error) << c.args[0];
  EXPECT_TRUE(IsLongOption("--since=today"));
  EXPECT_TRUE(IsLongOption("--quiet"));
  // Names are compared whole, so sharing the start of "--since" is not enough; "-q" is in none of
  // the tables, as ParseOptions matches it by itself.
  EXPECT_FALSE(IsLongOption("--sincere"));
  EXPECT_FALSE(IsLongOption("-q"));
}

}  // namespace
}  // namespace quillbox

namespace quillbox {
namespace {

TEST(OptionsTest, HelpNamesEveryOptionOnLinesOfEightyColumns) {
  const std::string help(kHelpText);
  for (std::string_view name : LongOptionNames()) {
    // As a word of its own: after a blank, before '=', ',', a blank or the
    // line's end.
    bool named = false;
    // A hit inside a longer word does not count, so the search goes on one character further until
    // a free-standing one is found.
    for (size_t at = help.find(name); at != std::string::npos && !named;
         at = help.find(name, at + 1)) {
      char after = help[at + name.size()];
      named = help[at - 1] == ' ' &&
              (after == '=' || after == ',' || after == ' ' || after == '\n');
    }
    EXPECT_TRUE(named) << name << " is not in --help";
  }
  size_t from = 0;
  // The newline is not counted in end - from, so 79 characters is the longest line that passes.
  for (size_t end = help.find('\n'); end != std::string::npos;
       from = end + 1, end = help.find('\n', from))
    EXPECT_LE(end - from, 79u) << help.substr(from, end - from);
}

// Only an option from the repeated table gathers its values in order; one from the single-value
// table keeps just the last given.
TEST(OptionsTest, AnOptionGivenAgainAddsToItsList) {
  ParsedOptions parsed = ParseOptions(
      {"--write=csv:a.csv", "--write", "html:b.html", "--title=My BBS", "/I"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.writes,
            (std::vector<std::string>{"csv:a.csv", "html:b.html"}));
  EXPECT_EQ(parsed.options.title, "My BBS");
  EXPECT_EQ(parsed.rest, (std::vector<std::string>{"/I"}));
  EXPECT_NE(ParseOptions({"--write"}).error.find("needs a value"),
            std::string::npos);
}

}  // namespace
}  // namespace quillbox
