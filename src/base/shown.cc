/*
 * Escapes quotes, backslashes and control bytes, so that a value stays on one line.
 */
#include "base/shown.h"

#include <cstdio>

namespace quillbox {

std::string ShownSetting(std::string_view value) {
  std::string shown;
  for (char c : value) {
    // Unsigned, since bytes from 0x80 up may be negative as char and would pass for control bytes.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace quillbox
