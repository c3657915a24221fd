// The system clock, as the report's period line reads it.
#ifndef QUILLBOX_HOST_CLOCK_H_
#define QUILLBOX_HOST_CLOCK_H_

#include <ctime>
#include <string>

namespace quillbox {

/// The system's local date and time of day.
std::tm SystemLocalTime();

/// The system's local time of day as "HH:MM", or "HH:MM:SS".
std::string LocalClockText(bool with_seconds);

}  // namespace quillbox

#endif  // QUILLBOX_HOST_CLOCK_H_
