#include "run/plan.h"

#include <sys/stat.h>

#include <utility>
#include <variant>

#include "base/dates.h"
#include "base/errors.h"
#include "host/clock.h"
#include "host/cpus.h"
#include "host/files.h"
#include "run/follow.h"

namespace quillbox {

namespace {

// A command line that cannot be used: what standard error is told.
// A window of days, days from 1970-01-01.
struct Window {
  std::optional<int64_t> since, until;
};

// The window of days the options ask for, or the refusal of a day that
// cannot be read.
std::variant<Window, Refusal> WindowOf(const Options& options) {
  Window window;
  if (!options.since && !options.until) return window;
  struct Bound {
    const char* name;
    const std::optional<std::string>& text;
    std::optional<int64_t>& day;
  } bounds[] = {{"--since", options.since, window.since},
                {"--until", options.until, window.until}};
  int64_t today = Today();
  for (Bound& bound : bounds) {
    if (!bound.text) continue;
    bound.day = TypedDay(*bound.text, today);
    if (!bound.day)
      return Refusal{std::string("quillbox: ") + bound.name + ": '" +
                     *bound.text +
                     "' is not a day: YYYY-MM-DD, today, yesterday or N days "
                     "ago"};
  }
  if (window.since && window.until && *window.since > *window.until)
    return Refusal{"quillbox: --since " + IsoDate(*window.since) +
                   " comes after --until " + IsoDate(*window.until)};
  return window;
}

// The form --listing asks for (none for the text report), or the refusal
// of one that is none of them.
// The form named `name` for `option` (none for the text report), or the
// refusal of a name that is none of them.
std::variant<std::optional<ListingForm>, Refusal> FormNamed(
    std::string_view option, const std::string& name) {
  if (name == "text") return std::optional<ListingForm>();
  if (std::optional<ListingForm> form = ListingFormNamed(name)) return form;
  return Refusal{"quillbox: " + std::string(option) + ": '" +
                 ShownSetting(name) + "' is none of text, " +
                 ListingFormNames()};
}

std::variant<std::optional<ListingForm>, Refusal> ListingOf(
    const Options& options) {
  if (!options.listing) return std::optional<ListingForm>();
  return FormNamed("--listing", *options.listing);
}

// The most outputs a run writes beside its report.
constexpr size_t kMostWrites = kEmergencyTempFiles - 1;

// The outputs --write asks for, or the refusal of one that is not
// FORM:FILE.
std::variant<std::vector<Output>, Refusal> WritesOf(const Options& options) {
  std::vector<Output> writes;
  if (options.writes.size() > kMostWrites)
    return Refusal{"quillbox: --write: at most " + std::to_string(kMostWrites) +
                   " outputs beside /O"};
  for (const std::string& write : options.writes) {
    size_t colon = write.find(':');
    if (colon == std::string::npos || colon + 1 == write.size())
      return Refusal{"quillbox: --write: '" + ShownSetting(write) +
                     "' is not FORM:FILE (--write=html:uploads.html)"};
    std::variant<std::optional<ListingForm>, Refusal> form =
        FormNamed("--write", write.substr(0, colon));
    if (const Refusal* refusal = std::get_if<Refusal>(&form)) return *refusal;
    writes.push_back(
        {std::get<std::optional<ListingForm>>(form), write.substr(colon + 1)});
  }
  return writes;
}

// The refusal of a log or report name that ends in one of the program's
// long options, typed after the switches where it is a part of the name
// (empty when none does).
std::string OptionInNames(const RunState& state) {
  std::vector<std::pair<const char*, const std::string*>> names;
  for (const std::string& name : state.settings.log_names)
    names.push_back({"log", &name});
  names.push_back({"report", &state.settings.report_name});
  for (const auto& [what, name] : names) {
    for (size_t at = name->find(" --"); at != std::string::npos;
         at = name->find(" --", at + 1)) {
      std::string word = name->substr(at + 1, name->find(' ', at + 1) - at - 1);
      if (!IsLongOption(word)) continue;
      return std::string("quillbox: the ") + what + " name '" + *name +
             "' holds the option '" + word +
             "': options come before /I (quillbox " + word +
             " /I LOG /O REPORT)";
    }
  }
  return "";
}

// Why --follow cannot follow the last log and write the outputs again
// (empty when it can): each output must be a file it can replace, and the
// last log a plain file, a FIFO or standard input.
std::string FollowRefusal(const RunState& state, const Choices& choices) {
  if (!choices.follow_ms) return "";
  std::vector<std::string> outputs = {state.settings.report_name};
  for (const Output& output : choices.writes) outputs.push_back(output.name);
  for (const std::string& name : outputs) {
    struct stat st;
    if (ReportReachesStandardOutput(name) ||
        (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
      return "quillbox: --follow writes its outputs again and again: each "
             "needs a file of its own, and '" +
             ShownSetting(name) + "' is none";
  }
  const std::string& last = state.settings.log_names.back();
  // Standard input and a FIFO are not looked at (their bytes are the
  // reading's), nor a log that cannot be read (the opening tells).
  std::optional<std::string> head;
  try {
    if (last != "-") head = ReadSmallFile(last, kSniffBytes);
  } catch (const RunError&) {
  }
  std::optional<LogFormat> format =
      head && !head->empty() ? SniffFormat(*head) : std::nullopt;
  if (format && *format != LogFormat::kPlain)
    return "quillbox: --follow needs the last log to be a plain file, a FIFO "
           "or standard input: '" +
           ShownSetting(last) + "' is " + std::string(FormatName(*format));
  return "";
}

// The refusal of --state where no state could be proven or kept: a log
// that cannot be read again (standard input, a FIFO, a device), a state
// file that is no regular file, or one of the logs; empty when none.
std::string StateRefusal(const RunState& state, const Choices& choices) {
  if (!choices.state) return "";
  const std::string& path = *choices.state;
  struct stat kept;
  const bool exists = stat(path.c_str(), &kept) == 0;
  if (path == "-" || ReportReachesStandardOutput(path) ||
      (exists && !S_ISREG(kept.st_mode)))
    return "quillbox: --state: '" + ShownSetting(path) +
           "' is not a file the state can be kept in";
  for (const std::string& name : state.settings.log_names) {
    struct stat st;
    if (name == "-" || (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
      return "quillbox: --state needs logs it can read again, and '" +
             ShownSetting(name) + "' is a stream";
    if (exists && stat(name.c_str(), &st) == 0 && st.st_dev == kept.st_dev &&
        st.st_ino == kept.st_ino)
      return "quillbox: --state: '" + ShownSetting(path) + "' is a log";
  }
  return "";
}

}  // namespace

// The local time the run tells: the system's, or for tests
// QUILLBOX_TEST_NOW (YYYY-MM-DDTHH:MM:SS, at UTC).
std::tm RunLocalTime() {
  if (const char* fixed = std::getenv("QUILLBOX_TEST_NOW")) {
    std::tm now{};
    if (std::sscanf(fixed, "%4d-%2d-%2dT%2d:%2d:%2d", &now.tm_year, &now.tm_mon,
                    &now.tm_mday, &now.tm_hour, &now.tm_min,
                    &now.tm_sec) == 6) {
      now.tm_year -= 1900;
      now.tm_mon -= 1;
      return now;
    }
  }
  return SystemLocalTime();
}

// True when standard output is an output's file or a log, where no byte
// of the screen may go.
bool StandardOutputTaken(const RunState& state, const Choices& choices) {
  if (ReportReachesStandardOutput(state.settings.report_name)) return true;
  for (const Output& output : choices.writes)
    if (ReportReachesStandardOutput(output.name)) return true;
  for (const std::string& name : state.settings.log_names)
    if (LogIsStandardOutput(name)) return true;
  return false;
}

// Today, in local time; for tests, QUILLBOX_TEST_TODAY_FILE (a file that
// holds the day, read each time: a day that changes), else
// QUILLBOX_TEST_TODAY (YYYY-MM-DD).
int64_t Today() {
  if (const char* file = std::getenv("QUILLBOX_TEST_TODAY_FILE")) {
    std::optional<std::string> text;
    try {
      text = ReadSmallFile(file, 10);
    } catch (const RunError&) {
    }
    if (text && text->size() == 10)
      if (std::optional<int64_t> day = TypedDay(*text, 0)) return *day;
  }
  if (const char* fixed = std::getenv("QUILLBOX_TEST_TODAY"))
    if (std::optional<int64_t> day = TypedDay(fixed, 0)) return *day;
  std::tm now = RunLocalTime();
  return DayOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday).value_or(0);
}

// Whether the window typed moves with the date ("today", "2 days ago").
bool WindowMoves(const Choices& choices) {
  for (const std::optional<std::string>& text : {choices.since, choices.until})
    if (text && TypedDay(*text, 0) != TypedDay(*text, 1)) return true;
  return false;
}

void MoveWindow(const Choices& choices, int64_t today, RunSettings& settings) {
  for (auto [text, day] : {std::pair{&choices.since, &settings.since_day},
                           std::pair{&choices.until, &settings.until_day}})
    if (*text) *day = TypedDay(**text, today);
}

Plan PlanRun(const ParsedOptions& parsed, unsigned threads) {
  const Options& options = parsed.options;
  if (!parsed.error.empty()) return Refusal{parsed.error};
  RunPlan plan;
  plan.choices.threads = threads;
  plan.choices.rotated = options.rotated;
  plan.choices.state = options.state;
  // The names are cut as a run's state holds them; the plan keeps its
  // settings.
  RunState state;
  std::variant<Window, Refusal> window = WindowOf(options);
  if (Refusal* refusal = std::get_if<Refusal>(&window))
    return std::move(*refusal);
  state.settings.since_day = std::get<Window>(window).since;
  state.settings.until_day = std::get<Window>(window).until;
  plan.choices.since = options.since;
  plan.choices.until = options.until;
  std::variant<std::optional<ListingForm>, Refusal> listing =
      ListingOf(options);
  if (Refusal* refusal = std::get_if<Refusal>(&listing))
    return std::move(*refusal);
  plan.choices.listing = std::get<std::optional<ListingForm>>(listing);
  std::variant<std::vector<Output>, Refusal> writes = WritesOf(options);
  if (Refusal* refusal = std::get_if<Refusal>(&writes))
    return std::move(*refusal);
  plan.choices.writes = std::get<std::vector<Output>>(writes);
  plan.choices.title = options.title.value_or("");
  if (options.interval && !options.follow)
    return Refusal{"quillbox: --interval is how often --follow looks"};
  if (options.follow) {
    plan.choices.follow_ms = options.interval
                                 ? FollowIntervalMs(*options.interval)
                                 : std::optional<int>(1000);
    if (!plan.choices.follow_ms)
      return Refusal{"quillbox: --interval: '" +
                     ShownSetting(*options.interval) +
                     "' is not 0.2 to 60 seconds"};
  }
  Names names;
  try {
    state.settings.command_tail = CommandTail(parsed.rest);
    names = GetFileNames(state);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Whatever cutting the names threw, the run's own handlers take it.
    return NamesFailed{std::current_exception()};
  }
  switch (names) {
    case Names::kUsage:
      return Refusal{
          "quillbox: the command line names no log and report (/I LOG /O "
          "REPORT, or /M); see 'quillbox --help'"};
    case Names::kManual:
      if (options.quiet)
        return Refusal{
            "quillbox: --quiet asks for no screen, and /M for names typed at "
            "prompts on it; give /I LOG /O REPORT"};
      plan.names_typed = true;
      break;
    case Names::kCut:
      if (std::string option = OptionInNames(state); !option.empty())
        return Refusal{option};
      if (std::string refusal = RefusalOfNames(state, plan.choices);
          !refusal.empty())
        return Refusal{refusal};
      break;
  }
  plan.settings = std::move(state.settings);
  return plan;
}

std::string RefusalOfNames(const RunState& state, const Choices& choices) {
  std::string refusal = FollowRefusal(state, choices);
  if (refusal.empty()) refusal = StateRefusal(state, choices);
  return refusal;
}

}  // namespace quillbox
