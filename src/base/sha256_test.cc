/*
 * Checks digests against known values in hex, and one in base64, with lengths that reach both the
 * one-block and the two-block tail.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quillbox {
namespace {

std::string Hex(std::string_view bytes) {
  std::string hex;
  char digits[3];
  for (uint8_t byte : Sha256(bytes)) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

TEST(Sha256Test, TheStandardsVectorsAndTheirBase64) {
  // FIPS 180-4's examples: one block, none, two (the padding spills over),
  // and a million bytes.
  EXPECT_EQ(Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // These 56 bytes and the 9 of padding make 65, one too many for a single block.
  EXPECT_EQ(Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million is 15625 times 64, so the tail holds padding alone.
  EXPECT_EQ(Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Sha256Base64("abc"),
            "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

}  // namespace
}  // namespace quillbox
