// Helpers shared by the value and variable tests: building values, reading
// arrays back, capturing error reports and checking that nothing leaked.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "value/report.h"
#include "value/text.h"
#include "value/value.h"

struct ReportCapture {
  struct Entry {
    std::string message;
    bool fatal;
  };
  static inline std::vector<Entry> entries;
  static void Record(const char* message, bool fatal) { entries.push_back({message, fatal}); }
  ReportCapture() {
    entries.clear();
    CodeError_SetReporter(Record);
  }
  ~ReportCapture() { CodeError_SetReporter(nullptr); }
  std::string Only() const { return entries.size() == 1 ? entries[0].message : "<" + std::to_string(entries.size()) + " reports>"; }
};

// Memory-manager blocks in use must be back where they started.
struct NoLeaks {
  int64_t blocks = Mem_GetStats().blocksInUse;
  ~NoLeaks() { EXPECT_EQ(Mem_GetStats().blocksInUse, blocks) << "memory-manager blocks leaked"; }
};

// Owns a Value for the length of a test.
struct Held {
  Value v{};
  Held() = default;
  explicit Held(const Value& taken) : v(taken) {}
  ~Held() { Value_Free(&v); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Value* operator&() { return &v; }
  Value* operator->() { return &v; }
};

inline Value Str(const char* s) { return Value_String(s); }
inline std::string Text(const Value& v) { return Value_ToStdString(&v); }

// Element (row, column) read back as text, or "<fail>".
inline std::string ElementText(Value& v, int32_t row, int32_t column) {
  Value out;
  bool ok = Value_GetElement(&out, &v, row * kArrayRowStride + column);
  std::string t = ok ? Text(out) : "<fail>";
  Value_Free(&out);
  return t;
}

inline void Assign(Value& dst, const Value& src, int32_t index = kWholeValue) { Value_Assign(&dst, &src, index); }
inline void AssignReal(Value& dst, double d, int32_t index = kWholeValue) {
  Value r = Value_Real(d);
  Value_Assign(&dst, &r, index);
}
