#include "host/rotated_logs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <tuple>

#include "base/dates.h"
#include "base/errors.h"

namespace quillbox {
namespace {

// The compressions a rotated log is read in, and those it never is.
constexpr std::string_view kReadForms[] = {".gz", ".xz", ".bz2"};
constexpr std::string_view kUnreadForms[] = {
    ".zst", ".lz4", ".lz", ".lzma", ".lzo", ".Z", ".zip", ".7z", ".br"};

// `name` without the suffix of `forms` it ends with; nothing when it ends
// with none of them.
template <size_t N>
std::optional<std::string_view> Without(std::string_view name,
                                        const std::string_view (&forms)[N]) {
  for (std::string_view suffix : forms)
    if (name.ends_with(suffix))
      return name.substr(0, name.size() - suffix.size());
  return std::nullopt;
}

bool IsSeparator(char c) { return c == '-' || c == '_' || c == '.'; }

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

uint64_t NumberOf(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value;
}

// Where a rotated log stands among its siblings: dated ones first, by the
// time their name gives, then by number; then numbered ones, the highest
// number first.
struct RotationOrder {
  bool numbered;
  int64_t seconds;  // dated: the time the name gives
  uint64_t number;  // numbered: N; dated: a number after the time, or 0
  bool operator<(const RotationOrder& other) const {
    if (numbered != other.numbered) return !numbered;
    if (numbered) return number > other.number;
    return std::tie(seconds, number) < std::tie(other.seconds, other.number);
  }
};

// The local time that the digits YYYYMM[DD[HH[MM[SS]]]] give, as seconds
// from 1970-01-01 on the local calendar; nothing when they are no time.
std::optional<int64_t> SecondsOfDigits(std::string_view digits) {
  size_t n = digits.size();
  if (n != 6 && n != 8 && n != 10 && n != 12 && n != 14) return std::nullopt;
  auto part = [&](size_t at, size_t size, int otherwise) {
    return at < n ? static_cast<int>(NumberOf(digits.substr(at, size)))
                  : otherwise;
  };
  int year = part(0, 4, 0), month = part(4, 2, 1), day = part(6, 2, 1);
  int hour = part(8, 2, 0), minute = part(10, 2, 0), second = part(12, 2, 0);
  if (year < 1970 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::optional<int64_t> days = DayOf(year, month, day);
  if (!days) return std::nullopt;
  return *days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

// The time that digit groups of a dateformat give: the date and time
// fields in order (joined or apart), and seconds since the epoch (%s) as
// a last group of 9 to 11 digits, alone or after a date.
std::optional<int64_t> SecondsOfGroups(
    const std::vector<std::string_view>& groups) {
  std::string joined;
  for (std::string_view group : groups) joined += group;
  if (std::optional<int64_t> seconds = SecondsOfDigits(joined)) return seconds;
  std::string_view last = groups.back();
  if (last.size() < 9 || last.size() > 11) return std::nullopt;
  joined.resize(joined.size() - last.size());
  if (!joined.empty() && !SecondsOfDigits(joined)) return std::nullopt;
  return static_cast<int64_t>(NumberOf(last));
}

// The place of `rest`, what follows the log's name (without a compression
// suffix): ".N", or a separator and a dateformat's digits, perhaps with a
// number after them.
std::optional<RotationOrder> OrderOfRest(std::string_view rest) {
  if (rest.size() < 2 || !IsSeparator(rest[0])) return std::nullopt;
  std::vector<std::string_view> groups;
  size_t from = 1;
  for (size_t at = 1; at <= rest.size(); ++at) {
    if (at < rest.size() && !IsSeparator(rest[at])) continue;
    std::string_view group = rest.substr(from, at - from);
    if (!AllDigits(group) || group.size() > 18) return std::nullopt;
    groups.push_back(group);
    from = at + 1;
  }
  // A rotation count: at most seven digits, never a date.
  if (rest[0] == '.' && groups.size() == 1 && groups[0].size() <= 7)
    return RotationOrder{true, 0, NumberOf(groups[0])};
  if (std::optional<int64_t> seconds = SecondsOfGroups(groups))
    return RotationOrder{false, *seconds, 0};
  // A time, then a number (two rotations in one period).
  if (groups.size() >= 2 && groups.back().size() <= 7) {
    std::vector<std::string_view> time(groups.begin(), groups.end() - 1);
    if (std::optional<int64_t> seconds = SecondsOfGroups(time))
      return RotationOrder{false, *seconds, NumberOf(groups.back())};
  }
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

RotatedNames RotatedNamesOf(std::string_view base,
                            const std::vector<std::string>& names) {
  std::vector<std::pair<RotationOrder, std::string>> found;
  RotatedNames result;
  for (const std::string& name : names) {
    std::string_view view = name;
    if (!view.starts_with(base) || view.size() <= base.size() ||
        !IsSeparator(view[base.size()]))
      continue;
    std::string_view rest = view.substr(base.size());
    if (std::optional<RotationOrder> place =
            OrderOfRest(Without(rest, kReadForms).value_or(rest))) {
      found.emplace_back(*place, name);
    } else if (rest.starts_with("-") && rest.ends_with(".backup") &&
               AllDigits(rest.substr(1, rest.size() - 8))) {
      result.left_out.push_back({name, LeftOutWhy::kRotationBackup});
    } else if (std::optional<std::string_view> unread =
                   Without(rest, kUnreadForms);
               unread && OrderOfRest(*unread)) {
      result.left_out.push_back({name, LeftOutWhy::kUnreadForm});
    } else {
      result.left_out.push_back({name, LeftOutWhy::kNotRotatedName});
    }
  }
  // Of one place twice (callers.log.2 and callers.log.2.gz, a compression
  // cut short), the names in order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first < b.first) return true;
    if (b.first < a.first) return false;
    return a.second < b.second;
  });
  for (auto& entry : found)
    result.oldest_first.push_back(std::move(entry.second));
  std::sort(result.left_out.begin(), result.left_out.end(),
            [](const LeftOutSibling& a, const LeftOutSibling& b) {
              return a.name < b.name;
            });
  return result;
}

std::string_view LeftOutText(LeftOutWhy why) {
  switch (why) {
    case LeftOutWhy::kNotRotatedName:
      return "not a name logrotate gives a rotated log";
    case LeftOutWhy::kUnreadForm:
      return "compressed in a form quillbox does not read";
    case LeftOutWhy::kNotRegularFile:
      return "not a regular file";
    case LeftOutWhy::kLinkLeadsNowhere:
      return "a link that leads to no file";
    case LeftOutWhy::kRotationBackup:
      return "logrotate's backup of lines written during a rotation";
  }
  return "";
}

FoundRotated FindRotatedLogs(const std::string& path) {
  if (path == "-" || path.empty() || path.back() == '/') return {};
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  std::string prefix =
      slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) Fail(errno, FileOp::kOpenLog, directory);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) Fail(errno, FileOp::kRead, directory);
      break;
    }
    names.push_back(entry->d_name);
  }
  RotatedNames rotated = RotatedNamesOf(BaseName(path), names);
  FoundRotated found;
  for (LeftOutSibling& sibling : rotated.left_out)
    found.left_out.push_back({prefix + sibling.name, sibling.why});
  for (const std::string& name : rotated.oldest_first) {
    struct stat st;
    std::string sibling = prefix + name;
    if (stat(sibling.c_str(), &st) != 0) {
      int err = errno;
      if (err != ENOENT && err != ELOOP) Fail(err, FileOp::kOpenLog, sibling);
      // A link to nothing, or a loop of links, is left out; a name gone
      // since the directory was read is no sibling.
      if (lstat(sibling.c_str(), &st) == 0)
        found.left_out.push_back({sibling, LeftOutWhy::kLinkLeadsNowhere});
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      found.left_out.push_back({sibling, LeftOutWhy::kNotRegularFile});
      continue;
    }
    std::tm local{};
    time_t written = st.st_mtime;
    localtime_r(&written, &local);
    found.logs.push_back(
        {sibling, DayOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
                      .value_or(0)});
  }
  return found;
}

}  // namespace quillbox
