/*
 * Reads the system's clock as local time and formats its time of day.
 */
#include "host/clock.h"

#include <cstdio>

namespace quillbox {

std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string LocalClockText(bool with_seconds) {
  std::tm now = SystemLocalTime();
  char text[16];
  // Modulo 61 keeps a leap second's 60 as it is.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour % 24,
                now.tm_min % 60, now.tm_sec % 61);
  return std::string(text, with_seconds ? 8 : 5);
}

}  // namespace quillbox
