// The digests, CRC-32 and Base64 against their published test vectors, and the
// text built-ins on non-ASCII texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hash/builtins.h"
#include "hash/hash.h"
#include "unit/value/support.h"

namespace {

Value R(double d) { return Value_Real(d); }

// Hex digests of a whole string in one call. The incremental and file tests compare against these.
std::string Md5Of(const std::string& s) { return Hash_Md5Hex(s.data(), s.size()); }
std::string Sha1Of(const std::string& s) { return Hash_Sha1Hex(s.data(), s.size()); }

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The empty input covers hashing zero bytes. The 80-character input spans more than one 64-byte
  // block.
  for (const Case& c : cases) EXPECT_EQ(Md5Of(c.input), c.digest) << c.input;
}

TEST(Sha1, Fips180Vectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The million-byte input is reported by its size rather than printed.
  for (const Case& c : cases) EXPECT_EQ(Sha1Of(c.input), c.digest) << c.input.size() << " bytes";
}

// Fed in uneven pieces, the digests are those of the whole.
TEST(Digests, IncrementalEqualsWhole) {
  std::string text;
  // i*7 converted to char wraps around. Because 7 shares no factor with 256, the 1000 bytes
  // include all 256 byte values, not only text.
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7);
  // Piece sizes fall below, at and above the 64-byte block, plus sizes that never line up with it.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Md5 md5;
    Sha1 sha1;
    for (size_t at = 0; at < text.size(); at += piece) {
      // The last piece is cut to what remains. With 63-byte pieces, fifteen full ones cover 945
      // bytes and the last carries 55.
      md5.Update(text.data() + at, std::min(piece, text.size() - at));
      sha1.Update(text.data() + at, std::min(piece, text.size() - at));
    }
    // The digest from Final is turned into hex by Hash_Md5Text and must match the one-call result.
    EXPECT_EQ(Hash_Md5Text(md5.Final()), Md5Of(text)) << piece;
    EXPECT_EQ(Hash_Sha1Text(sha1.Final()), Sha1Of(text)) << piece;
  }
}

TEST(Crc32, CheckValues) {
  EXPECT_EQ(Hash_Crc32("123456789", 9), 0xCBF43926u);
  // No data gives 0.
  EXPECT_EQ(Hash_Crc32("", 0), 0u);
  EXPECT_EQ(Hash_Crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // The third argument continues from an earlier CRC, so chaining the 4-byte and 5-byte parts
  // gives the CRC of all 9 bytes.
  EXPECT_EQ(Hash_Crc32("56789", 5, Hash_Crc32("1234", 4)), 0xCBF43926u);
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* data;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    // Each vector is checked both ways: bytes to text, then text back to bytes.
    EXPECT_EQ(Base64_Encode(c.data, std::strlen(c.data)), c.text);
    std::vector<uint8_t> back = Base64_Decode(c.text);
    EXPECT_EQ(std::string(back.begin(), back.end()), c.data) << c.text;
  }
  // These bytes start with a zero, which strlen would stop at, so the length is passed explicitly.
  const uint8_t all[] = {0x00, 0xFB, 0xFF, 0x3E, 0x7F};
  EXPECT_EQ(Base64_Encode(all, 5), "APv/Pn8=");
}

// Decoding stops at '=' or the first character outside the alphabet; a cut
// final group gives the whole bytes it carries, a lone character nothing.
TEST(Base64, DecodingStopsAndCutGroups) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Zm9v=Zm9v", "foo"}, {"Zm9v Zm9v", "foo"}, {"Zm9v\nYmFy", "foo"}, {"Zm*v", "f"},
      {"Zm9vYg", "foob"},   {"Zm9vYmE", "fooba"}, {"Zm9vY", "foo"},      {"Z", ""},
      {"====", ""},         {"-_-_", ""},         {"Zm9v\xC3\xA9", "foo"},
  };
  // "Zm*v" keeps two characters, 12 bits, which hold one whole byte. "Zm9vY" ends with a lone
  // character after a full group, which adds nothing.
  for (const Case& c : cases) {
    std::vector<uint8_t> got = Base64_Decode(c.text);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes) << c.text;
  }
}

// The same lookup as in the buffer tests, over the hash built-ins.
BuiltinHandler HashHandler(const char* name) {
  for (const BuiltinDef& d : Hash_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

Value Call(const char* name, std::vector<Value> args) {
  Value result{};
  // Every argument is freed after the call; the result belongs to the caller.
  if (BuiltinHandler h = HashHandler(name)) h(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& a : args) Value_Free(&a);
  return result;
}

std::string CallText(const char* name, std::vector<Value> args) {
  Held r(Call(name, std::move(args)));
  EXPECT_TRUE(r.v.IsString()) << name;
  return r.v.AsText() ? r.v.AsText() : "";
}

// "é" is two UTF-8 bytes; "é€😀" is E9 00, AC 20, 00 F6 as cut 16-bit code units.
TEST(HashBuiltins, TextsInBothEncodings) {
  NoLeaks check;
  struct Case {
    const char* fn;
    const char* text;
    const char* want;
  } cases[] = {
      {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5_string_utf8", "\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
      {"md5_string_utf8", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "3b07a39fef0ac5d7ef21575e7315a482"},
      {"md5_string_unicode", "a", "4144e195f46de78a3623da7364d04f11"},
      {"md5_string_unicode", "\xC3\xA9", "ed71e8ffd3d8c47c1a2e22c53cd384aa"},
      {"md5_string_unicode", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "e64c1a2f88c140d6b0060762831a161f"},
      {"md5_string_unicode", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1_string_utf8", "\xC3\xA9", "bf15be717ac1b080b4f1c456692825891ff5073d"},
      {"sha1_string_unicode", "a", "0a04b971b03da607ce6c455184037b660ca89f78"},
      {"sha1_string_unicode", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "f5cb9bec6b928a50623c809ed24c02a27a8d523d"},
      {"base64_encode", "hi", "aGk="},
      {"base64_encode", "h", "aA=="},
      {"base64_encode", "\xC3\xA9", "w6k="},
      {"base64_decode", "w6k=", "\xC3\xA9"},
      {"base64_decode", "aGk=", "hi"},
      {"base64_decode", "aGk", "hi"},
      {"base64_decode", "aGkAaGk=", "hi"},  // up to the first zero byte
      {"base64_decode", "Zm9v!Zm9v", "foo"},
  };
  // Each text goes in as the only argument. The digest of the empty text under md5_string_unicode
  // equals that of zero bytes.
  for (const Case& c : cases) EXPECT_EQ(CallText(c.fn, {Str(c.text)}), c.want) << c.fn << " " << c.text;
}

TEST(HashBuiltins, WrongArgumentsGiveTheEmptyText) {
  NoLeaks check;
  // Every hash built-in is tried with a number, with no argument and with two arguments. Each must
  // return the empty text, not a number or nothing.
  for (const BuiltinDef& d : Hash_Builtins()) {
    EXPECT_EQ(CallText(d.name, {R(5)}), "") << d.name;
    EXPECT_EQ(CallText(d.name, {}), "") << d.name;
    EXPECT_EQ(CallText(d.name, {Str("a"), Str("b")}), "") << d.name;
  }
}

TEST(HashBuiltins, Files) {
  NoLeaks check;
  char dir[] = "/tmp/mavrin-hash-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // Static, so the lambda passed to Hash_SetReadPath can reach it without a capture.
  static std::string folder;
  folder = dir;
  FILE* f = std::fopen((folder + "/data.bin").c_str(), "wb");
  ASSERT_TRUE(f);
  std::string big(5000, 'x');  // more than one 2048-byte piece
  std::fwrite(big.data(), 1, big.size(), f);
  std::fclose(f);
  // Maps a name into the temporary folder, or to the empty string when nothing exists there. The
  // file built-ins turn that into the empty text.
  Hash_SetReadPath([](const std::string& name) {
    std::string p = folder + "/" + name;
    return access(p.c_str(), F_OK) == 0 ? p : std::string();
  });
  EXPECT_EQ(CallText("md5_file", {Str("data.bin")}), Md5Of(big));
  EXPECT_EQ(CallText("sha1_file", {Str("data.bin")}), Sha1Of(big));
  EXPECT_EQ(CallText("md5_file", {Str("missing.bin")}), "");
  EXPECT_EQ(CallText("sha1_file", {Str("missing.bin")}), "");
  EXPECT_EQ(CallText("md5_file", {Str(".")}), "");  // a folder is not a file
  Hash_SetReadPath(nullptr);
  // With no resolver set, even an existing file gives the empty text.
  EXPECT_EQ(CallText("md5_file", {Str("data.bin")}), "");
  // The file goes first, because rmdir only removes an empty folder.
  std::remove((folder + "/data.bin").c_str());
  rmdir(dir);
}

}  // namespace
