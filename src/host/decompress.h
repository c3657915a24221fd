// Compressed logs: a rotated callers log is often kept gzip- or
// xz-compressed. The format is known by the stream's first bytes, never by
// the file's name, and the log's own bytes come out of the decompressor
// exactly as the uncompressed file would hold them.
//
// gzip, xz and bzip2 are read (each where the build found its library);
// zstd, lz4, zip, 7z and compress (.Z) are known by their first bytes and
// refused, so that a log in them is never scanned as text.
//
// Contract: a corrupt stream, or one that ends before its end, is a read
// error ("Device I/O error") with a cause that says which; a format this
// build cannot read (built without its library, or one never read) is
// "Illegal function call" with a cause that names the format and the
// command that decompresses it.
#ifndef QUILLBOX_HOST_DECOMPRESS_H_
#define QUILLBOX_HOST_DECOMPRESS_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace quillbox {

enum class LogFormat {
  kPlain,
  kGzip,
  kXz,
  kBzip2,
  kZstd,
  kLz4,
  kZip,
  k7z,
  kCompress,
};

/// Pure: the format a stream beginning with `head` is in; nothing while
/// `head` is too short to tell (empty, or a proper prefix of a compressed
/// format's magic bytes).
std::optional<LogFormat> SniffFormat(std::string_view head);

/// The name of a compressed `format` ("gzip"); "plain" for kPlain.
std::string_view FormatName(LogFormat format);

/// The most bytes SniffFormat needs to decide.
inline constexpr size_t kSniffBytes = 6;

class Decompressor {
 public:
  /// The decompressor for `format`; null for kPlain. Throws RunError when
  /// this build cannot read it.
  static std::unique_ptr<Decompressor> For(LogFormat format);
  virtual ~Decompressor() = default;
  /// Whether more input may follow what a Decode call is given.
  enum class InputEnd { kMayFollow, kNoneFollows };
  /// What a Decode call did: the input bytes it took, the bytes it made.
  struct Decoded {
    size_t used = 0;
    size_t made = 0;
  };
  /// Decodes from `in` into [out, out + room). Nothing made with all input
  /// used means more input is needed. Throws RunError.
  virtual Decoded Decode(std::string_view in, InputEnd end, char* out,
                         size_t room) = 0;
  /// Bytes after the stream's end that are neither padding nor more of it
  /// were passed over.
  virtual bool trailing_garbage() const { return false; }
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_DECOMPRESS_H_
