#include "log/field_reader.h"

#include <array>
#include <cstring>

#include "run/errors.h"

namespace quillbox {
namespace {

constexpr char kCtrlZ = 0x1A;

// Bytes that stop the bulk copy of an unquoted or a quoted field.
constexpr std::array<bool, 256> StopTable(std::string_view bytes) {
  std::array<bool, 256> table{};
  for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr auto kUnquotedStops = StopTable(std::string_view(",\r\n\0\x1a", 5));
constexpr auto kQuotedStops = StopTable(std::string_view("\"\0\x1a", 3));

// Length of the run of ordinary bytes at the start of [from, from+n).
size_t RunLength(const char* from, size_t n,
                 const std::array<bool, 256>& stops) {
  size_t i = 0;
  while (i < n && !stops[static_cast<unsigned char>(from[i])]) ++i;
  return i;
}

void Trim(std::string& value) {
  size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) {
    value.clear();
    return;
  }
  size_t last = value.find_last_not_of(' ');
  value.erase(last + 1);
  value.erase(0, first);
}

}  // namespace

FieldReader::FieldReader(ByteSource& source, size_t block_size)
    : source_(source), buffer_(new char[block_size]), block_size_(block_size) {}

bool FieldReader::More() {
  if (at_end_) return false;
  if (pos_ == len_) {
    pos_ = 0;
    len_ = source_.Read(buffer_.get(), block_size_);
    if (len_ == 0) {
      at_end_ = true;
      return false;
    }
  }
  if (buffer_[pos_] == kCtrlZ) {
    at_end_ = true;
    return false;
  }
  return true;
}

bool FieldReader::LogAtEnd() { return !More(); }

void FieldReader::Take(std::string& value, const char* from, size_t count) {
  if (value.size() + count > kMaxTextLength)
    throw RunError(ErrorNumber::kIllegalFunctionCall);
  value.append(from, count);
}

void FieldReader::ReadLogField(std::string& value) {
  value.clear();
  while (More() && buffer_[pos_] == ' ') ++pos_;
  if (!More()) throw RunError(ErrorNumber::kInputPastEndOfFile);
  if (buffer_[pos_] == '"') {
    ++pos_;
    ReadQuoted(value);
  } else {
    ReadUnquoted(value);
    Trim(value);
  }
}

void FieldReader::ReadQuoted(std::string& value) {
  while (More()) {
    size_t run = RunLength(buffer_.get() + pos_, len_ - pos_, kQuotedStops);
    Take(value, buffer_.get() + pos_, run);
    pos_ += run;
    if (pos_ == len_) continue;
    char c = buffer_[pos_];
    if (c == kCtrlZ) continue;  // More() sets the end flag
    ++pos_;
    if (c == '"') break;
    // A NUL: dropped.
  }
  while (More() && buffer_[pos_] == ' ') ++pos_;
  if (!More()) return;
  if (buffer_[pos_] == ',') {
    ++pos_;
  } else if (buffer_[pos_] == '\r') {
    ++pos_;
    if (More() && buffer_[pos_] == '\n') ++pos_;
  }
}

void FieldReader::ReadUnquoted(std::string& value) {
  bool after_line_feed = false;
  while (More()) {
    size_t run = RunLength(buffer_.get() + pos_, len_ - pos_, kUnquotedStops);
    if (run > 0) {
      Take(value, buffer_.get() + pos_, run);
      pos_ += run;
      after_line_feed = false;
      continue;
    }
    char c = buffer_[pos_++];  // not a Ctrl-Z: More() stops at one
    switch (c) {
      case ',':
        return;
      case '\r':
        if (after_line_feed) {
          after_line_feed = false;
          break;
        }
        if (More() && buffer_[pos_] == '\n') ++pos_;
        return;
      case '\n':
        after_line_feed = true;
        break;
      default:  // NUL, dropped
        after_line_feed = false;
        break;
    }
  }
}

}  // namespace quillbox
