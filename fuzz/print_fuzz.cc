// Fuzzes the print rules and the screen model with arbitrary print items,
// on the screen channel and a byte channel at once. The byte channel's
// column is checked against a recount of what it wrote.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "output/console.h"
#include "output/print.h"
#include "output/screen.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  // Gives 0 once the input has run out, so an item cut off at the end still runs, with zeros for
  // its missing bytes.
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // The first byte is the length, capped at what is left. std::min takes size by reference and so
  // reads it after Byte() has already counted the length byte off.
  std::string Text() {
    size_t n = std::min<size_t>(Byte(), size);
    std::string text(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return text;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillbox;
  Screen screen;
  ScreenChannel on_screen(screen);
  StringSink sink;
  ByteChannel bytes(sink);
  Input in{data, size};
  while (in.size > 0) {
    uint8_t op = in.Byte();
    // The high four bits pick the separator and the low three the item: 21h is a number with
    // separator 2.
    Separator separator = static_cast<Separator>((op >> 4) % 3);
    try {
      switch (op % 8) {
        case 0: {
          std::string text = in.Text();
          PrintText(on_screen, text, separator);
          PrintText(bytes, text, separator);
          break;
        }
        case 1: {
          int64_t value = 0;
          // Eight bytes, high one first, so every 64-bit pattern can occur, negative numbers too.
          for (int i = 0; i < 8; ++i) value = value << 8 | in.Byte();
          PrintNumber(on_screen, value, separator);
          PrintNumber(bytes, value, separator);
          break;
        }
        case 2: {
          // Going through int16_t makes negative tabs reachable: FFh FFh is -1.
          int n = static_cast<int16_t>(in.Byte() << 8 | in.Byte());
          PrintTab(on_screen, n);
          PrintTab(bytes, n);
          break;
        }
        // From here on the items touch the screen alone; the byte channel sees only text, numbers
        // and tabs.
        case 3:
          screen.Locate(static_cast<int8_t>(in.Byte()),
                        static_cast<int8_t>(in.Byte()));
          break;
        case 4:
          screen.SetColour(static_cast<int8_t>(in.Byte()),
                           static_cast<int8_t>(in.Byte()));
          break;
        case 5:
          screen.ClearScreen(in.Byte() & 1 ? ClearArea::kWhole
                                           : ClearArea::kTextArea);
          break;
        case 6:
          screen.WriteChar(in.Byte());
          break;
        case 7:
          screen.NewLine();
          break;
      }
    } catch (const RunError&) {
      // Locate and SetColour outside their ranges.
    }
    // Checked after each item, also one that threw: an error must leave the cursor in range as
    // well.
    if (screen.row() < 1 || screen.row() > 25 || screen.column() < 1 ||
        screen.column() > 81)
      std::abort();
  }
  const std::string& text = sink.text();
  size_t last_cr = text.rfind('\r');
  unsigned column = 0;
  // Recounts from the last carriage return, or from the start if there is none. Bytes below 20h
  // take no column, and the total is compared modulo 256, so 300 printable bytes must report 44.
  for (size_t i = last_cr == std::string::npos ? 0 : last_cr + 1;
       i < text.size(); ++i)
    column += static_cast<unsigned char>(text[i]) >= 0x20;
  if (static_cast<int>(column % 256) != bytes.Column()) std::abort();
  return 0;
}
