// Byte sinks: where a channel's bytes end up. The core writes to a ByteSink
// and never to a file descriptor, so tests collect the bytes in a string.
#ifndef QUILLBOX_BASE_SINK_H_
#define QUILLBOX_BASE_SINK_H_

#include <string>
#include <string_view>

namespace quillbox {

/// Receives bytes in order. Write may throw RunError (a full disk, ...).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  /// Sends on what is held back, where the sink holds any. May throw.
  virtual void Flush() {}
};

/// Keeps everything written, for tests and for building texts.
class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  /// The text, to append to in place.
  std::string& buffer() { return text_; }
  /// Empty again, keeping the room.
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SINK_H_
