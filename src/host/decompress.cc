#include "host/decompress.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "base/errors.h"

#if QUILLBOX_HAVE_ZLIB
#include <zlib.h>
#endif
#if QUILLBOX_HAVE_LZMA
#include <lzma.h>
#endif
#if QUILLBOX_HAVE_BZIP2
#include <bzlib.h>
#endif

namespace quillbox {
namespace {

// Each format: its first bytes, its name in "a NAME-compressed log", and
// what a user runs to decompress it.
struct Magic {
  std::string_view bytes;
  LogFormat format;
  const char* name;
  const char* command;
};
constexpr Magic kMagics[] = {
    {"\x1f\x8b", LogFormat::kGzip, "gzip", "gunzip"},
    {{"\xfd"
      "7zXZ\0",
      6},
     LogFormat::kXz,
     "xz",
     "unxz"},
    // and a block size, '1' to '9'
    {"BZh", LogFormat::kBzip2, "bzip2", "bunzip2"},
    {"\x28\xb5\x2f\xfd", LogFormat::kZstd, "zstd", "unzstd"},
    {"\x04\x22\x4d\x18", LogFormat::kLz4, "lz4", "unlz4"},
    {"PK\x03\x04", LogFormat::kZip, "zip", "unzip"},
    {"7z\xbc\xaf\x27\x1c", LogFormat::k7z, "7z", "7z x"},
    {"\x1f\x9d", LogFormat::kCompress, "compress", "uncompress"},
};

}  // namespace

std::string_view FormatName(LogFormat format) {
  for (const Magic& magic : kMagics)
    if (magic.format == format) return magic.name;
  return "plain";
}

namespace {

// A format this build does not read: refused, with how to read it.
[[noreturn, maybe_unused]] void Refuse(LogFormat format, const char* why) {
  const Magic* magic =
      std::find_if(std::begin(kMagics), std::end(kMagics),
                   [&](const Magic& m) { return m.format == format; });
  bool known = magic != std::end(kMagics);
  throw RunError(ErrorNumber::kIllegalFunctionCall,
                 std::string(format == LogFormat::kXz ? "an " : "a ") +
                     (known ? magic->name : "compressed") +
                     "-compressed log, which " + why +
                     ": decompress it first with " +
                     (known ? magic->command : "its own tool"));
}

[[noreturn, maybe_unused]] void Corrupt(std::string_view format,
                                        std::string_view what) {
  throw RunError(ErrorNumber::kDeviceIoError, "the " + std::string(format) +
                                                  " stream is corrupt (" +
                                                  std::string(what) + ")");
}

[[noreturn, maybe_unused]] void NoMemory() {
  throw RunError(ErrorNumber::kOutOfMemory,
                 "no memory for decompressing the log");
}

[[noreturn, maybe_unused]] void CutShort(std::string_view format) {
  throw RunError(ErrorNumber::kDeviceIoError,
                 "the " + std::string(format) +
                     " stream ends before its end: the file is cut short");
}

#if QUILLBOX_HAVE_ZLIB
// One gzip member after another, as `gzip -c a b` writes them. After a
// complete member, as gzip reads it: zero bytes (a tape's or a rotation
// tool's padding) are passed over, and anything else that is not another
// member is trailing garbage, passed over with a warning.
class GzipDecompressor : public Decompressor {
 public:
  GzipDecompressor() {
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) NoMemory();
  }
  ~GzipDecompressor() override { inflateEnd(&z_); }
  bool trailing_garbage() const override { return garbage_; }
  Decoded Decode(std::string_view input, InputEnd end, char* out,
                 size_t room) override {
    const char* const in = input.data();
    const size_t size = input.size();
    const bool at_end = end == InputEnd::kNoneFollows;
    size_t used = 0;
    if (ended_) {
      if (size == 0) return {};
      if (std::optional<size_t> passed = NextMember(in, size, at_end))
        return {*passed, 0};
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z_.avail_in = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(std::min<size_t>(room, 1u << 30));
    int result = inflate(&z_, Z_NO_FLUSH);
    used = static_cast<size_t>(reinterpret_cast<const char*>(z_.next_in) - in);
    size_t made =
        static_cast<size_t>(reinterpret_cast<char*>(z_.next_out) - out);
    switch (result) {
      case Z_STREAM_END:
        ended_ = true;
        break;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: more input is needed
        break;
      case Z_MEM_ERROR:
        NoMemory();
      default:
        Corrupt("gzip", z_.msg != nullptr ? z_.msg : "bad data");
    }
    if (made == 0 && at_end && used == size && !ended_) CutShort("gzip");
    return {used, made};
  }

 private:
  static constexpr char kMagic[] = "\x1f\x8b";
  /// After a member's end: none when another member starts at `in` (the
  /// decoder is then ready for it); else how many bytes are passed over.
  std::optional<size_t> NextMember(const char* in, size_t size, bool at_end) {
    if (!garbage_) {
      bool held = held_;
      held_ = false;
      if (!padded_ &&
          (held ? in[0] == kMagic[1]
                : size >= 2 && in[0] == kMagic[0] && in[1] == kMagic[1])) {
        inflateReset(&z_);  // its header is checked as it is read
        if (held) {
          // The member's first byte came at the end of the input before.
          z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kMagic));
          z_.avail_in = 1;
          Bytef none;
          z_.next_out = &none;
          z_.avail_out = 0;
          inflate(&z_, Z_NO_FLUSH);
        }
        ended_ = false;
        return std::nullopt;
      }
      if (!padded_ && !held && size == 1 && in[0] == kMagic[0] && !at_end) {
        held_ = true;  // whether a member follows, the next byte tells
        return 1;
      }
      garbage_ = held || std::find_if(in, in + size, [](char c) {
                           return c != 0;
                         }) != in + size;
      padded_ = true;  // zeros end the members, as gzip reads them
    }
    return size;  // zeros, or garbage and all that follows it
  }
  z_stream z_ = {};
  bool ended_ = false;
  bool held_ = false;     // a byte that may start a member is held
  bool padded_ = false;   // zeros came after the last member
  bool garbage_ = false;  // bytes after the last member that are not zeros
};
#endif

#if QUILLBOX_HAVE_LZMA
class XzDecompressor : public Decompressor {
 public:
  XzDecompressor() {
    if (lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
      NoMemory();
  }
  ~XzDecompressor() override { lzma_end(&s_); }
  Decoded Decode(std::string_view input, InputEnd end, char* out,
                 size_t room) override {
    const char* const in = input.data();
    const size_t size = input.size();
    const bool at_end = end == InputEnd::kNoneFollows;
    size_t used = 0;
    if (ended_) {
      if (size != 0) Corrupt("xz", "data after the end of the stream");
      return {};
    }
    s_.next_in = reinterpret_cast<const uint8_t*>(in);
    s_.avail_in = size;
    s_.next_out = reinterpret_cast<uint8_t*>(out);
    s_.avail_out = room;
    lzma_ret result = lzma_code(&s_, at_end ? LZMA_FINISH : LZMA_RUN);
    used = size - s_.avail_in;
    size_t made = room - s_.avail_out;
    switch (result) {
      case LZMA_STREAM_END:
        ended_ = true;
        break;
      case LZMA_OK:
        break;
      case LZMA_BUF_ERROR:
        if (at_end) CutShort("xz");
        break;
      case LZMA_MEM_ERROR:
        NoMemory();
      case LZMA_FORMAT_ERROR:
        Corrupt("xz", "not in the .xz format");
      case LZMA_OPTIONS_ERROR:
        Corrupt("xz", "unsupported options");
      default:
        Corrupt("xz", "bad data");
    }
    if (made == 0 && at_end && used == size && !ended_) CutShort("xz");
    return {used, made};
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};
#endif

#if QUILLBOX_HAVE_BZIP2
// One bzip2 stream after another, as `bzip2 -c a b` and pbzip2 write them.
class Bzip2Decompressor : public Decompressor {
 public:
  Bzip2Decompressor() { Start(); }
  ~Bzip2Decompressor() override { BZ2_bzDecompressEnd(&s_); }
  Decoded Decode(std::string_view input, InputEnd end, char* out,
                 size_t room) override {
    const char* const in = input.data();
    const size_t size = input.size();
    const bool at_end = end == InputEnd::kNoneFollows;
    size_t used = 0;
    if (ended_) {
      if (size == 0) return {};
      // Another stream follows; its header is checked.
      BZ2_bzDecompressEnd(&s_);
      s_ = {};
      Start();
      ended_ = false;
    }
    s_.next_in = const_cast<char*>(in);
    s_.avail_in = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    s_.next_out = out;
    s_.avail_out = static_cast<unsigned>(std::min<size_t>(room, 1u << 30));
    int result = BZ2_bzDecompress(&s_);
    used = static_cast<size_t>(s_.next_in - in);
    size_t made = static_cast<size_t>(s_.next_out - out);
    switch (result) {
      case BZ_STREAM_END:
        ended_ = true;
        break;
      case BZ_OK:
        break;
      case BZ_MEM_ERROR:
        NoMemory();
      case BZ_DATA_ERROR_MAGIC:
        Corrupt("bzip2", "not in the .bz2 format");
      default:
        Corrupt("bzip2", "bad data");
    }
    if (made == 0 && at_end && used == size && !ended_) CutShort("bzip2");
    return {used, made};
  }

 private:
  void Start() {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) NoMemory();
  }
  bz_stream s_ = {};
  bool ended_ = false;
};
#endif

}  // namespace

std::optional<LogFormat> SniffFormat(std::string_view head) {
  if (head.empty()) return std::nullopt;
  for (const Magic& magic : kMagics) {
    // bzip2's magic goes on with its block size, a digit from 1 to 9.
    std::string_view bytes = magic.bytes;
    size_t whole = bytes.size() + (magic.format == LogFormat::kBzip2);
    size_t n = std::min(head.size(), whole);
    if (head.substr(0, std::min(n, bytes.size())) !=
        bytes.substr(0, std::min(n, bytes.size())))
      continue;
    if (n < whole) return std::nullopt;
    if (magic.format == LogFormat::kBzip2 &&
        (head[bytes.size()] < '1' || head[bytes.size()] > '9'))
      continue;
    return magic.format;
  }
  return LogFormat::kPlain;
}

std::unique_ptr<Decompressor> Decompressor::For(LogFormat format) {
  switch (format) {
    case LogFormat::kGzip:
#if QUILLBOX_HAVE_ZLIB
      return std::make_unique<GzipDecompressor>();
#else
      Refuse(format, "this quillbox was built without zlib to read");
#endif
    case LogFormat::kXz:
#if QUILLBOX_HAVE_LZMA
      return std::make_unique<XzDecompressor>();
#else
      Refuse(format, "this quillbox was built without liblzma to read");
#endif
    case LogFormat::kBzip2:
#if QUILLBOX_HAVE_BZIP2
      return std::make_unique<Bzip2Decompressor>();
#else
      Refuse(format, "this quillbox was built without libbz2 to read");
#endif
    case LogFormat::kZstd:
    case LogFormat::kLz4:
    case LogFormat::kZip:
    case LogFormat::k7z:
    case LogFormat::kCompress:
      Refuse(format, "quillbox does not read");
    case LogFormat::kPlain:
      break;
  }
  return nullptr;
}

}  // namespace quillbox
