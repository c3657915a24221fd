// What a line of the callers log says: the one home of every marker, the
// kinds of field they make, the cutters that take a caller's name, a file
// name and the stamps out of a value, and the facts a line gives of a call
// or an upload (its date, its time, its node). Nothing else in the program
// looks inside a line's text; the scan hands these facts on.
//
// Markers are exact, case-sensitive substrings. The cutters work with
// 1-based positions; a marker that is missing or too near the start gives
// an impossible position and so "Illegal function call". The facts are
// found leniently and never fail: a line without a date has none.
//
// Facts, as a board's lines give them:
//   a date   MM-DD-YY (80 to 99 are 1980 to 1999, 00 to 79 2000 to 2079)
//            or MM-DD-YYYY, not inside a longer run of digits;
//   a time   H:MM, HH:MM or HH:MM:SS (hours 0 to 23), not inside a longer
//            run of digits and colons;
//   a node   "Node N" (digits after one blank).
// A call's facts come from its caller line after "called", else from its
// caller header; an upload's time is the first after the "at" its file name
// ends at. The opening and closing lines give a date and time after their
// marker.
#ifndef QUILLBOX_LOG_LINE_RULES_H_
#define QUILLBOX_LOG_LINE_RULES_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/run_state.h"
#include "log/field_index.h"

namespace quillbox {

/// The markers.
inline constexpr std::string_view kStartedMarker =
    "This callers log was started";
inline constexpr std::string_view kStartStampMarker = ". <<<";
inline constexpr std::string_view kNodeLineMarker = "using Node";
inline constexpr std::string_view kCallerMarker = "CALLER #";
inline constexpr std::string_view kCalledMarker = "called";
inline constexpr std::string_view kUploadMarker = "Uploaded";
inline constexpr std::string_view kAtMarker = "at";
inline constexpr std::string_view kEndedMarker = "This callers log was ended";
inline constexpr std::string_view kEndStampMarker = "!<<<<<<<<<<<<";

/// Whether `value` holds `marker` anywhere, case and all.
inline bool Holds(std::string_view value, std::string_view marker) {
  return value.find(marker) != std::string_view::npos;
}

/// Whether `text` (a line, or any bytes of the log) holds a caller header.
inline bool HoldsCallerHeader(std::string_view text) {
  return Holds(text, kCallerMarker);
}
/// How many times `bytes` hold `marker`.
inline size_t CountOf(std::string_view bytes, std::string_view marker) {
  size_t count = 0;
  for (size_t at = bytes.find(marker); at != std::string_view::npos;
       at = bytes.find(marker, at + 1))
    ++count;
  return count;
}
/// How many upload markers `bytes` hold: about how many uploads.
inline size_t UploadMarkersIn(std::string_view bytes) {
  return CountOf(bytes, kUploadMarker);
}
/// How many caller headers `bytes` hold: about how many calls.
inline size_t CallerHeadersIn(std::string_view bytes) {
  return CountOf(bytes, kCallerMarker);
}

/// The markers that make a field matter once the start stamp is taken and
/// no caller line is awaited, in the order KindOfMarkers reads their bits:
/// the caller header's, the upload's, the closing line's. Every other field
/// may be passed over unread.
extern const Markers kExaminedMarkers;

/// What a field is to the scanner, as bits: the caller line after a header
/// (nothing else then), or a caller header (nothing else then), or an
/// upload line and/or a closing line; 0 for a field that does not matter.
enum FieldKind : uint8_t {
  kCallerLine = 1,
  kCallerHeader = 2,
  kUploadLine = 4,
  kClosingLine = 8,
};

/// The kind, from which of kExaminedMarkers the value holds (bit k for the
/// k-th), with a caller line awaited or not.
inline uint8_t KindOfMarkers(bool awaiting_caller_line, unsigned marks) {
  if (awaiting_caller_line) return kCallerLine;
  if (marks & 1) return kCallerHeader;
  return ((marks & 2) ? kUploadLine : 0) | ((marks & 4) ? kClosingLine : 0);
}
/// Pure: the kind of `value`, with a caller line awaited or not.
uint8_t ClassifyField(bool awaiting_caller_line, std::string_view value);

/// The cutters.
/// The 20 characters before ". <<<" in an opening line.
std::string_view StartStampIn(std::string_view value);
/// With "using Node" in `value`: the 20 characters ending two places
/// before it (the start stamp of a log without an opening line).
std::optional<std::string_view> NodeStampIn(std::string_view value);
/// Everything before "called" in `value`.
std::string_view CallerNameIn(std::string_view value);
/// From nine after "Uploaded" to two before the first "at" of `value`.
std::string_view UploadFileNameIn(std::string_view value);
/// The 17 characters before "!<<<<<<<<<<<<" in `value`.
std::string_view EndStampIn(std::string_view value);

/// The facts.
/// The first date in `text`, as days from 1970-01-01.
std::optional<int64_t> DateIn(std::string_view text);
/// The first time of day in `text`.
std::optional<ClockTime> TimeIn(std::string_view text);
/// The number after the first "Node " in `text` (at most 65534).
std::optional<uint16_t> NodeIn(std::string_view text);
/// What a line tells of when something happened, and on which node.
struct LineFacts {
  std::optional<int64_t> day;
  std::optional<ClockTime> time;
  std::optional<uint16_t> node;
};
/// The facts anywhere in `text`: a caller header's, or a stamp's.
LineFacts FactsIn(std::string_view text);
/// A caller line's facts: its date and time after "called", its node;
/// `name`, where given, is CallerNameIn's of the same line (which found
/// "called" already).
LineFacts CallerLineFacts(std::string_view line, std::string_view name = {});
/// A call's facts: those of its caller line (CallerLineFacts, `name`
/// likewise), each it does not give taken from the caller `header` before
/// it.
LineFacts CallFacts(std::string_view caller_line, std::string_view name,
                    std::string_view header);
/// The time of an upload: the first after the "at" its file name ends at;
/// `file`, where given, is UploadFileNameIn's of the same line (which found
/// that "at" already).
std::optional<ClockTime> UploadTime(std::string_view line,
                                    std::string_view file = {});
/// The date and time an opening or a closing line gives after its marker.
LineFacts StampFacts(std::string_view line, std::string_view marker);

/// Whether a log's first value is an opening line with a date, from which
/// the days of its calls are reckoned without a log before it.
bool OpensWithItsOwnDate(std::string_view first_value);

/// Whether the first value of a later log can be the caller line that a
/// caller header at the end of the log before awaits: a caller line, not
/// the later log's opening line.
bool CanContinueCall(std::string_view first_value);

/// The day of each call and upload, carried through the log in `days`:
/// the date written on the call's caller line or header where there is
/// one; else the day carried from the log's opening line (or a closing
/// line, or the call before), one day more when the call's time is earlier
/// than the time before it (midnight passed). An upload whose time is
/// earlier than its call's is the next day's.
class DayReckoner {
 public:
  explicit DayReckoner(CallDays& days) : days_(days) {}
  /// An opening or closing line: its date and time carry on.
  void Stamp(std::string_view line, std::string_view marker);
  /// The same, from the line's StampFacts.
  void Stamp(const LineFacts& facts);
  /// A caller header: its facts, for the caller line that follows.
  void Header(std::string_view header);
  /// A caller line, and the name CallerNameIn took from it: the call's
  /// day, time and node.
  void Call(std::string_view caller_line, std::string_view name = {});
  /// The same, from the call's CallFacts (its header read already).
  void Call(const LineFacts& facts);

 private:
  CallDays& days_;
};

/// The midnight rule, which every reckoning of days takes: a time earlier
/// than the time before it (`since`) is of the next day; the same minute,
/// or later, of the same day; with either not known, of the same day.
inline int64_t DaysPassed(std::optional<int32_t> time,
                          std::optional<int32_t> since) {
  return time && since && *time < *since ? 1 : 0;
}

/// The day of an upload made at `time`, with the days standing at `days`:
/// its call's day, or the next when `time` is earlier than the call's;
/// before any call, the day the log has reached, by the same rule.
inline std::optional<int64_t> UploadDay(const CallDays& days,
                                        std::optional<ClockTime> time) {
  std::optional<int64_t> day = days.call_day;
  std::optional<int32_t> since = days.call_time;
  if (!day) {
    day = days.carried;
    since = days.last_time;
  }
  if (!day) return std::nullopt;
  return *day +
         DaysPassed(time ? std::optional<int32_t>(time->seconds) : std::nullopt,
                    since);
}

}  // namespace quillbox

#endif  // QUILLBOX_LOG_LINE_RULES_H_
