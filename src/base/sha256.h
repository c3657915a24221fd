// SHA-256 (FIPS 180-4): for the web page's Content-Security-Policy (the
// page names the hash of its own script and style, so that nothing else
// inline runs or styles it), and for the marks by which a saved state
// knows the logs it was made from again.
#ifndef QUILLBOX_BASE_SHA256_H_
#define QUILLBOX_BASE_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox {

/// The 32-byte digest of `bytes`.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

/// The digest in base64, as a CSP source names it ('sha256-...').
std::string Sha256Base64(std::string_view bytes);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_SHA256_H_
