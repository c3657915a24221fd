// The GNU-style options given before the board's switches: `--name`,
// `--name=value` or `--name value`, and `-q`. They end at the first word
// that is not one (a switch such as /I, a name) or at `--`; the words
// after them are the command line the switches are cut from, exactly as
// with no option at all.
#ifndef QUILLBOX_RUN_OPTIONS_H_
#define QUILLBOX_RUN_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

struct Options {
  bool quiet = false;    // --quiet, -q: no screen, nothing on stdout
  bool help = false;     // --help
  bool version = false;  // --version
  bool rotated = false;  // --rotated: each log's rotated logs before it
  bool verbose = false;  // --verbose: which logs are read, on stderr
  bool follow = false;   // --follow: the last log followed until stopped
  std::optional<std::string> since, until;  // --since=DATE, --until=DATE
  std::optional<std::string> listing;       // --listing=text|csv|json|html|ansi
  std::vector<std::string> writes;          // each --write=FORM:FILE
  std::optional<std::string> title;         // --title=TEXT
  std::optional<std::string> interval;      // --interval=SECONDS
  std::optional<std::string> state;  // --state=FILE: what the next run needs
};

/// The long options, as typed without a value ("--quiet", "--since").
std::vector<std::string_view> LongOptionNames();

/// What the front of the arguments gives.
struct ParsedOptions {
  Options options;
  std::vector<std::string> rest;  // the words after the options
  std::string error;  // for standard error, no newline; empty when none
};

/// Whether `word` is one of the long options, with or without its value
/// ("--since=today", "--quiet").
bool IsLongOption(std::string_view word);

/// Pure: takes the options from the front of `args`. An unknown option, or
/// one given a value it does not take, is an error naming it.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_OPTIONS_H_
