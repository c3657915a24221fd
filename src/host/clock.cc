/*
 * Breaks the system clock's time into local calendar fields through localtime_r, which fills the
 * caller's own tm.
 */
#include "host/clock.h"

namespace quillbox {

std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace quillbox
