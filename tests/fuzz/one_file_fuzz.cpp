// Arbitrary text as a one-file game: directives are checked or reported, never
// crash, and every code piece maps its bytes to lines of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/one_file.h"

namespace {
void CheckCode(const JsonValue& v, int lines) {
  if (v.kind == JsonValue::Kind::String && v.wholeLines) {
    for (size_t i = 0; i <= v.text.size(); ++i) {
      JsonValue::Place p = v.PlaceOf(i);
      if (p.line < 1 || p.line > lines + 1 || p.column < 1) std::abort();
    }
  }
  for (const JsonValue& item : v.items) CheckCode(item, lines);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  JsonValue root;
  std::vector<PackError> errors;
  bool ok = OneFile_TextToManifest("game.zol", text, root, errors);
  if (ok != errors.empty() || root.kind != JsonValue::Kind::Object) std::abort();
  int lines = 1;
  for (char c : text) lines += c == '\n';
  for (const PackError& e : errors)
    if (e.file != "game.zol" || e.line < 1 || e.line > lines || e.column < 1) std::abort();
  CheckCode(root, lines);
  return 0;
}
