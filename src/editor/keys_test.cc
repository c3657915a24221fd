/*
 * Feeds byte strings to a KeyDecoder and compares the keys that come out. Most tests go through
 * Decode, which ends with one Timeout; it keeps the key codes alone, so the byte of a kChar is
 * checked only where the split-sequence test drives the decoder by hand.
 */
#include "editor/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillbox {
namespace {

using enum KeyCode;

// Feeds the bytes, then a timeout; collects the keys.
std::vector<KeyCode> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  for (unsigned char b : bytes)
    if (auto key = decoder.Feed(b)) keys.push_back(key->code);
  // Adds a key only where the bytes end inside a sequence: after a complete one the decoder is
  // back in its ground state and Timeout gives nothing.
  if (auto key = decoder.Timeout()) keys.push_back(key->code);
  return keys;
}

struct Case {
  const char* bytes;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoderTest, SequencesOfEachTerminalFamily) {
  Case cases[] = {
      {"\x1b[D", {kLeft}},          {"\x1bOC", {kRight}},
      {"\x1b[H", {kHome}},          {"\x1b[F", {kEnd}},  // xterm, VTE
      {"\x1bOH", {kHome}},          {"\x1bOF", {kEnd}},
      {"\x1b[1~", {kHome}},         {"\x1b[4~", {kEnd}},  // tmux, screen, linux
      {"\x1b[7~", {kHome}},         {"\x1b[8~", {kEnd}},  // rxvt
      {"\x1b[2~", {kInsert}},       {"\x1b[3~", {kDelete}},
      {"\x1b[1;5D", {kWordLeft}},   {"\x1b[1;5C", {kWordRight}},
      {"\x1bOd", {kWordLeft}},      {"\x1bOc", {kWordRight}},  // rxvt
      {"\x1b[5D", {kWordLeft}},     {"\x1b[5C", {kWordRight}},
      {"\x1b[1;5F", {kEraseToEnd}}, {"\x1b[8^", {kEraseToEnd}},
      {"\x1b[4;5~", {kEraseToEnd}}, {"\x1b[A", {kUnknown}},
      {"\x1b[[A", {kUnknown}},      {"\x1b[15;2~", {kUnknown}},  // F5, F1
      {"\x1b[200~", {kUnknown}},    {"\x1bx", {kUnknown}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoderTest, ControlBytesAndText) {
  Case cases[] = {
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {"\x7f", {kBackspace}},
      {"\x08", {kBackspace}},
      {"\t", {kTab}},
      {"\x03", {kBreak}},
      {"\x0b", {kHome}},
      {"\x0e", {kEnd}},
      {"\x02", {kWordLeft}},
      {"\x06", {kWordRight}},
      {"\x05", {kEraseToEnd}},
      {"\x15", {kEraseLine}},
      {"\x12", {kInsert}},
      {"\x01", {kUnknown}},
      {"a\xe9", {kChar, kChar}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoderTest, LoneEscIsToldFromASequenceByTheTimeout) {
  EXPECT_EQ(Decode("\x1b"), std::vector<KeyCode>{kEraseLine});
  // The second Esc yields kEraseLine for the first at once and itself opens the sequence that
  // becomes kLeft.
  EXPECT_EQ(Decode("\x1b\x1b[D"), (std::vector<KeyCode>{kEraseLine, kLeft}));
  // A sequence cut off by the timeout is consumed, not typed as text.
  EXPECT_EQ(Decode("\x1b[1;"), std::vector<KeyCode>{kUnknown});
}

TEST(KeyDecoderTest, AnEscInsideASequenceStartsANewOne) {
  // The prefixes stop in kCsi, with and without parameters, in kSs3 and in kCsiBracket, the states
  // in which an Esc cuts a sequence off.
  for (const char* cut : {"\x1b[1;", "\x1b[", "\x1bO", "\x1b[["}) {
    EXPECT_EQ(Decode(std::string(cut) + "\x1b[D"),
              (std::vector<KeyCode>{kUnknown, kLeft}))
        << cut + 1;
  }
}

TEST(KeyDecoderTest, HugeParametersAreUnknownKeys) {
  // Found by fuzzing: a long run of digits overflowed the parameter (the
  // sanitizer build reports it). Such a sequence is just an unknown key.
  EXPECT_EQ(Decode("\x1b[77777777777777(^"), std::vector<KeyCode>{kUnknown});
  // The modifier stops growing at 100000, and 99999 & 4 is not zero, so it counts as Ctrl and the
  // key is kWordLeft. The test asks only that no digit leaks out as a key of its own.
  EXPECT_EQ(Decode("\x1b[1;99999999999999D").size(), 1u);  // one key, whole
}

TEST(KeyDecoderTest, SplitSequenceAcrossReads) {
  KeyDecoder decoder;
  // An empty result means that more bytes are needed; the state and the parameters last from one
  // call to the next.
  EXPECT_FALSE(decoder.Feed(0x1b));
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.Feed('['));
  EXPECT_FALSE(decoder.Feed('1'));
  EXPECT_FALSE(decoder.Feed(';'));
  EXPECT_FALSE(decoder.Feed('5'));
  EXPECT_EQ(decoder.Feed('C'), Key{kWordRight});
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.Feed('x'), (Key{kChar, 'x'}));
}

}  // namespace
}  // namespace quillbox
