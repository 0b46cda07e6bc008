// The text functions over arbitrary bytes: texts from files, the network and
// save data reach them unchecked. No crash, no read past a text, no leak, no
// endless loop, and a few properties that must hold for any input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory.h"
#include "stringmath/stringmath.h"
#include "value/report.h"

namespace {

BuiltinHandler Find(const char* name) {
  for (const BuiltinDef& d : Math_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  std::abort();
}

Value Call(const char* name, std::vector<Value> args) {
  Value result{};
  Find(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& a : args) Value_Free(&a);
  return result;
}
std::string Text(Value v) {
  std::string s = v.AsText() ? v.AsText() : "";
  Value_Free(&v);
  return s;
}
double Real(Value v) {
  double d = v.AsReal();
  Value_Free(&v);
  return d;
}
Value S(const std::string& s) { return Value_String(s.c_str()); }
Value R(double d) { return Value_Real(d); }

// Strict UTF-8 (shortest forms): there, equal character codes mean equal bytes.
bool WellFormed(const std::string& s) {
  size_t i = 0;
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    uint8_t n = i + 1 < s.size() ? static_cast<uint8_t>(s[i + 1]) : 0;
    if (b < 0x80) i += 1;
    else if (b >= 0xC2 && b <= 0xDF && cont(1)) i += 2;
    else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2) && (b != 0xE0 || n >= 0xA0)) i += 3;
    else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3) && (b != 0xF0 || n >= 0x90) &&
             (b != 0xF4 || n <= 0x8F))
      i += 4;
    else return false;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OutputConsole.SetEchoToStdout(false);
  DebugConsole.SetEchoToStdout(false);
  CodeError_SetReporter([](const char*, bool) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const MemStats before = Mem_GetStats();
  {
    // Two numbers, then up to three texts separated by zero bytes.
    double n1 = static_cast<int8_t>(data[0]) / 2.0;
    double n2 = static_cast<int8_t>(data[1]) / 2.0;
    std::vector<std::string> parts(3);
    size_t k = 0;
    for (size_t i = 2; i < size; ++i) {
      if (data[i] == 0) {
        if (++k == parts.size()) break;
      } else {
        parts[k].push_back(static_cast<char>(data[i]));
      }
    }
    const std::string &a = parts[0], &b = parts[1], &c = parts[2];

    double length = Real(Call("string_length", {S(a)}));
    Check(length <= a.size());
    Check(Real(Call("string_byte_length", {S(a)})) == a.size());
    Check(Text(Call("string_copy", {S(a), R(1), R(length)})) == a);
    double pos = Real(Call("string_pos", {S(b), S(a)}));
    Check(pos >= 0 && pos <= length);
    Check(Real(Call("string_count", {S(b), S(a)})) <= a.size());
    std::string same = Text(Call("string_replace_all", {S(a), S(b), S(b)}));
    if (WellFormed(a) && WellFormed(b)) Check(same == a);
    std::string replaced = Text(Call("string_replace", {S(a), S(b), S(c)}));
    // Matches compare character codes, so the bytes replaced may differ from b's
    // when either text is malformed.
    Check(pos == 0 ? replaced == a : replaced.find(c) != std::string::npos);
    Text(Call("string_replace_all", {S(a), S(b), S(c)}));
    std::string inserted = Text(Call("string_insert", {S(b), S(a), R(n1)}));
    Check(inserted.size() == a.size() + b.size());
    std::string deleted = Text(Call("string_delete", {S(a), R(n1), R(n2)}));
    Check(deleted.size() <= a.size());
    Text(Call("string_copy", {S(a), R(n1), R(n2)}));
    Text(Call("string_char_at", {S(a), R(n1)}));
    Real(Call("string_byte_at", {S(a), R(n1)}));
    Text(Call("string_set_byte_at", {S(a), R(n1), R(n2)}));
    // Overlong forms of letters come out as the one-byte letter.
    Check(Text(Call("string_lower", {S(a)})).size() <= a.size());
    Check(Text(Call("string_upper", {S(a)})).size() <= a.size());
    Check(Text(Call("string_letters", {S(a)})).size() <= length);
    Check(Text(Call("string_digits", {S(a)})).size() <= length);
    Check(Text(Call("string_lettersdigits", {S(a)})).size() <= length);
    Text(Call("string_repeat", {S(b), R(n1)}));
    Real(Call("ord", {S(a)}));
    Real(Call("real", {S(a)}));
    Text(Call("string_format", {R(n1 * 1000), R(n1), R(n2)}));
    Text(Call("chr", {R(n1 * 1000)}));
    Text(Call("string", {S(a)}));
  }
  const MemStats after = Mem_GetStats();
  if (after.blocksInUse != before.blocksInUse) std::abort();
  return 0;
}
