#include "output/print.h"

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "output/glyphs.h"
#include "output/screen.h"

namespace quillbox {
namespace {

void WriteBlanks(PrintChannel& channel, int count) {
  static constexpr std::string_view kBlanks =
      "                                                                ";
  for (; count > 0; count -= static_cast<int>(kBlanks.size()))
    channel.Write(kBlanks.substr(
        0, std::min(kBlanks.size(), static_cast<size_t>(count))));
}

// How many of `bytes` are 20h or above, eight at a time: in each byte, bit 7
// of (low seven bits + 60h) is set from 20h up, and bit 7 itself from 80h.
unsigned CountPrinting(std::string_view bytes) {
  constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full, kAdd = 0x6060606060606060ull,
                     kTop = 0x8080808080808080ull;
  unsigned count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time where the machine has them: a byte is 20h or above
  // where the greater of it and 20h is itself. Each lane counts its hits
  // (a hit is -1, subtracted) for up to 255 rounds, then the lanes are
  // summed.
  const __m128i space = _mm_set1_epi8(0x20), zero = _mm_setzero_si128();
  while (i + 16 <= bytes.size()) {
    __m128i lanes = zero;
    for (int round = 0; round < 255 && i + 16 <= bytes.size();
         ++round, i += 16) {
      __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_max_epu8(v, space), v));
    }
    __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                   _mm_extract_epi16(sums, 4));
  }
#endif
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, bytes.data() + i, 8);
    uint64_t marks = ((((x & kLow) + kAdd) | x) & kTop) >> 7;
    count += static_cast<unsigned>((marks * 0x0101010101010101ull) >> 56);
  }
  for (; i < bytes.size(); ++i)
    count += static_cast<unsigned char>(bytes[i]) >= 0x20;
  return count;
}

// The blanks from `column` to the next print zone.
int ZoneBlanks(int column) {
  return kPrintZoneWidth - column % kPrintZoneWidth;
}

// Whether every byte of `text` prints (20h and above): a column moves by
// its length. Eight bytes at a time: a word has a byte below 20h just
// where (x - 2020..20h) & ~x has some byte's top bit set (the borrow of a
// byte below 20h reaches its top bit, and ~x keeps none of 80h and up).
bool Printing(std::string_view text) {
  constexpr uint64_t kSpaces = 0x2020202020202020ull,
                     kTop = 0x8080808080808080ull;
  const char* p = text.data();
  size_t n = text.size();
  auto word_prints = [&](const char* at) {
    uint64_t x;
    std::memcpy(&x, at, 8);
    return ((x - kSpaces) & ~x & kTop) == 0;
  };
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(p[i]) < 0x20) return false;
    return true;
  }
  for (size_t i = 0; i + 8 <= n; i += 8)
    if (!word_prints(p + i)) return false;
  return word_prints(p + n - 8);  // the last bytes, overlapping
}

void Separate(PrintChannel& channel, Separator separator) {
  switch (separator) {
    case kStay:
      return;
    case kEndLine:
      channel.LineEnd();
      return;
    case kNextZone: {
      int pos = channel.Column();
      int k = ZoneBlanks(pos);
      if (channel.Width() > 0 && pos > 0 &&
          pos + k + kPrintZoneWidth > channel.Width())
        channel.LineEnd();
      else
        WriteBlanks(channel, k);
      return;
    }
  }
}

void PrintItem(PrintChannel& channel, std::string_view item,
               Separator separator) {
  int pos = channel.Column();
  if (channel.Width() > 0 && !item.empty() && pos > 0 &&
      item.size() > static_cast<size_t>(channel.Width() - pos))
    channel.LineEnd();
  if (!item.empty()) channel.Write(item);
  Separate(channel, separator);
}

}  // namespace

void ByteChannel::Write(std::string_view bytes) {
  // The column counts the bytes of 20h and above after the last CR.
  if (bytes.size() < 16) {
    for (char c : bytes)
      column_ = c == '\r'
                    ? 0
                    : static_cast<uint8_t>(
                          column_ + (static_cast<unsigned char>(c) >= 0x20));
  } else {
    std::string_view counted = bytes;
    if (const void* cr = memrchr(bytes.data(), '\r', bytes.size())) {
      column_ = 0;
      counted.remove_prefix(static_cast<const char*>(cr) - bytes.data() + 1);
    }
    column_ = static_cast<uint8_t>(column_ + CountPrinting(counted));
  }
  if (target_ == ByteTarget::kFile)
    sink_.Write(bytes);
  else
    WriteGlyphs(bytes);
}

void ByteChannel::WriteGlyphs(std::string_view bytes) {
  bool utf8 = target_ == ByteTarget::kTerminalUtf8;
  char room[4];
  while (!bytes.empty()) {
    size_t plain = 0;
    while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F)
      ++plain;
    if (plain > 0) sink_.Write(bytes.substr(0, plain));
    if (plain == bytes.size()) return;
    sink_.Write(Glyph(static_cast<uint8_t>(bytes[plain]), utf8, room));
    bytes.remove_prefix(plain + 1);
  }
}

void ByteChannel::LineEnd() {
  column_ = 0;
  sink_.Write("\r\n");
  if (target_ != ByteTarget::kFile) sink_.Flush();
}

std::string_view NumberText(int64_t value, NumberRoom& room) {
  room[0] = value < 0 ? '-' : ' ';
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  char* end =
      std::to_chars(room.data() + 1, room.data() + room.size() - 1, magnitude)
          .ptr;
  *end++ = ' ';
  return {room.data(), static_cast<size_t>(end - room.data())};
}

void PrintText(PrintChannel& channel, std::string_view text,
               Separator separator) {
  if (separator == kNextZone && channel.Width() == 0) {
    std::string_view items[] = {text};
    PrintZoned(channel, items);
    return;
  }
  PrintItem(channel, text, separator);
}

void PrintZoned(PrintChannel& channel,
                std::span<const std::string_view> items) {
  if (channel.Width() > 0) {
    for (std::string_view item : items) PrintItem(channel, item, kNextZone);
    return;
  }
  // On a channel without a width an item is never moved: each short one
  // whose bytes all print goes out with its zone's blanks, joined to the
  // others, its blanks counted from the column it ends at (a byte
  // channel's, modulo 256), as Separate would count them after it; any
  // other goes out alone, after what is joined before it.
  constexpr size_t kShort = 64, kLine = 1024;
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  static_assert(kPrintZoneWidth <= sizeof kBlanks);
  char line[kLine];
  size_t used = 0;
  auto flush = [&] {
    if (used > 0) channel.Write({line, used});
    used = 0;
  };
  int column = channel.Column();
  for (std::string_view item : items) {
    if (item.size() > kShort || !Printing(item)) {
      flush();
      PrintItem(channel, item, kNextZone);
      column = channel.Column();
      continue;
    }
    if (used + kShort + sizeof kBlanks > kLine) flush();
    column = static_cast<int>((column + item.size()) % 256);
    size_t k = static_cast<size_t>(ZoneBlanks(column));
    column = static_cast<int>((column + k) % 256);
    std::memcpy(line + used, item.data(), item.size());
    // A whole row of blanks, of which the zone's are kept.
    std::memcpy(line + used + item.size(), kBlanks, sizeof kBlanks);
    used += item.size() + k;
  }
  flush();
}

void PrintTexts(PrintChannel& channel, std::span<const std::string_view> items,
                std::string& joined) {
  joined.clear();
  for (std::string_view item : items) joined.append(item);
  if (channel.Width() > 0) {
    // Each item starts where the one before ended, so none passes the fit
    // rule's test unless the whole does; a control byte could move the
    // cursor, and then the items are written one by one.
    int room = channel.Width() - channel.Column();
    bool plain = std::none_of(joined.begin(), joined.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    });
    if (!plain || joined.size() > static_cast<size_t>(std::max(room, 0))) {
      for (std::string_view item : items) PrintItem(channel, item, kStay);
      return;
    }
  }
  if (!joined.empty()) channel.Write(joined);
}

void PrintNumber(PrintChannel& channel, int64_t value, Separator separator) {
  NumberRoom room;
  PrintItem(channel, NumberText(value, room), separator);
}

void PrintTab(PrintChannel& channel, int n) {
  int target = n - 1 < 0 ? 0 : (n - 1) % Screen::kColumns;
  int pos = channel.Column();
  if (pos <= target) {
    WriteBlanks(channel, target - pos);
  } else {
    channel.LineEnd();
    WriteBlanks(channel, target);
  }
}

}  // namespace quillbox
