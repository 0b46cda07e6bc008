#include "value/text.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "value/nesting.h"

namespace {

// Grows from 256 bytes by doubling, or straight to the needed size when
// doubling is not enough; the result is trimmed to its length.
class TextBuilder {
 public:
  ~TextBuilder() {
    if (buffer_ != first_) MemFree(buffer_);
  }
  void Append(const char* s, size_t n) {
    if (length_ + n + 1 > capacity_) {
      size_t want = capacity_ * 2;
      if (want < length_ + n + 1) want = length_ + n + 1;
      auto* grown = static_cast<char*>(MEM_ALLOC(want));
      if (!grown) throw std::bad_alloc();
      std::memcpy(grown, buffer_, length_);
      if (buffer_ != first_) MemFree(buffer_);
      buffer_ = grown;
      capacity_ = want;
    }
    std::memcpy(buffer_ + length_, s, n);
    length_ += n;
    buffer_[length_] = 0;
  }
  void Append(const char* s) { Append(s, std::strlen(s)); }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  char* Finish() {
    auto* out = static_cast<char*>(MEM_ALLOC(length_ + 1));
    if (!out) throw std::bad_alloc();
    if (length_) std::memcpy(out, buffer_, length_);
    out[length_] = 0;
    return out;
  }

 private:
  // The first 256 bytes live here: most texts never need the heap until Finish.
  char first_[256];
  char* buffer_ = first_;
  size_t length_ = 0;
  size_t capacity_ = sizeof first_;
};

// The walk both texts share: an array already being written (a cycle) stands as
// "{ ... }", undefined by name. `Style` writes reals, texts and an array's elements.
template <class Style, class Sink>
void WriteValue(Sink& out, const Value* v, ValueNestingGuard& guard) {
  switch (v->Kind()) {
    case ValueKind::Real:
      Style::Real(out, v->real);
      break;
    case ValueKind::String:
      Style::Text(out, v->text);
      break;
    case ValueKind::Array: {
      const ValueArray* a = v->array;
      if (!guard.Enter(a)) {
        out.Append("{ ... }");
        break;
      }
      out.Append("{ ");
      Style::Elements(out, a, guard);
      out.Append(" }");
      guard.Leave();
      break;
    }
    case ValueKind::Undefined:
      out.Append("undefined");
      break;
    default:
      break;
  }
}

// The text form of a value.
struct PlainStyle {
  template <class Sink>
  static void Real(Sink& out, double d) {
    out.Append(Real_ToString(d));
  }
  template <class Sink>
  static void Text(Sink& out, const char* text) {
    if (text) out.Append(text);
  }
  // Elements of every row in order, one "," between any two of them, so that
  // the last element of a row and the first of the next do not run together.
  template <class Sink>
  static void Elements(Sink& out, const ValueArray* a, ValueNestingGuard& guard) {
    bool first = true;
    for (int32_t r = 0; a && r < a->rowCount; ++r)
      for (int32_t c = 0; c < a->rows[r].length; ++c) {
        if (!first) out.Append(",");
        first = false;
        WriteValue<PlainStyle>(out, &a->rows[r].items[c], guard);
      }
  }
};

struct StdStringSink {
  std::string s;
  void Append(const char* p) { s += p; }
  void Append(const std::string& p) { s += p; }
};

struct ConsoleSink {
  tagIConsole& console;
  void Append(const char* p) { console.Output("%s", p); }
  void Append(const std::string& p) { console.Output("%s", p.c_str()); }
};

std::string DumpReal(double d) {
  double whole;
  if (std::isfinite(d) && std::modf(d, &whole) == 0.0) {
    if (whole >= -2147483648.0 && whole <= 2147483647.0) return std::to_string(static_cast<int32_t>(whole));
    return FormatFixed(whole, 0);
  }
  return FormatFixed(d, 6);
}

// The dump: whole reals without decimals, texts quoted, at most 30 rows of 30
// elements.
struct DumpStyle {
  static void Real(ConsoleSink& out, double d) { out.Append(DumpReal(d)); }
  static void Text(ConsoleSink& out, const char* text) {
    out.Append("\"");
    if (text) out.Append(text);
    out.Append("\"");
  }
  static void Elements(ConsoleSink& out, const ValueArray* a, ValueNestingGuard& guard) {
    constexpr int32_t kShown = 30;
    int32_t rows = a ? a->rowCount : 0;
    for (int32_t r = 0; r < rows && r < kShown; ++r) {
      out.Append("{ ");
      const ValueArrayRow& row = a->rows[r];
      for (int32_t c = 0; c < row.length && c < kShown; ++c) {
        if (c) out.Append(" ,");
        WriteValue<DumpStyle>(out, &row.items[c], guard);
      }
      if (row.length > kShown) out.Append(" ... ");
      out.Append("},  ");
    }
    if (rows > kShown) out.Append(" ... ");
  }
};

}  // namespace

std::string Real_ToString(double d) {
  if (std::isnan(d)) return "NaN";
  double r = RoundHalfEven(d);
  if (r >= -2147483648.0 && r <= 2147483647.0 && r == d) return std::to_string(static_cast<int32_t>(r));
  return FormatFixed(d, 2);
}

char* Value_ToString(const Value* v) {
  TextBuilder out;
  ValueNestingGuard guard;
  WriteValue<PlainStyle>(out, v, guard);
  return out.Finish();
}

std::string Value_ToStdString(const Value* v) {
  StdStringSink out;
  ValueNestingGuard guard;
  WriteValue<PlainStyle>(out, v, guard);
  return out.s;
}

void Value_Dump(tagIConsole& console, const Value* v) {
  ConsoleSink out{console};
  ValueNestingGuard guard;
  WriteValue<DumpStyle>(out, v, guard);
}
