/*
 * Cuts names and stamps out of single log lines, finds dates, times and node numbers in them, and
 * reckons the day a call falls on. The cutters hand the position InStr gives to Mid or Left,
 * together with a text describing the faulty line; the finders try one candidate after another and
 * return an empty optional when none fits. DayReckoner joins the two: it stores a header, reads
 * the caller line after it together with that header, and keeps the resulting day and time as the
 * base for the next call. Its state lies in the CallDays it was given, so lines must arrive in log
 * order.
 */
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

// The bits follow the order of kExamined: a value with both the upload and the closing marker
// gives 2 | 4 = 6, hence kUploadLine | kClosingLine = 12. Reordering the array would change the
// kinds.
uint8_t ClassifyField(bool awaiting_caller_line, std::string_view value) {
  if (awaiting_caller_line) return kCallerLine;
  unsigned marks = 0;
  for (size_t k = 0; k < std::size(kExamined); ++k)
    if (Holds(value, kExamined[k])) marks |= 1u << k;
  return KindOfMarkers(false, marks);
}

std::string_view StartStampIn(std::string_view value) {
  TextPosition p = InStr(value, kStartStampMarker);
  // The marker must stand at position 21 or later: at 21 the cut starts at 1, at 20 it would start
  // at 0.
  return Mid(value, p - 20, 20,
             "an opening line without \". <<<\" after its first 20 characters");
}

std::optional<std::string_view> NodeStampIn(std::string_view value) {
  TextPosition p = InStr(value, kNodeLineMarker);
  // A missing marker is an ordinary answer here, while one too near the start goes on to Mid. With
  // the marker at 22 the cut is 1 to 20, and the character at 21 is left out.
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
  // The common line opens with the marker, which holds no "at" and ends in
  // none: its first "at" is the first past it, and the cut from nine after
  // the marker to two before that "at", where that is no error.
  constexpr size_t kFrom = kUploadMarker.size() + 1;
  if (value.starts_with(kUploadMarker)) {
    size_t a = value.find(kAtMarker, kUploadMarker.size());
    // With a smaller `a` the unsigned length a - 1 - kFrom would wrap, so such lines go to the
    // signed arithmetic below. In "Uploaded X.ZIP at 10:15" the "at" is at 15, and the 5
    // characters from 9 give X.ZIP.
    if (a != std::string_view::npos && a >= kFrom + 1)
      return value.substr(kFrom, a - 1 - kFrom);
  }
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

namespace {

// The number of the two digits at `at`, or -1.
int Two(const char* at) {
  // Reads up to two bytes without a length, so callers check first that both lie inside the text.
  return Digit(at[0]) && Digit(at[1]) ? (at[0] - '0') * 10 + (at[1] - '0') : -1;
}

// The day of a date, remembered for the next: a log's dates repeat.
int64_t CachedDay(int year, int month, int day, bool& valid) {
  struct Last {
    int year, month, day;
    int64_t value;
    bool valid;
  };
  // A date that DayOf rejects is remembered as well, with the value 0, so `valid` must be looked
  // at before the result. The starting entry answers 00-00-0000 as invalid without asking DayOf.
  thread_local Last last{0, 0, 0, 0, false};  // constant-initialised
  if (year != last.year || month != last.month || day != last.day) {
    std::optional<int64_t> found = DayOf(year, month, day);
    last = {year, month, day, found.value_or(0), found.has_value()};
  }
  valid = last.valid;
  return last.value;
}

}  // namespace

std::optional<int64_t> DateIn(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // Each candidate is found by its first dash, in the order of its start.
  for (size_t dash = text.find('-', 2);
       dash != std::string_view::npos && dash + 6 <= n;
       dash = text.find('-', dash + 1)) {
    size_t at = dash - 2;
    if (p[at + 5] != '-' || (at > 0 && Digit(p[at - 1]))) continue;
    int month = Two(p + at), day = Two(p + at + 3), year = Two(p + at + 6);
    if (month < 0 || day < 0 || year < 0) continue;
    size_t end = at + 8;
    if (end + 2 <= n && Two(p + end) >= 0) {
      year = year * 100 + Two(p + end);  // MM-DD-YYYY
      end += 2;
    } else {
      year += year >= 80 ? 1900 : 2000;
    }
    // Refuses years of three, five or more digits: in 01-02-199 the 19 is first taken as 2019,
    // then the 9 left over rejects the candidate.
    if (end < n && Digit(p[end])) continue;
    bool valid;
    int64_t found = CachedDay(year, month, day, valid);
    // A well-formed date that DayOf rejects does not end the search; a later one in the text may
    // still be found.
    if (valid) return found;
  }
  return std::nullopt;
}

std::optional<ClockTime> TimeIn(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // Each candidate is found by its colon: H:MM or HH:MM before more.
  for (size_t colon = text.find(':', 1);
       colon != std::string_view::npos && colon + 3 <= n;
       colon = text.find(':', colon + 1)) {
    if (!Digit(p[colon - 1])) continue;
    size_t at = colon >= 2 && Digit(p[colon - 2]) ? colon - 2 : colon - 1;
    // Keeps the tail of a rejected time from passing as a time: in 24:10:15 the first colon fails
    // on its hours, and the second is refused here because a colon precedes the 10.
    if (at > 0 && (Digit(p[at - 1]) || p[at - 1] == ':')) continue;
    int hours = at + 2 == colon ? Two(p + at) : p[at] - '0';
    int minutes = Two(p + colon + 1);
    if (minutes < 0 || hours > 23 || minutes > 59) continue;
    ClockTime time{hours * 3600 + minutes * 60, false};
    size_t end = colon + 3;
    if (end < n && p[end] == ':') {
      // A colon after the minutes demands valid seconds: 10:15:30 gives 36930, while 10:15:3 is
      // rejected whole, not shortened to 10:15.
      int seconds = end + 3 <= n ? Two(p + end + 1) : -1;
      if (seconds < 0 || seconds > 59) continue;
      time.seconds += seconds;
      time.with_seconds = true;
      end += 3;
    }
    if (end < n && (Digit(p[end]) || p[end] == ':')) continue;
    return time;
  }
  return std::nullopt;
}

std::optional<uint16_t> NodeIn(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  constexpr std::string_view kNode = "Node ";
  for (size_t at = text.find(kNode); at != std::string_view::npos;
       at = text.find(kNode, at + 1)) {
    size_t from = at + kNode.size(), end = from;
    int number = 0;
    // Stopping after six digits keeps the number within an int. "Node 70000 Node 3" gives 3, since
    // 70000 fails the range test and the search goes on.
    while (end < n && Digit(p[end]) && end - from < 6)
      number = number * 10 + (p[end++] - '0');
    if (end > from && number < 0xFFFF) return static_cast<uint16_t>(number);
  }
  return std::nullopt;
}

LineFacts FactsIn(std::string_view text) {
  return {DateIn(text), TimeIn(text), NodeIn(text)};
}

// Equal data pointers show that `name` is a view of the line's own start, so "called" is checked
// right behind it without a second search. Without the marker the text is empty, and so are the
// facts.
LineFacts CallerLineFacts(std::string_view line, std::string_view name) {
  // The name ends where "called" begins.
  std::string_view after =
      name.data() == line.data() &&
              line.substr(name.size()).starts_with(kCalledMarker)
          ? line.substr(name.size() + kCalledMarker.size())
          : After(line, kCalledMarker);
  return {DateIn(after), TimeIn(after), NodeIn(after)};
}

std::optional<ClockTime> UploadTime(std::string_view line,
                                    std::string_view file) {
  // The file name ends one character before its "at".
  if (file.data() >= line.data() &&
      file.data() + file.size() <= line.data() + line.size()) {
    // For X.ZIP at 9 in "Uploaded X.ZIP at 10:15" this is 9 + 5 + 1 = 15, where the "at" stands.
    size_t at =
        static_cast<size_t>(file.data() - line.data()) + file.size() + 1;
    if (at + kAtMarker.size() <= line.size() &&
        line.substr(at, kAtMarker.size()) == kAtMarker)
      return TimeIn(line.substr(at + kAtMarker.size()));
  }
  size_t at = line.find(kAtMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return TimeIn(line.substr(at + kAtMarker.size()));
}

LineFacts StampFacts(std::string_view line, std::string_view marker) {
  std::string_view after = After(line, marker);
  return {DateIn(after), TimeIn(after), std::nullopt};
}

bool OpensWithItsOwnDate(std::string_view first_value) {
  return Holds(first_value, kStartedMarker) &&
         StampFacts(first_value, kStartedMarker).day.has_value();
}

bool CanContinueCall(std::string_view first_value) {
  return Holds(first_value, kCalledMarker) &&
         !Holds(first_value, kStartedMarker);
}

LineFacts CallFacts(std::string_view caller_line, std::string_view name,
                    std::string_view header) {
  LineFacts facts = CallerLineFacts(caller_line, name);
  // The facts fall back one by one: a caller line with a time but no date keeps its time and takes
  // the header's date.
  if (!facts.day) facts.day = DateIn(header);
  if (!facts.time) facts.time = TimeIn(header);
  if (!facts.node) facts.node = NodeIn(header);
  return facts;
}

void DayReckoner::Stamp(std::string_view line, std::string_view marker) {
  Stamp(StampFacts(line, marker));
}

void DayReckoner::Stamp(const LineFacts& facts) {
  // Without a date nothing changes, even if a time was found. With one, the old time is dropped,
  // as comparing the next call with it could wrongly add a day.
  if (!facts.day) return;
  days_.carried = facts.day;
  days_.last_time.reset();
  if (facts.time) days_.last_time = facts.time->seconds;
}

void DayReckoner::Header(std::string_view header) {
  // Read only for what its caller line does not say.
  days_.header.assign(header);
}

void DayReckoner::Call(std::string_view caller_line, std::string_view name) {
  // The stored header is read here, before the other overload clears it.
  Call(CallFacts(caller_line, name, days_.header));
}

void DayReckoner::Call(const LineFacts& facts) {
  days_.header.clear();
  std::optional<int64_t> day = facts.day;
  std::optional<int32_t> time;
  if (facts.time) time = facts.time->seconds;
  days_.call_node = facts.node;
  if (day) {
    // A written date: the log's day from here on.
    days_.last_time.reset();
  } else if (days_.carried) {
    // With day 100 carried and 23:50 (85800) as the last time, a call at 00:10 (600) falls on day
    // 101. This must run before last_time is replaced below.
    day = *days_.carried + DaysPassed(time, days_.last_time);
  }
  days_.call_day = day;
  // Assigned even when empty, so that an upload is not measured against an earlier call's time.
  days_.call_time = time;
  if (day) days_.carried = day;
  if (time) days_.last_time = time;
}

}  // namespace quillbox
