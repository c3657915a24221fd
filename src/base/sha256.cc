/*
 * Hashes bytes held whole in memory, and can spell the digest in base64. Sha256 folds each full
 * 64-byte block into eight 32-bit words through Compress, then does the same with a padded copy of
 * the leftover bytes. Sha256Base64 encodes what Sha256 returns. No state is kept between calls.
 */
#include "base/sha256.h"

namespace quillbox {
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t Rotate(uint32_t x, int n) { return x >> n | x << (32 - n); }

void Compress(uint32_t (&state)[8], const uint8_t* block) {
  uint32_t w[64];
  // Puts the first byte highest whatever the machine's byte order.
  for (size_t i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    // The shift binds tighter than ^, so the last term is a plain shift, not a rotation.
    uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
    uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = state[i];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
    uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t t1 = v[7] + s1 + choose + kRound[i] + w[i];
    uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
    uint32_t major = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    // Runs from the top down so that no word is overwritten before it is copied. Afterwards v[4]
    // holds the old v[3], to which t1 is added.
    for (int k = 7; k > 0; --k) v[k] = v[k - 1];
    v[4] += t1;
    v[0] = t1 + s0 + major;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

}  // namespace

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // For 150 bytes, 128 are hashed in place and 22 go to the tail.
  size_t whole = bytes.size() / 64 * 64;
  for (size_t at = 0; at < whole; at += 64) Compress(state, data + at);
  // The last bytes, a one bit, zeros and the length in bits: one or two
  // blocks.
  uint8_t tail[128] = {};
  size_t left = bytes.size() - whole;
  for (size_t i = 0; i < left; ++i) tail[i] = data[whole + i];
  tail[left] = 0x80;
  // The 9 are the 0x80 byte and the eight length bytes: 55 bytes left still fit one block, 56 need
  // two.
  size_t end = left + 9 <= 64 ? 64 : 128;
  uint64_t bits = uint64_t{bytes.size()} * 8;
  for (int i = 0; i < 8; ++i)
    tail[end - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  for (size_t at = 0; at < end; at += 64) Compress(state, tail + at);
  std::array<uint8_t, 32> digest;
  // Each word gives four bytes, highest first: byte 5 is state[1] >> 16.
  for (int i = 0; i < 32; ++i)
    digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

std::string Sha256Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::array<uint8_t, 32> digest = Sha256(bytes);
  std::string text;
  // The 32 bytes make ten groups of three and one of two, so the text is 44 characters and ends in
  // one '='.
  for (size_t i = 0; i < digest.size(); i += 3) {
    uint32_t group = uint32_t{digest[i]} << 16;
    if (i + 1 < digest.size()) group |= uint32_t{digest[i + 1]} << 8;
    if (i + 2 < digest.size()) group |= digest[i + 2];
    size_t have = digest.size() - i;  // bytes in this group, 3 but the last
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += have > 1 ? kDigits[group >> 6 & 63] : '=';
    text += have > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

}  // namespace quillbox
