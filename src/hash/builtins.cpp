// md5_*, sha1_* and base64_* on texts and files. Every one takes exactly one
// String and gives a String; anything else gives the empty text.
#include "hash/builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "hash/hash.h"
#include "stringmath/chars.h"

namespace {

HashReadPathFn g_readPath = nullptr;

// The text argument of a call with exactly one String; null otherwise (the
// result is then the empty text).
const char* OnlyText(Value& result, int argc, const Value* args) {
  Result_Text(result, "");
  if (argc != 1 || !args[0].IsString()) return nullptr;
  const char* t = Arg_Text(args[0]);
  return t ? t : "";
}

// The text's characters as 16-bit little-endian code units.
std::vector<uint8_t> Utf16Units(std::string_view text) {
  std::vector<uint8_t> units;
  units.reserve(text.size() * 2);
  for (size_t pos = 0; pos < text.size();) {
    CharCode c;
    pos += Chars_Decode(text, pos, &c);
    units.push_back(static_cast<uint8_t>(c));
    units.push_back(static_cast<uint8_t>(c >> 8));
  }
  return units;
}

// Feeds the named file to `update` in pieces; false when it cannot be read.
template <class Digest>
bool DigestFile(const char* name, Digest& digest) {
  if (!g_readPath) return false;
  std::string path = g_readPath(name);
  if (path.empty()) return false;
  // Non-blocking open: a FIFO planted in the save area must not stall the game.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  uint8_t piece[2048];
  for (;;) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n <= 0) break;
    digest.Update(piece, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

void F_base64_encode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  Result_Text(result, Base64_Encode(t, std::strlen(t)));
}

void F_base64_decode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  std::vector<uint8_t> bytes = Base64_Decode(t);
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;  // a text ends at its first zero byte
  Result_Text(result, std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

void F_md5_string_unicode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  std::vector<uint8_t> units = Utf16Units(t);
  Result_Text(result, Hash_Md5Hex(units.data(), units.size()));
}

void F_md5_string_utf8(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  Result_Text(result, Hash_Md5Hex(t, std::strlen(t)));
}

void F_md5_file(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  Md5 md5;
  if (DigestFile(t, md5)) Result_Text(result, Hash_Md5Text(md5.Final()));
}

void F_sha1_string_unicode(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  std::vector<uint8_t> units = Utf16Units(t);
  Result_Text(result, Hash_Sha1Hex(units.data(), units.size()));
}

void F_sha1_string_utf8(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  Result_Text(result, Hash_Sha1Hex(t, std::strlen(t)));
}

void F_sha1_file(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const char* t = OnlyText(result, argc, args);
  if (!t) return;
  Sha1 sha1;
  if (DigestFile(t, sha1)) Result_Text(result, Hash_Sha1Text(sha1.Final()));
}

const BuiltinDef kBuiltins[] = {
    {"base64_encode", F_base64_encode, 1},
    {"base64_decode", F_base64_decode, 1},
    {"md5_string_unicode", F_md5_string_unicode, 1},
    {"md5_string_utf8", F_md5_string_utf8, 1},
    {"md5_file", F_md5_file, 1},
    {"sha1_string_unicode", F_sha1_string_unicode, 1},
    {"sha1_string_utf8", F_sha1_string_utf8, 1},
    {"sha1_file", F_sha1_file, 1},
};

}  // namespace

void Hash_SetReadPath(HashReadPathFn fn) { g_readPath = fn; }

std::span<const BuiltinDef> Hash_Builtins() { return kBuiltins; }
