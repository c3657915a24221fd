#include "output/print.h"

#include <string>

namespace quillbox {
namespace {

constexpr int kScreenWidth = 80;

void WriteBlanks(PrintChannel& channel, int count) {
  if (count > 0) channel.Write(std::string(count, ' '));
}

void Separate(PrintChannel& channel, Separator separator) {
  switch (separator) {
    case Stay:
      return;
    case EndLine:
      channel.LineEnd();
      return;
    case NextZone: {
      int pos = channel.Column();
      int k = PrintZoneWidth - pos % PrintZoneWidth;
      if (channel.HasWidth() && pos > 0 &&
          pos + k + PrintZoneWidth > kScreenWidth)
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
  if (channel.HasWidth() && !item.empty() && pos > 0 &&
      item.size() > static_cast<size_t>(kScreenWidth - pos))
    channel.LineEnd();
  if (!item.empty()) channel.Write(item);
  Separate(channel, separator);
}

}  // namespace

void ByteChannel::Write(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c == '\r')
      column_ = 0;
    else if (c >= 0x20)
      ++column_;
  }
  sink_.Write(bytes);
}

void ByteChannel::LineEnd() { Write("\r\n"); }

std::string NumberText(int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

void PrintText(PrintChannel& channel, std::string_view text,
               Separator separator) {
  PrintItem(channel, text, separator);
}

void PrintNumber(PrintChannel& channel, int64_t value, Separator separator) {
  PrintItem(channel, NumberText(value), separator);
}

void PrintTab(PrintChannel& channel, int n) {
  int target = n - 1 < 0 ? 0 : (n - 1) % kScreenWidth;
  int pos = channel.Column();
  if (pos <= target) {
    WriteBlanks(channel, target - pos);
  } else {
    channel.LineEnd();
    WriteBlanks(channel, target);
  }
}

}  // namespace quillbox
