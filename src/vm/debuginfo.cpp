// Instruction offset to source line, from the debug file's {offset, position}
// pairs and the entry's source text.
#include <cctype>
#include <cstring>

#include "core/bytes.h"
#include "vm/vm.h"

namespace {
// A "#line " directive line: a name and a number, in either order.
bool ParseLineDirective(const char* begin, const char* end, int32_t& number, std::string& name) {
  static constexpr char kPrefix[] = "#line ";
  const size_t prefix = sizeof kPrefix - 1;
  if (static_cast<size_t>(end - begin) < prefix || std::memcmp(begin, kPrefix, prefix) != 0) return false;
  std::string tokens[2];
  int count = 0;
  const char* p = begin + prefix;
  while (p < end && count < 2) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* s = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    if (p > s) tokens[count++] = std::string(s, p);
  }
  if (count != 2) return false;
  auto numeric = [](const std::string& t) {
    size_t i = t[0] == '-' ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return true;
  };
  int which = numeric(tokens[1]) ? 1 : numeric(tokens[0]) ? 0 : -1;
  if (which < 0) return false;
  number = static_cast<int32_t>(std::strtol(tokens[which].c_str(), nullptr, 10));
  name = tokens[1 - which];
  return true;
}
}  // namespace

VMSourceLine VM_FindLine(const VMBuffer* debugInfo, const char* source, uint32_t pc) {
  VMSourceLine out;
  if (!debugInfo || !debugInfo->code || debugInfo->length < 8 || !source) return out;
  // The last pair whose offset is not above pc.
  const uint32_t pairs = debugInfo->length / 8;
  uint32_t lo = 0, hi = pairs;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (ByteView::Load32(debugInfo->code + 8ull * mid) <= pc) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return out;
  return VM_LineAt(source, ByteView::Load32(debugInfo->code + 8ull * (lo - 1) + 4));
}

VMSourceLine VM_LineAt(const char* source, size_t position) {
  VMSourceLine out;
  if (!source) return out;
  const size_t textLength = std::strlen(source);
  if (position > textLength) position = textLength;

  // Count lines backwards until the start or a "#line" directive.
  const char* text = source;
  const char* at = text + position;
  const char* lineStart = at;
  while (lineStart > text && lineStart[-1] != '\n') --lineStart;
  int32_t newlines = 0;
  int32_t base = 1;
  for (const char* cur = lineStart; cur > text;) {
    // cur is the start of a line; step to the previous one.
    const char* prevEnd = cur - 1;  // the '\n'
    const char* prevStart = prevEnd;
    while (prevStart > text && prevStart[-1] != '\n') --prevStart;
    int32_t number;
    std::string name;
    if (ParseLineDirective(prevStart, prevEnd, number, name)) {
      base = number;
      out.codeName = name;
      break;
    }
    ++newlines;
    cur = prevStart;
  }
  out.line = base + newlines;
  const char* lineEnd = lineStart;
  while (*lineEnd && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
  out.text.assign(lineStart, lineEnd);
  return out;
}
