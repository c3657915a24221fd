#include "host/decompress.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/errors.h"

#if QUILLBOX_HAVE_ZLIB
#include <zlib.h>
#endif
#if QUILLBOX_HAVE_LZMA
#include <lzma.h>
#endif

namespace quillbox {
namespace {

constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kXzMagic = {
    "\xfd"
    "7zXZ\0",
    6};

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
// One gzip member after another, as `gzip -c a b` writes them.
class GzipDecompressor : public Decompressor {
 public:
  GzipDecompressor() {
    if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) NoMemory();
  }
  ~GzipDecompressor() override { inflateEnd(&z_); }
  size_t Decode(const char* in, size_t size, bool at_end, size_t& used,
                char* out, size_t room) override {
    used = 0;
    if (ended_) {
      if (size == 0) return 0;
      inflateReset(&z_);  // another member follows; its header is checked
      ended_ = false;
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
    return made;
  }

 private:
  z_stream z_ = {};
  bool ended_ = false;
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
  size_t Decode(const char* in, size_t size, bool at_end, size_t& used,
                char* out, size_t room) override {
    used = 0;
    if (ended_) {
      if (size != 0) Corrupt("xz", "data after the end of the stream");
      return 0;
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
    return made;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};
#endif

}  // namespace

std::optional<LogFormat> SniffFormat(std::string_view head) {
  if (head.empty()) return std::nullopt;
  for (auto [magic, format] : {std::pair{kGzipMagic, LogFormat::kGzip},
                               std::pair{kXzMagic, LogFormat::kXz}}) {
    size_t n = std::min(head.size(), magic.size());
    if (head.substr(0, n) != magic.substr(0, n)) continue;
    if (n < magic.size()) return std::nullopt;
    return format;
  }
  return LogFormat::kPlain;
}

std::unique_ptr<Decompressor> Decompressor::For(LogFormat format) {
  switch (format) {
    case LogFormat::kGzip:
#if QUILLBOX_HAVE_ZLIB
      return std::make_unique<GzipDecompressor>();
#else
      throw RunError(ErrorNumber::kIllegalFunctionCall,
                     "a gzip-compressed log, which this quillbox was built "
                     "without zlib to read: decompress it first with gunzip");
#endif
    case LogFormat::kXz:
#if QUILLBOX_HAVE_LZMA
      return std::make_unique<XzDecompressor>();
#else
      throw RunError(ErrorNumber::kIllegalFunctionCall,
                     "an xz-compressed log, which this quillbox was built "
                     "without liblzma to read: decompress it first with unxz");
#endif
    case LogFormat::kPlain:
      break;
  }
  return nullptr;
}

}  // namespace quillbox
