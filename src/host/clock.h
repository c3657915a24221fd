// The system clock, as the report's period line reads it.
#ifndef QUILLBOX_HOST_CLOCK_H_
#define QUILLBOX_HOST_CLOCK_H_

#include <ctime>

namespace quillbox {

/// The system's local date and time of day.
std::tm SystemLocalTime();

}  // namespace quillbox

#endif  // QUILLBOX_HOST_CLOCK_H_
