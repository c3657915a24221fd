#include "log/line_rules.h"

#include "base/dates.h"
#include "base/text.h"

namespace quillbox {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kExamined[] = {kCallerMarker, kUploadMarker,
                                          kEndedMarker};

// The text after the first `marker` in `text`; empty when it has none.
std::string_view After(std::string_view text, std::string_view marker) {
  size_t at = text.find(marker);
  return at == std::string_view::npos ? std::string_view()
                                      : text.substr(at + marker.size());
}

}  // namespace

const Markers kExaminedMarkers = kExamined;

uint8_t ClassifyField(bool awaiting_caller_line, std::string_view value) {
  if (awaiting_caller_line) return kCallerLine;
  unsigned marks = 0;
  for (size_t k = 0; k < std::size(kExamined); ++k)
    if (Holds(value, kExamined[k])) marks |= 1u << k;
  return KindOfMarkers(false, marks);
}

std::string_view StartStampIn(std::string_view value) {
  TextPosition p = InStr(value, kStartStampMarker);
  return Mid(value, p - 20, 20,
             "an opening line without \". <<<\" after its first 20 characters");
}

std::optional<std::string_view> NodeStampIn(std::string_view value) {
  TextPosition p = InStr(value, kNodeLineMarker);
  if (p < 1) return std::nullopt;
  return Mid(value, p - 21, 20,
             "a node line with \"using Node\" within its first 21 "
             "characters");
}

std::string_view CallerNameIn(std::string_view value) {
  TextPosition p = InStr(value, kCalledMarker);
  return Left(value, p - 1, "a caller line without \"called\"");
}

std::string_view UploadFileNameIn(std::string_view value) {
  TextPosition a = InStr(value, kAtMarker);
  std::string_view head = Left(value, a - 1, "an upload line without \"at\"");
  TextPosition u = InStr(head, kUploadMarker);
  return Mid(head, u + 9, (a - 1) - (u + 9),
             "an upload line whose \"at\" comes before the file name");
}

std::string_view EndStampIn(std::string_view value) {
  TextPosition p = InStr(value, kEndStampMarker);
  return Mid(value, p - 17, 17,
             "a closing line without \"!<<<<<<<<<<<<\" after its first 17 "
             "characters");
}

std::optional<int64_t> DateIn(std::string_view text) {
  // Each candidate is found by its first dash, in the order of its start.
  for (size_t dash = text.find('-', 2); dash != std::string_view::npos;
       dash = text.find('-', dash + 1)) {
    size_t at = dash - 2;
    if (at + 8 > text.size() || (at > 0 && Digit(text[at - 1]))) continue;
    int month = DigitsAt(text, at, 2), day = DigitsAt(text, at + 3, 2);
    if (month < 0 || day < 0 || text[at + 5] != '-') continue;
    int year = DigitsAt(text, at + 6, 4);
    size_t end = at + 10;
    if (year < 0) {
      year = DigitsAt(text, at + 6, 2);
      if (year < 0) continue;
      year += year >= 80 ? 1900 : 2000;
      end = at + 8;
    }
    if (end < text.size() && Digit(text[end])) continue;
    if (std::optional<int64_t> found = DayOf(year, month, day)) return found;
  }
  return std::nullopt;
}

std::optional<ClockTime> TimeIn(std::string_view text) {
  // Each candidate is found by its colon: H:MM or HH:MM before more.
  for (size_t colon = text.find(':', 1); colon != std::string_view::npos;
       colon = text.find(':', colon + 1)) {
    if (!Digit(text[colon - 1])) continue;
    size_t at = colon >= 2 && Digit(text[colon - 2]) ? colon - 2 : colon - 1;
    if (at > 0 && (Digit(text[at - 1]) || text[at - 1] == ':')) continue;
    int hours = DigitsAt(text, at, colon - at);
    int minutes = DigitsAt(text, colon + 1, 2);
    if (minutes < 0 || hours > 23 || minutes > 59) continue;
    ClockTime time{hours * 3600 + minutes * 60, false};
    size_t end = colon + 3;
    if (end < text.size() && text[end] == ':') {
      int seconds = DigitsAt(text, end + 1, 2);
      if (seconds < 0 || seconds > 59) continue;
      time.seconds += seconds;
      time.with_seconds = true;
      end += 3;
    }
    if (end < text.size() && (Digit(text[end]) || text[end] == ':')) continue;
    return time;
  }
  return std::nullopt;
}

std::optional<uint16_t> NodeIn(std::string_view text) {
  constexpr std::string_view kNode = "Node ";
  for (size_t at = text.find(kNode); at != std::string_view::npos;
       at = text.find(kNode, at + 1)) {
    size_t from = at + kNode.size(), end = from;
    while (end < text.size() && Digit(text[end]) && end - from < 6) ++end;
    int number = DigitsAt(text, from, end - from);
    if (end > from && number >= 0 && number < 0xFFFF)
      return static_cast<uint16_t>(number);
  }
  return std::nullopt;
}

LineFacts FactsIn(std::string_view text) {
  return {DateIn(text), TimeIn(text), NodeIn(text)};
}

LineFacts CallerLineFacts(std::string_view line) {
  std::string_view after = After(line, kCalledMarker);
  return {DateIn(after), TimeIn(after), NodeIn(after)};
}

std::optional<ClockTime> UploadTime(std::string_view line) {
  size_t at = line.find(kAtMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return TimeIn(line.substr(at + kAtMarker.size()));
}

LineFacts StampFacts(std::string_view line, std::string_view marker) {
  std::string_view after = After(line, marker);
  return {DateIn(after), TimeIn(after), std::nullopt};
}

void DayReckoner::Stamp(std::string_view line, std::string_view marker) {
  LineFacts facts = StampFacts(line, marker);
  if (!facts.day) return;
  days_.carried = facts.day;
  days_.last_time.reset();
  if (facts.time) days_.last_time = facts.time->seconds;
}

void DayReckoner::Header(std::string_view header) {
  LineFacts facts = FactsIn(header);
  days_.header_day = facts.day;
  days_.header_time.reset();
  if (facts.time) days_.header_time = facts.time->seconds;
  days_.header_node = facts.node;
}

void DayReckoner::Call(std::string_view caller_line) {
  LineFacts facts = CallerLineFacts(caller_line);
  std::optional<int64_t> day = facts.day ? facts.day : days_.header_day;
  std::optional<int32_t> time = days_.header_time;
  if (facts.time) time = facts.time->seconds;
  days_.call_node = facts.node ? facts.node : days_.header_node;
  days_.header_day.reset();
  days_.header_time.reset();
  days_.header_node.reset();
  if (day) {
    // A written date: the log's day from here on.
    days_.last_time.reset();
  } else if (days_.carried) {
    day = *days_.carried +
          (time && days_.last_time && *time < *days_.last_time ? 1 : 0);
  }
  days_.call_day = day;
  days_.call_time = time;
  if (day) days_.carried = day;
  if (time) days_.last_time = time;
}

std::optional<int64_t> UploadDay(const CallDays& days,
                                 std::optional<ClockTime> time) {
  std::optional<int64_t> day = days.call_day;
  std::optional<int32_t> since = days.call_time;
  if (!day) {
    day = days.carried;
    since = days.last_time;
  }
  if (!day) return std::nullopt;
  bool next = time && since && time->seconds < *since;
  return *day + (next ? 1 : 0);
}

}  // namespace quillbox
