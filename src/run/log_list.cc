#include "run/log_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "base/dates.h"
#include "base/errors.h"
#include "host/cpus.h"
#include "host/files.h"
#include "host/rotated_logs.h"
#include "log/field_reader.h"
#include "log/line_rules.h"

namespace quillbox {

std::optional<std::string> FirstValueOf(const std::string& name) {
  struct stat st;
  if (name == "-" || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  try {
    LogFile log(name);
    FieldReader reader(log);
    std::string value;
    reader.ReadLogField(value);
    return value;
  } catch (const RunError&) {
    return std::nullopt;  // the scan meets it again, and says so
  }
}

namespace {

// A log of the run, and whether it is a rotated one that may be left out.
struct Candidate {
  std::string path;
  std::optional<int64_t> written_day;  // a rotated log's
};

// What is told of a sibling left out on every run, not only with --verbose:
// uploads that are there but not listed. Empty for the rest.
std::string_view LeftOutWarning(LeftOutWhy why) {
  switch (why) {
    case LeftOutWhy::kUnreadForm:
      return "a rotated log compressed in a form that is not read (gzip, xz "
             "and bzip2 are): its uploads are not listed; decompress it, or "
             "have logrotate compress with gzip";
    case LeftOutWhy::kRotationBackup:
      return "logrotate moved here lines the board wrote while it rotated the "
             "log (its create met a log the board had made): they are not "
             "listed; rotate with nocreate to keep them";
    case LeftOutWhy::kNotRegularFile:
      return "a rotated log's name on what is not a regular file (a "
             "directory, a FIFO, a device): it is not read";
    case LeftOutWhy::kLinkLeadsNowhere:
      return "a rotated log's name on a link that leads to no file (dangling, "
             "or a loop of links): it is not read";
    default:
      return "";
  }
}

}  // namespace

void AddRotatedLogs(RunState& state) {
  std::vector<Candidate> all;
  for (const std::string& name : state.settings.log_names) {
    FoundRotated found = FindRotatedLogs(name);
    for (const LeftOutSibling& sibling : found.left_out) {
      state.notes.log_lines.push_back("quillbox: not reading " +
                                      ShownSetting(sibling.name) + ": " +
                                      std::string(LeftOutText(sibling.why)));
      if (std::string_view warning = LeftOutWarning(sibling.why);
          !warning.empty())
        state.notes.warnings.push_back(
            "quillbox: " + ShownSetting(sibling.name) +
            ": warning: " + std::string(warning));
    }
    for (RotatedLog& log : found.logs)
      all.push_back({std::move(log.path), log.written_day});
    // A log not made again since its rotation (logrotate's nocreate, and
    // no call yet): its rotated logs are read.
    struct stat st;
    if (!found.logs.empty() && name != "-" && stat(name.c_str(), &st) != 0 &&
        errno == ENOENT && lstat(name.c_str(), &st) != 0) {
      state.notes.warnings.push_back(
          "quillbox: " + ShownSetting(name) +
          ": warning: no such log (nothing written since its rotation?): "
          "its rotated logs are read");
      continue;
    }
    all.push_back({name, std::nullopt});
  }
  // From the newest back: a rotated log is needed for its own calls, or
  // for the days of the next log read.
  const std::optional<int64_t> since = state.settings.since_day;
  std::vector<bool> read(all.size(), true);
  std::vector<std::string> reasons(all.size());
  const std::string* next_read = nullptr;
  bool next_looked = false;  // at it, for whether it opens with its own date
  bool next_dated = false;
  for (size_t i = all.size(); i-- > 0;) {
    const Candidate& log = all[i];
    bool old = since && log.written_day && *log.written_day + 1 < *since;
    if (old && next_read != nullptr) {
      if (!next_looked) {
        std::optional<std::string> first = FirstValueOf(*next_read);
        next_dated = first && OpensWithItsOwnDate(*first);
        next_looked = true;
      }
      if (next_dated) {
        read[i] = false;
        reasons[i] = "quillbox: not reading " + ShownSetting(log.path) +
                     ": last written " + IsoDate(*log.written_day) +
                     ", more than a day before --since " + IsoDate(*since) +
                     ", and " + ShownSetting(*next_read) +
                     " opens with its own date";
        continue;
      }
      reasons[i] = "quillbox: keeping " + ShownSetting(log.path) +
                   ": last written " + IsoDate(*log.written_day) +
                   ", before --since " + IsoDate(*since) + ", but " +
                   ShownSetting(*next_read) +
                   " opens with no date and takes its days from it";
    }
    next_read = &log.path;
    next_looked = false;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!reasons[i].empty())
      state.notes.log_lines.push_back(std::move(reasons[i]));
    if (read[i]) names.push_back(std::move(all[i].path));
  }
  state.settings.log_names = std::move(names);
  state.settings.log_name = state.settings.log_names.front();
}

}  // namespace quillbox
