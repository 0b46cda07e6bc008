/*
 * Carries out the general forms of the value, arithmetic, comparison, unary and conversion
 * instructions on the execution state's stack. Each one pops its operands through PopRaw, PopText
 * or PopValue and unwraps any Value into a category (double, int, long, bool, float, text). It
 * then computes the result and pushes it, either as a plain entry or, when a variable operand took
 * part, as a Value. Popped texts belong to the code that popped them, and each path frees them or
 * moves them into the result. Conversions between numbers and text go through one process-wide C
 * locale.
 */
#include "vm/operations.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/memory.h"
#include "core/numeric.h"
#include "vm/stack.h"

namespace vm_internal {
namespace {
// ---- Locale-free C library conversions ------------------------------------------

locale_t CLocale() {
  // Created once, on first use, and kept for the life of the process, so '.' is the decimal
  // separator in every conversion below.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}
// A null text gives 0. Parsing stops at the first character that cannot continue a number, so
// "3.5abc" gives 3.5.
double TextToDouble(const char* text) { return text ? strtod_l(text, nullptr, CLocale()) : 0.0; }
// Text to integer: leading blanks, sign and digits, saturating at the 32-bit bounds.
int32_t TextToInt(const char* text) {
  if (!text) return 0;
  // Base 10 only. On overflow strtoll_l returns the 64-bit limits, which the clamps below reduce
  // to the 32-bit bounds, so "5000000000" gives INT32_MAX.
  long long v = strtoll_l(text, nullptr, 10, CLocale());
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
char* FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatText(const char* format, ...) {
  char buffer[64];
  // uselocale switches only the calling thread to the C locale for this formatting, and the
  // previous locale is restored right after.
  locale_t old = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  uselocale(old);
  if (n < 0) n = 0;
  // vsnprintf returns the length the full output would need, so n is clamped to the 63 characters
  // the buffer actually holds before the copy.
  if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
  // The caller owns the returned text.
  char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
  std::memcpy(text, buffer, static_cast<size_t>(n));
  text[n] = 0;
  return text;
}

}  // namespace

// ---- Values of the stack --------------------------------------------------------

// Pops an entry of `type` as a Value (numbers become Real, a text a String).
bool PopAsValue(VMExecState& st, uint8_t type, Value& out) {
  out = Value{};
  // Every numeric type ends up as a double in real. Bools and .e immediates are read as 32-bit
  // integers, and a .l above 2^53 in magnitude loses low bits in the conversion.
  switch (type) {
    case kTypeDouble: {
      double d;
      if (!PopRaw(st, &d, 8, type)) return false;
      out.real = d;
      return true;
    }
    case kTypeFloat: {
      float f;
      if (!PopRaw(st, &f, 4, type)) return false;
      out.real = f;
      return true;
    }
    case kTypeInt:
    case kTypeBool:
    case kTypeImm: {
      int32_t i;
      if (!PopRaw(st, &i, 4, type)) return false;
      out.real = i;
      return true;
    }
    case kTypeLong: {
      int64_t l;
      if (!PopRaw(st, &l, 8, type)) return false;
      out.real = static_cast<double>(l);
      return true;
    }
    case kTypeString: {
      char* text;
      if (!PopText(st, text)) return false;
      // The popped text is handed to the Value, which owns it from then on.
      out = Value_TakeString(text);
      return true;
    }
    case kTypeVar:
      return PopValue(st, out);
    default:
      // Type bytes 7 to 14 name no stack entry.
      return Fail(st, "VM :: Bad type byte %u in %s", type, st.name ? st.name : "");
  }
}

// Discards the top entry of `type`.
bool PopDiscard(VMExecState& st, uint8_t type) {
  Value v;
  // Popping the entry as a Value and freeing it releases whatever the entry owned, whatever its
  // type.
  if (!PopAsValue(st, type, v)) return false;
  Value_Free(&v);
  return true;
}

// ---- Binary operations ----------------------------------------------------------

enum Cat : uint8_t { kCatD, kCatI, kCatL, kCatB, kCatF, kCatS };

// One unwrapped operand. cat selects the live field: d for D and F, l for I, B and L, s for S.
// fromVar records that the operand came out of a Value, so the result is pushed as a Value too.
struct Operand {
  Cat cat;
  bool fromVar;
  double d;
  int64_t l;  // .i and .b sign-extended, .l
  char* s;
};

// The instruction names used in messages; the comparisons and any opcode not listed report as
// DoSet.
const char* OpName(uint8_t op) {
  switch (op) {
    case kOpMul: return "DoMul";
    case kOpDiv: return "DoDiv";
    case kOpRem: return "DoRem";
    case kOpMod: return "DoMod";
    case kOpAdd: return "DoAdd";
    case kOpSub: return "DoSub";
    case kOpAnd: return "DoAnd";
    case kOpOr: return "DoOr";
    case kOpXor: return "DoXor";
    case kOpShl: return "DoShl";
    case kOpShr: return "DoShr";
    default: return "DoSet";
  }
}

bool ExecutionError(VMExecState& st, uint8_t op) {
  if (op == kOpSub) return Fail(st, "DoSub:: Execution Error");
  return Fail(st, "%s :: Execution Error", OpName(op));
}


// Pops one operand of `type` for instruction `op`, unwrapping a Value.
bool PopOperand(VMExecState& st, uint8_t op, uint8_t type, Operand& o) {
  // Reset first, so every field has a defined value whichever case runs.
  o = Operand{kCatD, false, 0, 0, nullptr};
  switch (type) {
    case kTypeDouble:
      o.cat = kCatD;
      return PopRaw(st, &o.d, 8, type);
    case kTypeInt:
    case kTypeBool: {
      int32_t i;
      if (!PopRaw(st, &i, 4, type)) return false;
      // .i and .b keep separate categories, because booleans are allowed only in the bitwise
      // operations and in some comparisons.
      o.cat = type == kTypeInt ? kCatI : kCatB;
      o.l = i;
      return true;
    }
    case kTypeLong:
      o.cat = kCatL;
      return PopRaw(st, &o.l, 8, type);
    case kTypeFloat: {
      float f;
      if (!PopRaw(st, &f, 4, type)) return false;
      o.cat = kCatF;
      o.d = f;
      return true;
    }
    case kTypeString:
      o.cat = kCatS;
      return PopText(st, o.s);
    case kTypeVar: {
      Value v;
      if (!PopValue(st, v)) return false;
      o.fromVar = true;
      switch (v.Kind()) {
        case ValueKind::Real:
          o.cat = kCatD;
          o.d = v.real;
          return true;
        case ValueKind::String:
          // A text inside a Value is kept only for add, mul and the comparisons, the operations
          // that have text rules. Its pointer moves into the operand, which FreeOperand later
          // releases.
          if (op == kOpAdd || op == kOpMul || VM_IsCompare(op)) {
            o.cat = kCatS;
            o.s = v.text;
            return true;
          }
          Value_Free(&v);
          return Fail(st, "%s :: Execution Engine - Cannot operate on string type", OpName(op));
        case ValueKind::Array:
          Value_Free(&v);
          // The messages for mul differ from those of every other operation.
          return Fail(st, "%s", op == kOpMul ? "Variable is malformed" : "illegal array use");
        default:
          Value_Free(&v);
          return Fail(st, "%s", op == kOpMul ? "Variable is malformed" : "Malformed variable");
      }
    }
    default:
      return ExecutionError(st, op);
  }
}

void FreeOperand(Operand& o) {
  // Only a text operand owns memory; number operands leave nothing to release.
  if (o.cat == kCatS) MemFree(o.s);
  o.s = nullptr;
}

// `owned` (taken over) followed by `b`: texts built piece by piece grow in place.
char* Append(char* owned, const char* b) {
  // owned may be null, which yields a copy of b, and b may be null, which leaves owned unchanged.
  // For example, "ab" + "cd" reallocates the 3-byte block to 5 bytes.
  const size_t la = owned ? std::strlen(owned) : 0, lb = b ? std::strlen(b) : 0;
  char* t = static_cast<char*>(MEM_REALLOC(owned, la + lb + 1));
  // On allocation failure the original text is released as well, so the caller's text is consumed
  // on every path.
  if (!t) {
    MemFree(owned);
    return nullptr;
  }
  if (lb) std::memcpy(t + la, b, lb);
  t[la + lb] = 0;
  return t;
}

// Pushes a numeric result: a Value when a variable operand took part.
void PushNumber(VMExecState& st, bool asVar, Cat cat, double d, int64_t l) {
  if (asVar) {
    // Once a Value took part, the result is always a Real, even in an integer category: a Real 1
    // plus 2.i pushes Real 3.
    PushValue(st, Value_Real(cat == kCatD ? d : static_cast<double>(l)));
  } else if (cat == kCatD) {
    PushD(st, d);
  } else if (cat == kCatL) {
    PushL(st, l);
  } else {
    PushI(st, static_cast<int32_t>(l));
  }
}

// Keeps the low 32 bits as two's complement, so 2147483648 becomes -2147483648.
int32_t WrapI(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

bool Compare(VMExecState& st, uint8_t op, Operand& left, Operand& right) {
  // slt to sgt are consecutive opcodes, so subtracting kOpSlt gives 0 to 5, one value for each
  // relation.
  CompareRelation rel = static_cast<CompareRelation>(op - kOpSlt);
  bool result = false;
  bool valid = true;
  Cat a = left.cat, b = right.cat;
  // Integer categories enter a numeric comparison as their value converted to double.
  auto num = [](const Operand& o) { return o.cat == kCatD ? o.d : static_cast<double>(o.l); };
  if (a == kCatS && b == kCatS) {
    int c = Text_Compare(left.s, right.s);
    switch (rel) {
      case CompareRelation::Less: result = c < 0; break;
      case CompareRelation::LessEqual: result = c <= 0; break;
      case CompareRelation::Equal: result = c == 0; break;
      case CompareRelation::NotEqual: result = c != 0; break;
      case CompareRelation::GreaterEqual: result = c >= 0; break;
      case CompareRelation::Greater: result = c > 0; break;
    }
  } else if (a == kCatS || b == kCatS || a == kCatF || b == kCatF) {
    valid = false;
  } else if ((a == kCatD && b == kCatB) || (a == kCatB && b == kCatD)) {
    // Double against bool: the difference is truncated to 32 bits first, so 1.4 against true gives
    // a difference of 0.4, truncated to 0.
    double diff = static_cast<double>(TruncToInt32(num(left) - num(right)));
    result = Math_CompareDifference(rel, diff, Math_GetEpsilon());
  } else if (a == kCatD || b == kCatD) {
    // Every other pair that involves a double compares the exact difference against the epsilon
    // that Math_GetEpsilon returns.
    result = Math_CompareDifference(rel, num(left) - num(right), Math_GetEpsilon());
  } else if ((a == kCatL && b == kCatI) || (a == kCatI && b == kCatL)) {
    // Long against int: the difference is computed with 64-bit wrap-around before it is converted
    // to double.
    int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(left.l) - static_cast<uint64_t>(right.l));
    result = Math_CompareDifference(rel, static_cast<double>(diff), Math_GetEpsilon());
  } else if ((a == kCatI || a == kCatB) && (b == kCatI || b == kCatB)) {
    // Two ints or bools: the difference wraps to 32 bits, e.g. INT32_MIN minus 1 becomes
    // INT32_MAX.
    int32_t diff = WrapI(left.l - right.l);
    result = Math_CompareDifference(rel, static_cast<double>(diff), Math_GetEpsilon());
  } else {
    valid = false;
  }
  // Both operands are released before the push, on the invalid path too.
  FreeOperand(left);
  FreeOperand(right);
  PushI(st, result ? 1 : 0);
  if (!valid) return Fail(st, "DoSet :: Invalid comparison type");
  return true;
}

// Pops the right operand (t1, on top) and then the left (t2), matching a:t2 b:t1. Comparisons go
// to Compare and texts follow the concatenation and repetition rules. Numbers widen to one
// category: double over long over int.
bool Binary(VMExecState& st, uint8_t op, uint8_t t1, uint8_t t2) {
  Operand right, left;
  if (!PopOperand(st, op, t1, right)) return false;
  if (!PopOperand(st, op, t2, left)) {
    // The right operand may own a text, which must be released when the left pop fails.
    FreeOperand(right);
    return false;
  }
  if (VM_IsCompare(op)) return Compare(st, op, left, right);
  const bool asVar = left.fromVar || right.fromVar;
  Cat a = left.cat, b = right.cat;
  // Texts.
  if (a == kCatS || b == kCatS) {
    char* text = nullptr;
    if (op == kOpAdd && a == kCatS && b == kCatS) {
      text = Append(left.s, right.s);
      // Append took over the left text, so the operand no longer owns it.
      left.s = nullptr;
    } else if (op == kOpMul && b == kCatS && (a == kCatD || a == kCatI)) {
      double count = a == kCatD ? left.d : static_cast<double>(left.l);
      // Repetition takes a number on the left and a text on the right; 3 * "ab" gives "ababab". A
      // count below 1, or an empty text, gives an empty text.
      int64_t n = TruncToInt64(count);
      size_t len = right.s ? std::strlen(right.s) : 0;
      if (n < 1 || len == 0) n = 0;
      // Results larger than 2^30 bytes are refused before allocating. The product is formed in
      // doubles, so it cannot overflow here.
      if (static_cast<double>(n) * static_cast<double>(len) > static_cast<double>(1u << 30)) {
        FreeOperand(left);
        FreeOperand(right);
        return ExecutionError(st, op);
      }
      text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) * len + 1));
      for (int64_t i = 0; i < n; ++i) std::memcpy(text + i * len, right.s, len);
      text[static_cast<size_t>(n) * len] = 0;
    } else {
      FreeOperand(left);
      FreeOperand(right);
      return ExecutionError(st, op);
    }
    FreeOperand(left);
    FreeOperand(right);
    // The result keeps the operands' form: a String Value if either operand came from a variable,
    // otherwise a plain text entry.
    if (asVar)
      PushValue(st, Value_TakeString(text));
    else
      PushText(st, text);
    return true;
  }
  // Booleans take part only in the bitwise operations, as integers.
  const bool bitwise = op == kOpAnd || op == kOpOr || op == kOpXor;
  // Floats are refused in every operation, and bools everywhere but and, or and xor.
  if (a == kCatF || b == kCatF || ((a == kCatB || b == kCatB) && !bitwise)) return ExecutionError(st, op);
  if (a == kCatB) a = kCatI;
  if (b == kCatB) b = kCatI;
  // Any double makes the result a double, otherwise any long makes it a long, otherwise it is a
  // 32-bit int. So .i + .l is computed in 64 bits.
  Cat cat = (a == kCatD || b == kCatD) ? kCatD : (a == kCatL || b == kCatL) ? kCatL : kCatI;
  const double ld = a == kCatD ? left.d : static_cast<double>(left.l);
  const double rd = b == kCatD ? right.d : static_cast<double>(right.l);
  // Integer arithmetic goes through uint64_t, so overflow wraps instead of being undefined.
  const int64_t ll = left.l, rl = right.l;
  auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
  double d = 0;
  int64_t l = 0;
  switch (op) {
    case kOpAdd:
      if (cat == kCatD) d = ld + rd;
      else l = static_cast<int64_t>(u(ll) + u(rl));
      break;
    case kOpSub:
      if (cat == kCatD) d = ld - rd;
      else l = static_cast<int64_t>(u(ll) - u(rl));
      break;
    case kOpMul:
      if (cat == kCatD) d = ld * rd;
      else l = static_cast<int64_t>(u(ll) * u(rl));
      break;
    case kOpDiv:
      // The zero test follows the right operand's own category: a double whose magnitude is below
      // kDivideEpsilon counts as zero, an integer only when it is exactly 0.
      if (b == kCatD ? std::fabs(rd) < kDivideEpsilon : rl == 0) return Fail(st, "DoDiv :: Divide by zero");
      if (cat == kCatD) d = ld / rd;
      else if (rl == -1) l = static_cast<int64_t>(0 - u(ll));
      else l = ll / rl;
      break;
    case kOpRem: {
      // rem gives the quotient truncated toward zero. For doubles both sides are truncated first,
      // so 7.9 rem 2.5 computes 7 / 2 = 3.
      int64_t x = cat == kCatD ? TruncToInt64(ld) : ll;
      int64_t y = cat == kCatD ? TruncToInt64(rd) : rl;
      if (y == 0) return Fail(st, "DoRem :: Divide by zero");
      int64_t q = y == -1 ? static_cast<int64_t>(0 - u(x)) : x / y;
      if (cat == kCatD) d = static_cast<double>(q);
      else l = q;
      break;
    }
    case kOpMod:
      if (b == kCatD ? std::fabs(rd) < kDivideEpsilon : rl == 0) return Fail(st, "DoMod :: Divide by zero");
      if (cat == kCatD) d = std::fmod(ld, rd);
      else l = rl == -1 ? 0 : ll % rl;
      break;
    case kOpAnd:
    case kOpOr:
    case kOpXor: {
      // Bitwise operations on doubles work on the values truncated to 64-bit integers and convert
      // the result back to double.
      int64_t x = cat == kCatD ? TruncToInt64(ld) : ll;
      int64_t y = cat == kCatD ? TruncToInt64(rd) : rl;
      int64_t r = op == kOpAnd ? (x & y) : op == kOpOr ? (x | y) : (x ^ y);
      if (cat == kCatD) d = static_cast<double>(r);
      else l = r;
      break;
    }
    case kOpShl:
    case kOpShr: {
      if (cat == kCatI) {
        // A 32-bit shift uses its count modulo 32, so 1 shl 33 gives 2.
        uint32_t count = static_cast<uint32_t>(rl) & 31;
        int32_t x = static_cast<int32_t>(ll);
        l = op == kOpShl ? static_cast<int32_t>(static_cast<uint32_t>(x) << count) : (x >> count);
      } else {
        int64_t x = cat == kCatD ? TruncToInt64(ld) : ll;
        int64_t c = cat == kCatD ? TruncToInt64(rd) : rl;
        // A 64-bit shift, or a shift on doubles, uses its count modulo 64.
        uint32_t count = static_cast<uint32_t>(c) & 63;
        int64_t r = op == kOpShl ? static_cast<int64_t>(u(x) << count) : (x >> count);
        if (cat == kCatD) d = static_cast<double>(r);
        else l = r;
      }
      break;
    }
    default:
      return ExecutionError(st, op);
  }
  // An int result is cut back to 32 bits, so 2147483647 + 1 gives -2147483648.
  if (cat == kCatI) l = WrapI(l);
  PushNumber(st, asVar, cat, d, l);
  return true;
}

// ---- Unary operations -----------------------------------------------------------

// neg and not share the walk over operand types; `Op` gives each type's result
// and a Real Value's, which is the double's.
template <class Op>
bool Unary(VMExecState& st, uint8_t type) {
  // Pops one entry of `type`, applies Op and pushes the result with the same type. A Real Value
  // has only its real field replaced, so its kind and flags are kept.
  switch (type) {
    case kTypeDouble: {
      double d;
      if (!PopRaw(st, &d, 8, type)) return false;
      PushD(st, Op::Double(d));
      return true;
    }
    case kTypeFloat: {
      float f;
      if (!PopRaw(st, &f, 4, type)) return false;
      PushF(st, Op::Float(f));
      return true;
    }
    case kTypeInt:
    case kTypeBool: {
      int32_t i;
      if (!PopRaw(st, &i, 4, type)) return false;
      // .b goes through Op::Bool and .i through Op::Int; both push a 32-bit entry.
      PushI(st, type == kTypeBool ? Op::Bool(i) : Op::Int(i));
      return true;
    }
    case kTypeLong: {
      int64_t l;
      if (!PopRaw(st, &l, 8, type)) return false;
      PushL(st, Op::Long(l));
      return true;
    }
    case kTypeString: {
      char* t;
      if (!PopText(st, t)) return false;
      // The text is released before the failure is reported.
      MemFree(t);
      return Fail(st, "%s :: Execution Engine - Cannot operate on string type", Op::kName);
    }
    case kTypeVar: {
      Value v;
      if (!PopValue(st, v)) return false;
      if (v.IsReal()) {
        v.real = Op::Double(v.real);
        PushValue(st, v);
        return true;
      }
      bool text = v.IsString(), array = v.IsArray();
      Value_Free(&v);
      if (text) return Fail(st, "%s :: Execution Engine - Cannot operate on string type", Op::kName);
      return Fail(st, "%s", array ? "illegal array use" : "Malformed variable");
    }
    default:
      return Fail(st, "%s :: Execution Error", Op::kName);
  }
}

// Whole numbers wrap; a boolean negates as an integer.
struct NegOp {
  static constexpr const char* kName = "DoNeg";
  static double Double(double d) { return -d; }
  static float Float(float f) { return -f; }
  // Negation goes through unsigned arithmetic, so INT32_MIN stays INT32_MIN instead of
  // overflowing.
  static int32_t Int(int32_t i) { return static_cast<int32_t>(0u - static_cast<uint32_t>(i)); }
  static int32_t Bool(int32_t b) { return Int(b); }
  static int64_t Long(int64_t l) { return static_cast<int64_t>(0ull - static_cast<uint64_t>(l)); }
};

// Bitwise complement, of the truncated value for reals; a boolean is negated.
struct NotOp {
  static constexpr const char* kName = "DoNot";
  // Complement of the truncated integer: 2.7 truncates to 2, giving -3.
  static double Double(double d) { return static_cast<double>(~TruncToInt64(d)); }
  static float Float(float f) { return static_cast<float>(~TruncToInt64(f)); }
  static int32_t Int(int32_t i) { return ~i; }
  // A boolean flips, and any nonzero value becomes 0.
  static int32_t Bool(int32_t b) { return b == 0 ? 1 : 0; }
  static int64_t Long(int64_t l) { return ~l; }
};

// ---- conv -----------------------------------------------------------------------

bool Conv(VMExecState& st, uint8_t from, uint8_t to) {
  // var to var only checks that a Value is on top; the entry stays unchanged.
  if (from == kTypeVar && to == kTypeVar) {
    if (!Has(st, 16)) return Underflow(st);
    if (st.tp[0] != kTagValueStart) return Mismatch(st, kTypeVar);
    return true;  // a copy that replaces its original: nothing changes
  }
  // The source, unwrapped.
  enum { kNum, kLong, kBool, kText } kind;
  double d = 0;
  int64_t l = 0;
  char* text = nullptr;
  // Set for a .i source, so that its text form uses "%d" rather than "%lld".
  bool isInt = false;  // .i: "%d"
  bool fromVarReal = false;
  switch (from) {
    case kTypeDouble:
      if (!PopRaw(st, &d, 8, from)) return false;
      kind = kNum;
      break;
    case kTypeFloat: {
      float f;
      if (!PopRaw(st, &f, 4, from)) return false;
      d = f;
      kind = kNum;
      break;
    }
    case kTypeInt: {
      int32_t i;
      if (!PopRaw(st, &i, 4, from)) return false;
      l = i;
      kind = kLong;
      isInt = true;
      break;
    }
    case kTypeLong:
      if (!PopRaw(st, &l, 8, from)) return false;
      kind = kLong;
      break;
    case kTypeBool: {
      int32_t b;
      if (!PopRaw(st, &b, 4, from)) return false;
      // A bool source is normalised to 0 or 1.
      l = b != 0;
      kind = kBool;
      break;
    }
    case kTypeString:
      if (!PopText(st, text)) return false;
      kind = kText;
      break;
    case kTypeVar: {
      Value v;
      if (!PopValue(st, v)) return false;
      if (v.IsReal()) {
        d = v.real;
        kind = kNum;
        fromVarReal = true;
      } else if (v.IsString()) {
        text = v.text;
        kind = kText;
      } else {
        Value_Free(&v);
        return Fail(st, "Malformed variable");
      }
      break;
    }
    default:
      return Fail(st, "DoConv :: Execution Error");
  }
  // Pairs without a rule: a type to itself.
  if (from == to || to > kTypeString) {
    // The source is already off the stack, so any text it owned is freed before the failure is
    // reported.
    MemFree(text);
    return Fail(st, "DoConv :: Execution Error");
  }
  switch (to) {
    case kTypeDouble:
      // A text becomes a double through TextToDouble, so "2.5" gives 2.5 and a null or non-numeric
      // text gives 0.
      PushD(st, kind == kNum ? d : kind == kText ? TextToDouble(text) : static_cast<double>(l));
      break;
    case kTypeFloat:
      PushF(st, static_cast<float>(kind == kNum ? d : kind == kText ? TextToDouble(text) : static_cast<double>(l)));
      break;
    case kTypeInt:
      if (kind == kNum) PushI(st, TruncToInt32(d));
      else if (kind == kText) PushI(st, TextToInt(text));
      else PushI(st, WrapI(l));
      break;
    case kTypeLong:
      if (kind == kNum) PushL(st, TruncToInt64(d));
      else if (kind == kText) PushL(st, TextToInt(text));
      else PushL(st, l);
      break;
    case kTypeBool:
      // A Real from a Value is true when its magnitude is above 0.5, so -1.0 is true. A plain
      // double must itself be above 0.5, so -1.0 is false.
      if (kind == kNum) PushI(st, (fromVarReal ? std::fabs(d) : d) > 0.5 ? 1 : 0);
      else if (kind == kText) PushI(st, text && std::strcmp(text, "true") == 0 ? 1 : 0);
      else PushI(st, l != 0 ? 1 : 0);
      break;
    case kTypeVar:
      if (kind == kText) {
        // The text moves into the Value, and the early return skips the free at the end.
        PushValue(st, Value_TakeString(text));
        return true;
      }
      PushValue(st, Value_Real(kind == kNum ? d : static_cast<double>(l)));
      break;
    case kTypeString:
      if (kind == kText) {
        PushText(st, text);
        return true;
      }
      // %g keeps six significant digits: 3.14159265 becomes "3.14159" and 1e20 becomes "1e+20".
      if (kind == kNum) PushText(st, FormatText("%g", d));
      else if (kind == kBool) PushText(st, Text_Duplicate(l ? "true" : "false"));
      else if (isInt) PushText(st, FormatText("%d", static_cast<int32_t>(l)));
      else PushText(st, FormatText("%lld", static_cast<long long>(l)));
      break;
  }
  // Reached when a text was converted to a number; the source text is no longer needed.
  MemFree(text);
  return true;
}

// neg and not differ only in the Op passed to Unary.
bool Negate(VMExecState& st, uint8_t type) { return Unary<NegOp>(st, type); }
bool Complement(VMExecState& st, uint8_t type) { return Unary<NotOp>(st, type); }

}  // namespace vm_internal
