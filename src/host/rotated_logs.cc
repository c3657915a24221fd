/*
 * Picks the rotated siblings of one log out of a directory listing and puts them oldest first.
 * FindRotatedLogs splits the path, collects the entry names and hands them to RotatedNames, which
 * touches no file: PlaceOf gives each name a sort key or rejects it, and the keys are sorted. The
 * names that remain are then looked up in that order, which the result keeps. System errors leave
 * through Fail as a RunError that carries the path concerned.
 */
#include "host/rotated_logs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>

#include "base/dates.h"
#include "base/errors.h"

namespace quillbox {
namespace {

// The rest of a name after a compression suffix is taken off.
std::string_view WithoutCompression(std::string_view name) {
  // At most one suffix comes off: ".2.gz" becomes ".2", but ".2.gz.xz" becomes ".2.gz" and then
  // fails PlaceOf's digit test.
  for (std::string_view suffix : {".gz", ".xz", ".bz2"})
    if (name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  return name;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Where a rotated log stands among its siblings: dated ones first, by
// date; then numbered ones, the highest number first.
struct Place {
  int form;           // 0 dated, 1 numbered
  uint64_t position;  // the date (YYYYMMDD), or the number
  // std::sort needs this to stay a strict ordering. The comparison turns round for numbers, so 10
  // comes before 2, while date 20261219 comes before 20261220.
  bool operator<(const Place& other) const {
    if (form != other.form) return form < other.form;
    return form == 0 ? position < other.position : position > other.position;
  }
};

std::optional<Place> PlaceOf(std::string_view base, std::string_view name) {
  if (!name.starts_with(base) || name.size() <= base.size() + 1)
    return std::nullopt;
  std::string_view rest = WithoutCompression(name.substr(base.size()));
  if (rest.size() < 2) return std::nullopt;  // callers.log.gz, say
  std::string_view digits = rest.substr(1);
  // Eighteen digits stay below 10^18, which fits in uint64_t, so stoull cannot throw for being out
  // of range.
  if (!AllDigits(digits) || digits.size() > 18) return std::nullopt;
  uint64_t value = std::stoull(std::string(digits));
  // 20261219 splits into 2026, 12 and 19. 20261340 gives month 13, which is no date, and with '-'
  // in front it cannot count as a number either, so it is rejected.
  if (rest[0] == '-' && digits.size() == 8 &&
      DayOf(static_cast<int>(value / 10000),
            static_cast<int>(value / 100 % 100), static_cast<int>(value % 100)))
    return Place{0, value};
  if (rest[0] == '.') return Place{1, value};
  return std::nullopt;
}

// Throws the RunError of `err`, met by `op`, concerning `file`.
[[noreturn]] void Fail(int err, FileOp op, const std::string& file) {
  try {
    ThrowFromErrno(err, op);
  } catch (RunError& error) {
    error.set_file(file);
    throw;
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> RotatedNames(std::string_view base,
                                      const std::vector<std::string>& names) {
  std::vector<std::pair<Place, std::string>> found;
  for (const std::string& name : names)
    if (std::optional<Place> place = PlaceOf(base, name))
      found.emplace_back(*place, name);
  // Of one place twice (callers.log.2 and callers.log.2.gz, a compression
  // cut short), the names in order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first < b.first) return true;
    if (b.first < a.first) return false;
    return a.second < b.second;
  });
  std::vector<std::string> ordered;
  for (auto& entry : found) ordered.push_back(std::move(entry.second));
  return ordered;
}

std::vector<RotatedLog> FindRotatedLogs(const std::string& path) {
  if (path == "-" || path.empty() || path.back() == '/') return {};
  size_t slash = path.rfind('/');
  // "logs/callers.log" gives directory "logs" and prefix "logs/"; "callers.log" gives "." and an
  // empty prefix, so siblings are spelled the way the log was.
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  std::string prefix =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) Fail(errno, FileOp::kOpenLog, directory);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and only an error changes errno, so it
    // must be zero before each call to tell the two apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) Fail(errno, FileOp::kRead, directory);
      break;
    }
    names.push_back(entry->d_name);
  }
  std::vector<RotatedLog> logs;
  for (const std::string& name : RotatedNames(BaseName(path), names)) {
    struct stat st;
    std::string sibling = prefix + name;
    // stat follows links, so a link whose target is missing also gives ENOENT and is passed over.
    if (stat(sibling.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      Fail(errno, FileOp::kOpenLog, sibling);
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::tm local{};
    time_t written = st.st_mtime;
    localtime_r(&written, &local);
    logs.push_back(
        {sibling, DayOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
                      .value_or(0)});
  }
  return logs;
}

}  // namespace quillbox
