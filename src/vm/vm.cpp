// The execution loop. The stack is a byte area that grows toward lower
// addresses; beside it one tag byte per 4-byte word records which words belong to
// entries that own something (a text, a Value, a `with` record). Byte code is
// outside data, so every consuming instruction checks the tags and the floor of
// the running code before it touches an entry: a wrong type or an underflow is a
// fatal report, never a misread pointer.
#include "vm/vm.h"

#include <vector>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "code/functions.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "platform/message.h"
#include "value/report.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/opcodes.h"
#include "vm/translate.h"

namespace {

// ---- Tags -----------------------------------------------------------------------

constexpr uint8_t kTagNumber = 0;  // plain bits: any number type
constexpr uint8_t kTagText = 1;
constexpr uint8_t kTagValue = 2;
constexpr uint8_t kTagEnv = 3;
constexpr uint8_t kTagStart = 0x10;  // first word of an owning entry
constexpr uint8_t kTagTextStart = kTagText | kTagStart;
constexpr uint8_t kTagValueStart = kTagValue | kTagStart;
constexpr uint8_t kTagEnvStart = kTagEnv | kTagStart;

constexpr uint32_t kStackChunk = 16 * 1024;
// Stacks of finished executions kept for the next ones (nested executions take one each).
constexpr size_t kStackPoolSize = 8;
// A plain array: it must outlive every static destructor, or the leak check at
// exit would no longer see the kept stacks.
struct PooledStack {
  uint8_t* area;
  uint8_t* tags;
};
PooledStack g_stackPool[kStackPoolSize];
size_t g_stackPoolCount = 0;
constexpr uint32_t kStackHeadroom = 1024;
constexpr uint32_t kMaxStack = 16u << 20;
constexpr int32_t kMaxCallDepth = 16384;
constexpr int32_t kMaxNesting = 512;
constexpr int32_t kArrayLimit = 32000;

// The record a `with` block keeps on the stack.
struct EnvRecord {
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance* pending;  // the second of exactly two instances
  CInstance** table;   // three or more: {0, i0 .. i(k-2)}, from MemAlloc
  uint32_t cursor;     // table: index just past the next word to visit
  uint32_t pad;
};
constexpr uint32_t kEnvWidth = sizeof(EnvRecord);
static_assert(kEnvWidth % 4 == 0);

struct VMCallFrame {
  uint32_t pc;      // where the caller goes on
  uint32_t callPc;  // the call instruction
  CInstance* self;
  CInstance* other;
  const VMBuffer* code;
  const VMBuffer* debugInfo;
  const char* source;
  const char* name;
  int32_t argumentCount;
  int32_t argumentsInUse;  // of `arguments`, the slots saved; the rest were Real 0
  uint32_t floorDistance;  // the caller's floor, as distance from the top of the stack
  CVariableList* locals;
  Value arguments[kMaxArguments];  // the caller's
};

struct VMExecState {
  // stack
  uint8_t* area = nullptr;
  uint8_t* tags = nullptr;
  uint32_t size = 0;
  uint8_t* sp = nullptr;
  uint8_t* tp = nullptr;
  uint8_t* floor = nullptr;  // the running code may not pop above this
  // running code
  CVariableList* locals = nullptr;
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  const VMBuffer* buffer = nullptr;
  const uint8_t* code = nullptr;
  uint32_t length = 0;
  const char* name = nullptr;
  const VMBuffer* debugInfo = nullptr;
  const char* source = nullptr;
  uint32_t pc = 0;
  uint32_t instrPc = 0;
  int32_t depth = 0;
  CArray<VMCallFrame> frames;
  VMExecState* outer = nullptr;
  bool failed = false;

  uint8_t* Top() const { return area + size; }
  uint32_t FloorDistance() const { return static_cast<uint32_t>(Top() - floor); }
};

// ---- Process-wide state ---------------------------------------------------------

VMExecState* g_current = nullptr;
int32_t g_nesting = 0;
VMScriptResolver g_scripts = nullptr;
VMExtensionCaller g_extensions = nullptr;
IVMInstances* g_instances = nullptr;
VMErrorHandler g_errorHandler = nullptr;
void (*g_pump)() = nullptr;
IVMDebugger* g_debugger = nullptr;
bool g_trace = false;
bool g_traceInstructions = false;
bool g_disassembleOnRun = false;
bool g_fastLoop = true;
uint32_t g_branchCount = 0;
uint32_t g_deepest = 0;

// ---- Locale-free C library conversions ------------------------------------------

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}
double TextToDouble(const char* text) { return text ? strtod_l(text, nullptr, CLocale()) : 0.0; }
// Text to integer: leading blanks, sign and digits, saturating at the 32-bit bounds.
int32_t TextToInt(const char* text) {
  if (!text) return 0;
  long long v = strtoll_l(text, nullptr, 10, CLocale());
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
char* FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* FormatText(const char* format, ...) {
  char buffer[64];
  locale_t old = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  uselocale(old);
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof buffer)) n = sizeof buffer - 1;
  char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) + 1));
  std::memcpy(text, buffer, static_cast<size_t>(n));
  text[n] = 0;
  return text;
}

// ---- Errors ---------------------------------------------------------------------

void DefaultErrorHandler(const char* message) {
  CodeError_Report(true, "%s", message);
  std::fflush(nullptr);
  std::_Exit(-1);  // as the error report's exit: no static destructors under running code
}

// Reports and marks the execution as ended. Always returns false so callers can
// `return Fail(...)`.
bool Fail(VMExecState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(VMExecState& st, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  st.failed = true;
  (g_errorHandler ? g_errorHandler : DefaultErrorHandler)(message);
  return false;
}

const char* TypeName(uint8_t t) {
  const char* s = VM_TypeSuffix(t);
  return s ? s : "?";
}

// ---- Stack primitives (on the state's sp/tp) ------------------------------------

inline uint32_t Room(const VMExecState& st) { return static_cast<uint32_t>(st.sp - st.area); }

// Grows by 16 KB steps, but by at least half the current size, so that a deep
// stack is not copied once per 16 KB.
bool Grow(VMExecState& st, uint32_t need) {
  uint32_t grow = kStackChunk;
  while (grow < st.size / 2) grow += kStackChunk;
  while (Room(st) + grow < need + kStackHeadroom) grow += kStackChunk;
  if (static_cast<uint64_t>(st.size) + grow > kMaxStack) return false;
  uint32_t newSize = st.size + grow;
  auto* area = static_cast<uint8_t*>(MEM_ALLOC(newSize));
  auto* tags = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(newSize / 4));
  if (!area || !tags) {
    MemFree(area);
    MemFree(tags);
    return false;
  }
  uint32_t used = static_cast<uint32_t>(st.Top() - st.sp);
  if (used > g_deepest) g_deepest = used;
  uint32_t floorDistance = st.FloorDistance();
  std::memcpy(area + newSize - used, st.sp, used);
  std::memcpy(tags + (newSize - used) / 4, st.tp, used / 4);
  MemFree(st.area);
  MemFree(st.tags);
  st.area = area;
  st.tags = tags;
  st.size = newSize;
  st.sp = area + newSize - used;
  st.tp = tags + (newSize - used) / 4;
  st.floor = st.Top() - floorDistance;
  return true;
}

void StackOverflow(VMExecState& st) {
  Platform_ShowMessage("Stack overflow...", st.name ? st.name : "");
  st.failed = true;
}

// Makes room for `bytes` more; false after the stack-overflow message.
bool Ensure(VMExecState& st, uint32_t bytes) {
  if (Room(st) >= bytes + kStackHeadroom) return true;
  if (Grow(st, bytes)) return true;
  StackOverflow(st);
  return false;
}

inline bool Has(const VMExecState& st, uint32_t bytes) { return static_cast<size_t>(st.floor - st.sp) >= bytes; }
bool Underflow(VMExecState& st) { return Fail(st, "VM :: Stack underflow in %s", st.name ? st.name : ""); }
bool Mismatch(VMExecState& st, uint8_t type) {
  return Fail(st, "VM :: Stack entry is not of type .%s in %s", TypeName(type), st.name ? st.name : "");
}

inline void PushRaw(VMExecState& st, const void* bytes, uint32_t width) {
  st.sp -= width;
  st.tp -= width / 4;
  std::memset(st.tp, kTagNumber, width / 4);
  std::memcpy(st.sp, bytes, width);
}
inline void PushI(VMExecState& st, int32_t v) { PushRaw(st, &v, 4); }
inline void PushD(VMExecState& st, double v) { PushRaw(st, &v, 8); }
inline void PushL(VMExecState& st, int64_t v) { PushRaw(st, &v, 8); }
inline void PushF(VMExecState& st, float v) { PushRaw(st, &v, 4); }
inline void PushText(VMExecState& st, char* text) {
  st.sp -= kTextEntryWidth;
  st.tp -= kTextEntryWidth / 4;
  std::memcpy(st.sp, &text, sizeof text);
  st.tp[0] = kTagTextStart;
  for (uint32_t i = 1; i < kTextEntryWidth / 4; ++i) st.tp[i] = kTagText;
}
// Writes a Value entry whose four words start at sp and tp.
// One 16-byte store: a Value written field by field and then read whole (a
// return, an argument copy) would stall the load on every store it spans.
[[gnu::always_inline]] inline void PutValue(uint8_t* sp, uint8_t* tp, const Value& v) {
#if defined(__SSE2__)
  const uint64_t head = static_cast<uint64_t>(v.kind) | static_cast<uint64_t>(v.flags) << 32;
  uint64_t payload;
  std::memcpy(&payload, reinterpret_cast<const uint8_t*>(&v) + 8, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sp),
                   _mm_set_epi64x(static_cast<long long>(payload), static_cast<long long>(head)));
#else
  std::memcpy(sp, &v, 16);
#endif
  tp[0] = kTagValueStart;
  tp[1] = tp[2] = tp[3] = kTagValue;
}
inline void PushValue(VMExecState& st, const Value& v) {
  st.sp -= 16;
  st.tp -= 4;
  PutValue(st.sp, st.tp, v);
}

// A number entry of `width` bytes (4 or 8): none of its words may own anything.
bool PopRaw(VMExecState& st, void* out, uint32_t width, uint8_t type) {
  if (!Has(st, width)) return Underflow(st);
  for (uint32_t i = 0; i < width / 4; ++i)
    if (st.tp[i] != kTagNumber) return Mismatch(st, type);
  std::memcpy(out, st.sp, width);
  st.sp += width;
  st.tp += width / 4;
  return true;
}
bool PopI(VMExecState& st, int32_t& v, uint8_t type = kTypeInt) { return PopRaw(st, &v, 4, type); }
bool PopText(VMExecState& st, char*& text) {
  if (!Has(st, kTextEntryWidth)) return Underflow(st);
  if (st.tp[0] != kTagTextStart) return Mismatch(st, kTypeString);
  std::memcpy(&text, st.sp, sizeof text);
  st.sp += kTextEntryWidth;
  st.tp += kTextEntryWidth / 4;
  return true;
}
bool PopValue(VMExecState& st, Value& v) {
  if (!Has(st, 16)) return Underflow(st);
  if (st.tp[0] != kTagValueStart) return Mismatch(st, kTypeVar);
  std::memcpy(&v, st.sp, 16);
  st.sp += 16;
  st.tp += 4;
  return true;
}

// Releases whatever owning entry starts at the word; returns its width in words.
uint32_t ReleaseEntryAt(uint8_t* at, uint8_t tag) {
  switch (tag) {
    case kTagTextStart: {
      char* text;
      std::memcpy(&text, at, sizeof text);
      MemFree(text);
      return kTextEntryWidth / 4;
    }
    case kTagValueStart: {
      Value v;
      std::memcpy(&v, at, 16);
      Value_Free(&v);
      return 4;
    }
    case kTagEnvStart: {
      EnvRecord r;
      std::memcpy(&r, at, sizeof r);
      MemFree(r.table);
      return kEnvWidth / 4;
    }
    default:
      return 1;
  }
}

// Releases every entry between sp and `limit`, then sets sp to limit.
void ReleaseTo(VMExecState& st, uint8_t* limit) {
  while (st.sp < limit) {
    uint32_t words = ReleaseEntryAt(st.sp, st.tp[0]);
    st.sp += 4 * words;
    st.tp += words;
  }
  st.tp = st.tags + (limit - st.area) / 4;
  st.sp = limit;
}

// True when the word at `at` (inside the stack) continues an owning entry, so
// that a block boundary there would cut it.
inline bool CutsEntry(const VMExecState& st, const uint8_t* at) {
  if (at >= st.Top()) return false;
  uint8_t tag = st.tags[(at - st.area) / 4];
  return tag != kTagNumber && !(tag & kTagStart);
}

// ---- Values of the stack --------------------------------------------------------

// Pops an entry of `type` as a Value (numbers become Real, a text a String).
bool PopAsValue(VMExecState& st, uint8_t type, Value& out) {
  out = Value{};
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
      out = Value_TakeString(text);
      return true;
    }
    case kTypeVar:
      return PopValue(st, out);
    default:
      return Fail(st, "VM :: Bad type byte %u in %s", type, st.name ? st.name : "");
  }
}

// Discards the top entry of `type`.
bool PopDiscard(VMExecState& st, uint8_t type) {
  Value v;
  if (!PopAsValue(st, type, v)) return false;
  Value_Free(&v);
  return true;
}

// ---- Binary operations ----------------------------------------------------------

enum Cat : uint8_t { kCatD, kCatI, kCatL, kCatB, kCatF, kCatS };

struct Operand {
  Cat cat;
  bool fromVar;
  double d;
  int64_t l;  // .i and .b sign-extended, .l
  char* s;
};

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
  o = Operand{kCatD, false, 0, 0, nullptr};
  switch (type) {
    case kTypeDouble:
      o.cat = kCatD;
      return PopRaw(st, &o.d, 8, type);
    case kTypeInt:
    case kTypeBool: {
      int32_t i;
      if (!PopRaw(st, &i, 4, type)) return false;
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
          if (op == kOpAdd || op == kOpMul || VM_IsCompare(op)) {
            o.cat = kCatS;
            o.s = v.text;
            return true;
          }
          Value_Free(&v);
          return Fail(st, "%s :: Execution Engine - Cannot operate on string type", OpName(op));
        case ValueKind::Array:
          Value_Free(&v);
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
  if (o.cat == kCatS) MemFree(o.s);
  o.s = nullptr;
}

// `owned` (taken over) followed by `b`: texts built piece by piece grow in place.
char* Append(char* owned, const char* b) {
  const size_t la = owned ? std::strlen(owned) : 0, lb = b ? std::strlen(b) : 0;
  char* t = static_cast<char*>(MEM_REALLOC(owned, la + lb + 1));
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
    PushValue(st, Value_Real(cat == kCatD ? d : static_cast<double>(l)));
  } else if (cat == kCatD) {
    PushD(st, d);
  } else if (cat == kCatL) {
    PushL(st, l);
  } else {
    PushI(st, static_cast<int32_t>(l));
  }
}

constexpr double kDivideEpsilon = 1e-10;

int32_t WrapI(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

bool Compare(VMExecState& st, uint8_t op, Operand& left, Operand& right) {
  CompareRelation rel = static_cast<CompareRelation>(op - kOpSlt);
  bool result = false;
  bool valid = true;
  Cat a = left.cat, b = right.cat;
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
    double diff = static_cast<double>(TruncToInt32(num(left) - num(right)));
    result = Math_CompareDifference(rel, diff, Math_GetEpsilon());
  } else if (a == kCatD || b == kCatD) {
    result = Math_CompareDifference(rel, num(left) - num(right), Math_GetEpsilon());
  } else if ((a == kCatL && b == kCatI) || (a == kCatI && b == kCatL)) {
    int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(left.l) - static_cast<uint64_t>(right.l));
    result = Math_CompareDifference(rel, static_cast<double>(diff), Math_GetEpsilon());
  } else if ((a == kCatI || a == kCatB) && (b == kCatI || b == kCatB)) {
    int32_t diff = WrapI(left.l - right.l);
    result = Math_CompareDifference(rel, static_cast<double>(diff), Math_GetEpsilon());
  } else {
    valid = false;
  }
  FreeOperand(left);
  FreeOperand(right);
  PushI(st, result ? 1 : 0);
  if (!valid) return Fail(st, "DoSet :: Invalid comparison type");
  return true;
}

bool Binary(VMExecState& st, uint8_t op, uint8_t t1, uint8_t t2) {
  Operand right, left;
  if (!PopOperand(st, op, t1, right)) return false;
  if (!PopOperand(st, op, t2, left)) {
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
      left.s = nullptr;
    } else if (op == kOpMul && b == kCatS && (a == kCatD || a == kCatI)) {
      double count = a == kCatD ? left.d : static_cast<double>(left.l);
      int64_t n = TruncToInt64(count);
      size_t len = right.s ? std::strlen(right.s) : 0;
      if (n < 1 || len == 0) n = 0;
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
    if (asVar)
      PushValue(st, Value_TakeString(text));
    else
      PushText(st, text);
    return true;
  }
  // Booleans take part only in the bitwise operations, as integers.
  const bool bitwise = op == kOpAnd || op == kOpOr || op == kOpXor;
  if (a == kCatF || b == kCatF || ((a == kCatB || b == kCatB) && !bitwise)) return ExecutionError(st, op);
  if (a == kCatB) a = kCatI;
  if (b == kCatB) b = kCatI;
  Cat cat = (a == kCatD || b == kCatD) ? kCatD : (a == kCatL || b == kCatL) ? kCatL : kCatI;
  const double ld = a == kCatD ? left.d : static_cast<double>(left.l);
  const double rd = b == kCatD ? right.d : static_cast<double>(right.l);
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
      if (b == kCatD ? std::fabs(rd) < kDivideEpsilon : rl == 0) return Fail(st, "DoDiv :: Divide by zero");
      if (cat == kCatD) d = ld / rd;
      else if (rl == -1) l = static_cast<int64_t>(0 - u(ll));
      else l = ll / rl;
      break;
    case kOpRem: {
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
        uint32_t count = static_cast<uint32_t>(rl) & 31;
        int32_t x = static_cast<int32_t>(ll);
        l = op == kOpShl ? static_cast<int32_t>(static_cast<uint32_t>(x) << count) : (x >> count);
      } else {
        int64_t x = cat == kCatD ? TruncToInt64(ld) : ll;
        int64_t c = cat == kCatD ? TruncToInt64(rd) : rl;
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
  if (cat == kCatI) l = WrapI(l);
  PushNumber(st, asVar, cat, d, l);
  return true;
}

// ---- Unary operations -----------------------------------------------------------

// neg and not share the walk over operand types; `Op` gives each type's result
// and a Real Value's, which is the double's.
template <class Op>
bool Unary(VMExecState& st, uint8_t type) {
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
  static int32_t Int(int32_t i) { return static_cast<int32_t>(0u - static_cast<uint32_t>(i)); }
  static int32_t Bool(int32_t b) { return Int(b); }
  static int64_t Long(int64_t l) { return static_cast<int64_t>(0ull - static_cast<uint64_t>(l)); }
};

// Bitwise complement, of the truncated value for reals; a boolean is negated.
struct NotOp {
  static constexpr const char* kName = "DoNot";
  static double Double(double d) { return static_cast<double>(~TruncToInt64(d)); }
  static float Float(float f) { return static_cast<float>(~TruncToInt64(f)); }
  static int32_t Int(int32_t i) { return ~i; }
  static int32_t Bool(int32_t b) { return b == 0 ? 1 : 0; }
  static int64_t Long(int64_t l) { return ~l; }
};

// ---- conv -----------------------------------------------------------------------

bool Conv(VMExecState& st, uint8_t from, uint8_t to) {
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
    MemFree(text);
    return Fail(st, "DoConv :: Execution Error");
  }
  switch (to) {
    case kTypeDouble:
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
      if (kind == kNum) PushI(st, (fromVarReal ? std::fabs(d) : d) > 0.5 ? 1 : 0);
      else if (kind == kText) PushI(st, text && std::strcmp(text, "true") == 0 ? 1 : 0);
      else PushI(st, l != 0 ? 1 : 0);
      break;
    case kTypeVar:
      if (kind == kText) {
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
      if (kind == kNum) PushText(st, FormatText("%g", d));
      else if (kind == kBool) PushText(st, Text_Duplicate(l ? "true" : "false"));
      else if (isInt) PushText(st, FormatText("%d", static_cast<int32_t>(l)));
      else PushText(st, FormatText("%lld", static_cast<long long>(l)));
      break;
  }
  MemFree(text);
  return true;
}

// ---- Variables ------------------------------------------------------------------

// The target and array index of a variable reference, popped as the flags ask.
bool PopReference(VMExecState& st, uint32_t operand, int32_t immediate, int32_t& target, int32_t& index) {
  index = kWholeValue;
  if (!(operand & kVarNoIndex) && !PopI(st, index)) return false;
  if (operand & kVarTargetImmediate) {
    target = immediate;
    if (operand & kVarTargetInstance) target += kFirstInstanceId;
  } else if (!PopI(st, target)) {
    return false;
  }
  return true;
}

bool ReportPushFailure(VMExecState& st, int32_t target, int32_t id, int32_t index);

bool PushVariable(VMExecState& st, uint32_t operand, int32_t immediate) {
  int32_t target, index;
  if (!PopReference(st, operand, immediate, target, index)) return false;
  const int32_t id = static_cast<int32_t>(operand & kVarIdMask);
  Value v{};
  bool ok = Variable_GetTarget(st.self, st.other, target, id, index, &v);
  if (g_traceInstructions) {
    OutputConsole.Output("getting variable oind=%d, varind=%d, arrind=%d - global=%08x(%d)(%d)\n", target, id, index,
                         0u, Variable_IsGlobalVar(id) ? 1 : 0, target == kTargetGlobal ? 1 : 0);
    if (target == kTargetGlobal) OutputConsole.Output("OBJECT_GLOBAL\n");
    OutputConsole.Output("%s == ", Variable_GetName(id));
    if (v.IsString()) OutputConsole.Output("\"%s\"\n", v.text ? v.text : "null");
    else OutputConsole.Output("%f\n", v.AsReal());
  }
  PushValue(st, v);
  if (ok) return true;
  return ReportPushFailure(st, target, id, index);
}

bool ReportPushFailure(VMExecState& st, int32_t target, int32_t id, int32_t index) {
  if (ArrayIndexError.failed)
    return Fail(st, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength,
                target, Variable_GetName(id), id, index);
  return Fail(st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", target, Variable_GetName(id), id, index);
}

// pop.e: lifts the top entry of width(t2), moves the k words below it up, puts
// the entry under them, then moves the stack pointer by m words.
bool Rearrange(VMExecState& st, uint8_t t2, int32_t immediate) {
  uint32_t width = VM_EntryWidth(t2);
  uint32_t k = static_cast<uint32_t>(immediate) & 0xFF;
  int32_t m = static_cast<int8_t>((static_cast<uint32_t>(immediate) >> 8) & 0xFF);
  if (width == 0) return Fail(st, "Pop :: Execution Error - Instruction malformed");
  uint32_t block = width + 4 * k;
  if (!Has(st, block)) return Underflow(st);
  // Neither the lifted entry nor the moved words may be cut.
  if (CutsEntry(st, st.sp + width) || CutsEntry(st, st.sp + block))
    return Fail(st, "Pop :: Execution Error - Instruction malformed");
  uint8_t entry[16], entryTags[4];
  std::memcpy(entry, st.sp, width);
  std::memcpy(entryTags, st.tp, width / 4);
  std::memmove(st.sp, st.sp + width, 4 * k);
  std::memmove(st.tp, st.tp + width / 4, k);
  std::memcpy(st.sp + 4 * k, entry, width);
  std::memcpy(st.tp + k, entryTags, width / 4);
  if (m > 0) {
    if (static_cast<size_t>(st.floor - st.sp) < 4u * static_cast<uint32_t>(m)) return Underflow(st);
    uint8_t* limit = st.sp + 4 * m;
    if (CutsEntry(st, limit)) return Fail(st, "Pop :: Execution Error - Instruction malformed");
    ReleaseTo(st, limit);
  } else if (m < 0) {
    uint32_t grow = 4 * static_cast<uint32_t>(-m);
    st.sp -= grow;
    st.tp -= grow / 4;
    std::memset(st.sp, 0, grow);
    std::memset(st.tp, kTagNumber, grow / 4);
  }
  return true;
}

bool ReportPopFailure(VMExecState& st, int32_t id);

bool PopVariable(VMExecState& st, uint8_t t1, uint8_t t2, uint32_t operand, int32_t immediate) {
  if (t1 == kTypeImm) return Rearrange(st, t2, immediate);
  if (t1 != kTypeVar && t1 != kTypeInt) return Fail(st, "Pop :: Execution Error - Instruction malformed");
  if (t2 >= 7) return Fail(st, "Pop :: Execution Engine");
  int32_t target = 0, index = kWholeValue;
  Value v{};
  if (t1 == kTypeVar) {
    if (!PopReference(st, operand, immediate, target, index)) return false;
    if (!PopAsValue(st, t2, v)) return false;
  } else {
    if (!PopAsValue(st, t2, v)) return false;
    if (!PopReference(st, operand, immediate, target, index)) {
      Value_Free(&v);
      return false;
    }
  }
  const int32_t id = static_cast<int32_t>(operand & kVarIdMask);
  bool ok = Variable_SetTarget(st.self, st.other, target, id, index, &v);
  Value_Free(&v);
  if (ok) return true;
  return ReportPopFailure(st, id);
}

bool ReportPopFailure(VMExecState& st, int32_t id) {
  if (ArrayIndexError.failed) return Fail(st, "Pop :: Execution Error - Variable index out of range %s", Variable_GetName(id));
  return Fail(st, "Pop :: Execution Error - Variable set failed %s - read only variable?", Variable_GetName(id));
}

// ---- dup ------------------------------------------------------------------------

// Duplicates the top (n + 1) entries of the instruction's width as one block.
// Owning entries inside the block are copied as what they are.
bool Dup(VMExecState& st, uint8_t type, int32_t n) {
  uint32_t width = VM_EntryWidth(type);
  if (width == 0 || n < 0) return Fail(st, "VM :: Bad dup.%s %d in %s", TypeName(type), n, st.name ? st.name : "");
  uint32_t block = width * (static_cast<uint32_t>(n) + 1);
  if (!Has(st, block)) return Underflow(st);
  if (type == kTypeVar || type == kTypeString) {
    // The block must be made of entries of that type.
    uint8_t start = type == kTypeVar ? kTagValueStart : kTagTextStart;
    for (uint32_t off = 0; off < block; off += width)
      if (st.tp[off / 4] != start) return Mismatch(st, type);
  } else if (CutsEntry(st, st.sp + block)) {
    return Mismatch(st, type);
  }
  for (uint32_t w = 0; w < block / 4; ++w)
    if (st.tp[w] == kTagEnvStart) return Mismatch(st, type);
  if (!Ensure(st, block)) return false;
  uint8_t* src = st.sp;
  uint8_t* srcTags = st.tp;
  st.sp -= block;
  st.tp -= block / 4;
  std::memcpy(st.sp, src, block);
  std::memcpy(st.tp, srcTags, block / 4);
  for (uint32_t w = 0; w < block / 4;) {
    uint8_t* at = st.sp + 4 * w;
    if (st.tp[w] == kTagTextStart) {
      char* t;
      std::memcpy(&t, at, sizeof t);
      t = Text_Duplicate(t);
      std::memcpy(at, &t, sizeof t);
      w += kTextEntryWidth / 4;
    } else if (st.tp[w] == kTagValueStart) {
      Value v, copy;
      std::memcpy(&v, at, 16);
      Value_Copy(&copy, &v);
      std::memcpy(at, &copy, 16);
      w += 4;
    } else {
      ++w;
    }
  }
  return true;
}

// ---- with -----------------------------------------------------------------------

void PushEnv(VMExecState& st, const EnvRecord& r) {
  st.sp -= kEnvWidth;
  st.tp -= kEnvWidth / 4;
  std::memcpy(st.sp, &r, kEnvWidth);
  st.tp[0] = kTagEnvStart;
  for (uint32_t i = 1; i < kEnvWidth / 4; ++i) st.tp[i] = kTagEnv;
}

// Returns the branch target or -1 to go on; -2 after an error.
int64_t DoPushEnv(VMExecState& st, int64_t endTarget) {
  int32_t target;
  if (!PopI(st, target)) return -2;
  EnvRecord r{st.self, st.other, nullptr, nullptr, 0, 0};
  switch (target) {
    case kTargetSelf:
    case kTargetUnqualified:
      st.other = st.self;
      PushEnv(st, r);
      return -1;
    case kTargetOther:
      st.self = r.savedOther;
      st.other = r.savedSelf;
      PushEnv(st, r);
      return -1;
    case kTargetNoone:
      PushEnv(st, r);
      return endTarget;
    case kTargetGlobal:
      Fail(st, "Cannot use global in with statement");
      return -2;
    case kTargetLocal:
      Fail(st, "Cannot use local in with statement");
      return -2;
    default:
      break;
  }
  CArray<CInstance*> found;
  if (g_instances && (target == kTargetAll || target >= 0)) g_instances->CollectWith(target, found);
  // Null entries would end the iteration early: they are not instances.
  std::erase(found, nullptr);
  if (found.empty()) {
    PushEnv(st, r);
    return endTarget;
  }
  st.other = st.self;
  const size_t k = found.size();
  if (k == 1) {
    st.self = found[0];
  } else if (k == 2) {
    st.self = found[0];
    r.pending = found[1];
  } else {
    r.table = static_cast<CInstance**>(MEM_ALLOC(k * sizeof(CInstance*)));
    r.table[0] = nullptr;
    for (size_t i = 0; i + 1 < k; ++i) r.table[i + 1] = found[i];
    r.cursor = static_cast<uint32_t>(k);
    st.self = found[k - 1];
  }
  PushEnv(st, r);
  return -1;
}

// Returns true to jump back to the block start; sets ok false after an error.
bool DoPopEnv(VMExecState& st, bool leave, bool& ok) {
  ok = true;
  if (!Has(st, kEnvWidth)) {
    ok = Underflow(st);
    return false;
  }
  if (st.tp[0] != kTagEnvStart) {
    ok = Fail(st, "VM :: popenv without a with block in %s", st.name ? st.name : "");
    return false;
  }
  EnvRecord r;
  std::memcpy(&r, st.sp, kEnvWidth);
  if (!leave) {
    if (r.table) {
      --r.cursor;
      if (CInstance* next = r.table[r.cursor]) {
        st.self = next;
        std::memcpy(st.sp, &r, kEnvWidth);
        return true;
      }
    } else if (r.pending) {
      st.self = r.pending;
      r.pending = nullptr;
      std::memcpy(st.sp, &r, kEnvWidth);
      return true;
    }
  }
  MemFree(r.table);
  st.self = r.savedSelf;
  st.other = r.savedOther;
  st.sp += kEnvWidth;
  st.tp += kEnvWidth / 4;
  return false;
}

// ---- Calls ----------------------------------------------------------------------

void SwitchTo(VMExecState& st, const VMBuffer* code, const char* name, const VMBuffer* debugInfo,
              const char* source) {
  st.buffer = code;
  st.code = code->code;
  st.length = code->length;
  st.name = name;
  st.debugInfo = debugInfo;
  st.source = source;
  st.pc = 0;
}

// Pops n argument Values into an aligned array of at least `minimum` slots
// (handlers that read more arguments than they got see Real 0, never memory
// beyond the call).
struct ArgumentBlock {
  Value local[16];
  Value* args = local;
  int32_t slots = 0;
  ~ArgumentBlock() {
    for (int32_t i = 0; i < slots; ++i) Value_Free(&args[i]);
    if (args != local) MemFree(args);
  }
};

bool PopArguments(VMExecState& st, int32_t n, int32_t minimum, ArgumentBlock& block) {
  if (n < 0) return Fail(st, "DoCall :: Execution Engine type error");
  if (!Has(st, 16u * static_cast<uint32_t>(n))) return Underflow(st);
  for (int32_t i = 0; i < n; ++i)
    if (st.tp[4 * i] != kTagValueStart) return Fail(st, "DoCall :: Execution Engine type error");
  int32_t slots = n > minimum ? n : minimum;
  if (slots > 16) block.args = static_cast<Value*>(MEM_ALLOC_CLEAR(16u * static_cast<uint32_t>(slots)));
  else std::memset(block.local, 0, sizeof block.local);
  std::memcpy(block.args, st.sp, 16u * static_cast<uint32_t>(n));
  block.slots = slots;
  st.sp += 16u * static_cast<uint32_t>(n);
  st.tp += 4 * n;
  return true;
}

bool CallBuiltin(VMExecState& st, int32_t id, int32_t n) {
  BuiltinFunction* f = Function_GetBuiltin(id);
  if (!f || !f->handler) return Fail(st, "DoCall :: call to non-existent function %d", id);
  ArgumentBlock block;
  if (!PopArguments(st, n, f->argumentCount, block)) return false;
  if (g_trace) OutputConsole.Output("func call = %s\n", f->name);
  CodeError_SetCallingBuiltin(f->name);
  Value result{};
  f->handler(result, st.self, st.other, n, block.args);
  PushValue(st, result);
  return true;
}

bool CallExtension(VMExecState& st, int32_t id, int32_t n) {
  ArgumentBlock block;
  if (!PopArguments(st, n, 0, block)) return false;
  Value result{};
  if (g_extensions) g_extensions(id, result, st.self, st.other, n, block.args);
  PushValue(st, result);
  return true;
}

__attribute__((always_inline)) inline bool CallScript(VMExecState& st, int32_t index, int32_t n, uint32_t callPc) {
  const VMBuffer* code = nullptr;
  const VMBuffer* debugInfo = nullptr;
  const char* name = nullptr;
  const char* source = nullptr;
  if (!g_scripts || !g_scripts(index, &code, &name, &debugInfo, &source))
    return Fail(st, "call to non-existent script\n");
  if (!code || code->length == 0 || !code->code) {
    ArgumentBlock block;
    if (!PopArguments(st, n, 0, block)) return false;
    PushValue(st, Value{});
    return true;
  }
  if (n < 0) return Fail(st, "DoCall :: Execution Engine type error");
  if (!Has(st, 16u * static_cast<uint32_t>(n))) return Underflow(st);
  for (int32_t i = 0; i < n; ++i)
    if (st.tp[4 * i] != kTagValueStart) return Fail(st, "DoCall :: Execution Engine type error");
  if (st.depth >= kMaxCallDepth) {
    StackOverflow(st);
    return false;
  }
  if (g_trace) OutputConsole.Output("script call = %s\n", name ? name : "");
  // Frames stay allocated after a return: the next call at that depth fills one
  // in place instead of making and zeroing a new one.
  if (st.frames.size() <= static_cast<size_t>(st.depth)) st.frames.emplace_back();
  VMCallFrame& f = st.frames[static_cast<size_t>(st.depth)];
  f.pc = st.pc;
  f.callPc = callPc;
  f.self = st.self;
  f.other = st.other;
  f.code = st.buffer;
  f.debugInfo = st.debugInfo;
  f.source = st.source;
  f.name = st.name;
  f.argumentCount = Variable_ArgumentCount();
  f.floorDistance = st.FloorDistance();
  f.locals = st.locals;
  Value* arguments = Variable_Arguments();
  const int32_t inUse = Variable_ArgumentsInUse();
  f.argumentsInUse = inUse;
  // Element loops: a call saves and passes few slots.
  for (int32_t i = 0; i < inUse; ++i) {
    f.arguments[i] = arguments[i];
    arguments[i] = Value{};
  }
  int32_t kept = n < kMaxArguments ? n : kMaxArguments;
  for (int32_t i = 0; i < kept; ++i) std::memcpy(&arguments[i], st.sp + 16 * i, 16);
  Variable_SetArgumentsInUse(kept);
  for (int32_t i = kept; i < n; ++i) {
    Value extra;
    std::memcpy(&extra, st.sp + 16 * i, 16);
    Value_Free(&extra);
  }
  st.sp += 16u * static_cast<uint32_t>(n);
  st.tp += 4 * n;
  st.floor = st.sp;
  Variable_SetArgumentCount(kept);
  st.locals = Variable_PushLocals();
  ++st.depth;
  SwitchTo(st, code, name, debugInfo, source);
  return true;
}

// Returns from the running script with `result` (owned) as its value.
__attribute__((always_inline)) inline void Return(VMExecState& st, Value result) {
  ReleaseTo(st, st.floor);
  VMCallFrame& f = st.frames[static_cast<size_t>(st.depth) - 1];
  Variable_PopLocals();
  Value* arguments = Variable_Arguments();
  const int32_t inUse = Variable_ArgumentsInUse();
  for (int i = 0; i < inUse; ++i) {
    Value_Free(&arguments[i]);
    arguments[i] = i < f.argumentsInUse ? f.arguments[i] : Value{};
  }
  for (int i = inUse; i < f.argumentsInUse; ++i) arguments[i] = f.arguments[i];
  Variable_SetArgumentsInUse(f.argumentsInUse);
  Variable_SetArgumentCount(f.argumentCount);
  st.locals = f.locals;
  st.self = f.self;
  st.other = f.other;
  SwitchTo(st, f.code, f.name, f.debugInfo, f.source);
  st.pc = f.pc;
  st.floor = st.Top() - f.floorDistance;
  --st.depth;
  PushValue(st, result);
}

// Ends every script call of the execution (an error, or the stack overflowed).
void UnwindAll(VMExecState& st) {
  while (st.depth > 0) Return(st, Value{});
}

// ---- Trace ----------------------------------------------------------------------

void TraceInstruction(VMExecState& st, uint32_t word) {
  VMSourceLine line = VM_FindLine(st.debugInfo, st.source, st.pc);
  OutputConsole.Output("%08x(%08x) # %s@%d(%08x) : %s\n", st.pc, word, st.name ? st.name : "", line.line,
                       static_cast<uint32_t>(st.Top() - st.sp), line.text.c_str());
  uint32_t w[8] = {};
  for (int i = 0; i < 8; ++i)
    if (st.sp + 4 * (i + 1) <= st.Top()) std::memcpy(&w[i], st.sp + 4 * i, 4);
  OutputConsole.Output("SP=%08x  %08x:%08x:%08x:%08x:%08x:%08x:%08x:%08x\n", static_cast<uint32_t>(st.sp - st.area),
                       w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  std::string text;
  VM_DisassembleLine(*st.buffer, st.pc, text);
  OutputConsole.Output("%s\n", text.c_str());
}

// ---- The loop -------------------------------------------------------------------

inline double ReadF64(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
inline uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- Fast paths -------------------------------------------------------------------
// They cover the common shapes (numbers, Values holding a Real) and give the exact
// result of the generic helpers; anything else returns false before touching the
// stack, and the instruction then takes the generic path.

// A number operand, as PopOperand would unwrap it.
struct FastNum {
  double d;
  int32_t i;
  bool isDouble;  // .d or a Real Value; else .i
  bool fromVar;
};

inline uint32_t FastWidth(uint8_t type) {
  return type == kTypeDouble ? 8 : type == kTypeInt ? 4 : type == kTypeVar ? 16 : 0;
}

// Reads (without popping) an operand of `type` whose tags start at `tags`.
inline bool PeekNum(const uint8_t* p, const uint8_t* tags, uint8_t type, FastNum& n) {
  switch (type) {
    case kTypeDouble:
      if ((tags[0] | tags[1]) != kTagNumber) return false;
      n = {ReadF64(p), 0, true, false};
      return true;
    case kTypeInt:
      if (tags[0] != kTagNumber) return false;
      n.i = static_cast<int32_t>(ReadU32(p));
      n.d = n.i;
      n.isDouble = false;
      n.fromVar = false;
      return true;
    case kTypeVar:
      if (tags[0] != kTagValueStart || (ReadU32(p) & kValueKindMask) != 0) return false;
      n = {ReadF64(p + 8), 0, true, true};
      return true;
    default:
      return false;
  }
}

// Remainder of the division truncated toward zero, as fmod: whole numbers that
// fit 53 bits go through the integer unit; the sign of a zero result follows the
// dividend as with fmod.
[[gnu::always_inline]] inline double FastFmod(double l, double r) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (l > -2147483648.0 && l < 2147483648.0 && r > -2147483648.0 && r < 2147483648.0) {
    // The common case, and 32-bit division is the quicker one.
    const int32_t li = static_cast<int32_t>(l), ri = static_cast<int32_t>(r);
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri != 0 && ri != -1) {
      const double m = static_cast<double>(li % ri);
      return m == 0 ? std::copysign(0.0, l) : m;
    }
  }
  if (l > -kExact && l < kExact && r > -kExact && r < kExact) {
    const int64_t li = static_cast<int64_t>(l), ri = static_cast<int64_t>(r);
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri != 0) {
      const double m = static_cast<double>(li % ri);
      return m == 0 ? std::copysign(0.0, l) : m;
    }
  }
  return std::fmod(l, r);
}

// The comparison `op` of two number operands, as the generic helper makes it.
[[gnu::always_inline]] inline bool FastCompare(uint8_t op, const FastNum& l, const FastNum& r) {
  return Math_CompareDifference(static_cast<CompareRelation>(op - kOpSlt), l.d - r.d, Math_GetEpsilon());
}

// add, sub, mul, div or mod of two number operands; false for a division by
// zero (the generic helper reports it) or another operation.
[[gnu::always_inline]] inline bool FastArithmetic(uint8_t op, const FastNum& l, const FastNum& r, double& v) {
  switch (op) {
    case kOpAdd: v = l.d + r.d; return true;
    case kOpSub: v = l.d - r.d; return true;
    case kOpMul: v = l.d * r.d; return true;
    case kOpDiv:
      if (r.isDouble ? std::fabs(r.d) < kDivideEpsilon : r.i == 0) return false;
      v = l.d / r.d;
      return true;
    case kOpMod:
      if (r.isDouble ? std::fabs(r.d) < kDivideEpsilon : r.i == 0) return false;
      v = FastFmod(l.d, r.d);
      return true;
    default:
      return false;
  }
}

// Replaces the operands, which end at base, by the result of `op` on l and r.
[[gnu::always_inline]] inline bool FastApply(uint8_t*& sp, uint8_t*& tp, uint8_t* base, uint8_t* baseTags, uint8_t op,
                                             const FastNum& l, const FastNum& r) {
  if (op >= kOpSlt && op <= kOpSgt) {
    const bool b = FastCompare(op, l, r);
    sp = base - 4;
    tp = baseTags - 1;
    *tp = kTagNumber;
    const uint32_t v = b ? 1 : 0;
    std::memcpy(sp, &v, 4);
    return true;
  }
  double v;
  if (!FastArithmetic(op, l, r, v)) return false;
  if (r.fromVar || l.fromVar) {
    const Value result = Value_Real(v);
    sp = base - 16;
    tp = baseTags - 4;
    PutValue(sp, tp, result);
  } else {
    sp = base - 8;
    tp = baseTags - 2;
    tp[0] = tp[1] = kTagNumber;
    std::memcpy(sp, &v, 8);
  }
  return true;
}

// add, sub, mul, div, mod and the comparisons where at least one operand is a
// double (a .d or a Real Value) and the other a .d, .i or Real Value.
[[gnu::always_inline]] inline bool FastBinary(uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t op, uint8_t t1, uint8_t t2) {
  const uint32_t w1 = FastWidth(t1), w2 = FastWidth(t2);
  if (!w1 || !w2 || static_cast<size_t>(floor - sp) < w1 + w2) return false;
  FastNum r, l;
  if (!PeekNum(sp, tp, t1, r) || !PeekNum(sp + w1, tp + w1 / 4, t2, l)) return false;
  if (!r.isDouble && !l.isDouble) return false;
  return FastApply(sp, tp, sp + w1 + w2, tp + (w1 + w2) / 4, op, l, r);
}

// The target and array index of a variable reference, read without popping;
// `words` is how many stack words they take. False when they are not plain .i
// entries (the generic path reports that).
inline bool PeekReference(const uint8_t* sp, const uint8_t* tp, const uint8_t* floor, uint32_t ref,
                          int32_t immediate, int32_t& target, int32_t& index, uint32_t& words) {
  words = 0;
  index = kWholeValue;
  if (!(ref & kVarNoIndex)) {
    if (floor - sp < 4 || tp[0] != kTagNumber) return false;
    index = static_cast<int32_t>(ReadU32(sp));
    words = 1;
  }
  if (ref & kVarTargetImmediate) {
    target = immediate;
    if (ref & kVarTargetInstance) target += kFirstInstanceId;
  } else {
    if (static_cast<size_t>(floor - sp) < 4 * (words + 1) || tp[words] != kTagNumber) return false;
    target = static_cast<int32_t>(ReadU32(sp + 4 * words));
    ++words;
  }
  return true;
}

// The element `index` of an array Value, or null when the access would fail.
[[gnu::always_inline]] inline Value* FindElement(Value* holder, int32_t index) {
  ValueArray* a = holder->array;
  if (!a) return nullptr;
  // Most indices name a column of the first row: no division for them.
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kArrayRowStride))
    return a->rowCount > 0 && index < a->rows[0].length ? &a->rows[0].items[index] : nullptr;
  const int32_t row = ArrayIndex_Row(index), column = ArrayIndex_Column(index);
  if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
  return &a->rows[row].items[column];
}

inline void PushFastValue(uint8_t*& sp, uint8_t*& tp, uint32_t words, const Value& v) {
  sp = sp + 4 * words - 16;
  tp = tp + words - 4;
  PutValue(sp, tp, v);
}

// The list a variable of `target` lives in, as Variable_TargetList finds it;
// locals through the execution's own list, without the call.
inline CVariableList* FastList(const VMExecState& st, int32_t target, int32_t id) {
  return target == kTargetLocal ? st.locals : Variable_TargetList(st.self, st.other, target, id);
}

// Pops a reference of `words` words and the entry of `width` bytes above it.
inline void FastDrop(uint8_t*& sp, uint8_t*& tp, uint32_t words, uint32_t width) {
  sp += 4 * words + width;
  tp += words + width / 4;
}

// What Value_Copy makes of a Real or a text (its marks kept, a fresh text);
// false for any other kind, which the quick forms leave to the general path.
[[gnu::always_inline]] inline bool CopyRealOrText(const Value* from, Value& v) {
  v.kind = from->kind;
  v.flags = 0;
  if (from->Kind() == ValueKind::Real) v.real = from->real;
  else if (from->Kind() == ValueKind::String) v.text = Text_Duplicate(from->text);
  else return false;
  return true;
}

enum FastResult { kFastNo, kFastDone, kFastReadFailed, kFastWriteFailed };
struct FastReference {
  int32_t target;
  int32_t id;
  int32_t index;
};

// push.v of an existing variable (or an existing element) holding a Real or a
// text, in a list the target names directly; or of a built-in variable of self
// or other through its getter. kFastReadFailed: the getter failed, its result is
// pushed and the failure is still to be reported, as the generic path does.
// The reference, of `words` stack words, is already read: target, id, index.
inline FastResult FastPushResolved(VMExecState& st, uint8_t*& sp, uint8_t*& tp, uint32_t words, int32_t target,
                                   int32_t id, int32_t index, FastReference& r) {
  if (id < kBuiltinIdentifierLimit && (target == kTargetSelf || target == kTargetUnqualified || target == kTargetOther)) {
    // Built-in identifiers are never globalvar-marked: self or other's accessor.
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    if (!b || !b->getter) return kFastNo;
    ArrayIndexError.failed = false;
    Value v{};
    const bool ok = b->getter(target == kTargetOther ? st.other : st.self, index, &v);
    PushFastValue(sp, tp, words, v);
    if (ok) return kFastDone;
    r = {target, id, index};
    return kFastReadFailed;
  }
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  VariableNode* node = list->Find(id);
  if (!node) return kFastNo;
  Value* holder = &node->value;
  const Value* from = holder;
  if (holder->IsArray()) {
    if (index == kWholeValue) return kFastNo;
    Value* element = FindElement(holder, index);
    if (!element) return kFastNo;
    if (!holder->array->owner) holder->array->owner = holder;
    from = element;
  } else if (index != kWholeValue) {
    return kFastNo;
  }
  Value v;
  if (!CopyRealOrText(from, v)) return kFastNo;
  ArrayIndexError.failed = false;
  PushFastValue(sp, tp, words, v);
  return kFastDone;
}

inline FastResult FastPushVariable(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint32_t ref,
                                   int32_t immediate, FastReference& r) {
  int32_t target, index;
  uint32_t words;
  if (!PeekReference(sp, tp, floor, ref, immediate, target, index, words)) return kFastNo;
  return FastPushResolved(st, sp, tp, words, target, static_cast<int32_t>(ref & kVarIdMask), index, r);
}

// pop.v.v of a String Value or pop.v.s of a text into a whole variable (the
// reference, of `words` words, names no element) that holds no array: the
// popped text is released right after the copy the store makes, so it moves
// into the variable instead.
inline FastResult FastPopText(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                              int32_t target, int32_t id, uint32_t words) {
  const uint32_t width = t2 == kTypeVar ? 16 : kTextEntryWidth;
  if (static_cast<size_t>(floor - sp) < 4 * words + width) return kFastNo;
  const uint8_t* entry = sp + 4 * words;
  Value v;
  if (t2 == kTypeVar) {
    if (tp[words] != kTagValueStart) return kFastNo;
    std::memcpy(&v, entry, 16);
    if (!v.IsString()) return kFastNo;
    v.flags = 0;
  } else {
    if (tp[words] != kTagTextStart) return kFastNo;
    char* text;
    std::memcpy(&text, entry, sizeof text);
    v = Value_TakeString(text);
  }
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  Value* dst = &list->Declare(id)->value;
  if (dst->IsArray()) return kFastNo;
  ArrayIndexError.failed = false;
  Value_Free(dst);
  *dst = v;
  FastDrop(sp, tp, words, width);
  return kFastDone;
}

// pop.v.(d, i, v) of a number into a variable, or into an existing element of an
// array the variable owns or alone holds, that holds neither a text nor an array;
// else a text as FastPopText moves it. The reference is read once for both.
// kFastWriteFailed: the growth failed; the entries are popped and the failure is
// still to be reported.
// The reference, of `words` stack words above the value, is already read.
inline FastResult FastPopResolved(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                                  uint32_t ref, uint32_t words, int32_t target, int32_t id, int32_t index,
                                  int32_t& failedId) {
  const uint32_t width = FastWidth(t2);
  FastNum n;
  if (!width || static_cast<size_t>(floor - sp) < 4 * words + width || !PeekNum(sp + 4 * words, tp + words, t2, n)) {
    if ((t2 == kTypeVar || t2 == kTypeString) && (ref & kVarNoIndex))
      return FastPopText(st, sp, tp, floor, t2, target, id, words);
    return kFastNo;
  }
  Value v = Value_Real(n.d);
  if (n.fromVar) v.kind = ReadU32(sp + 4 * words);  // keeps the marks a Real may carry
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  Value* dst;
  if (index == kWholeValue) {
    dst = &list->Declare(id)->value;
    if (dst->IsString() || dst->IsArray()) return kFastNo;
  } else {
    VariableNode* node = list->Find(id);
    if (!node || !node->value.IsArray()) return kFastNo;
    Value* holder = &node->value;
    ValueArray* a = holder->array;
    if (!a || (a->owner != holder && a->refCount != 1)) return kFastNo;
    dst = FindElement(holder, index);
    if (!dst) {
      // Growth, exactly to the element, as the generic store does.
      if (ArrayIndex_Row(index) < 0 || ArrayIndex_Column(index) < 0) return kFastNo;
      if (!a->owner) a->owner = holder;
      ArrayIndexError.failed = false;
      const bool ok = ValueArray_SetElement(a, index, &v);
      FastDrop(sp, tp, words, width);
      if (ok) return kFastDone;
      failedId = id;
      return kFastWriteFailed;
    }
    if (dst->IsString() || dst->IsArray()) return kFastNo;
    if (!a->owner) a->owner = holder;
  }
  ArrayIndexError.failed = false;
  *dst = v;
  FastDrop(sp, tp, words, width);
  return kFastDone;
}

inline FastResult FastPopVariable(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                                  uint32_t ref, int32_t immediate, int32_t& failedId) {
  int32_t target, index;
  uint32_t words;
  if (!PeekReference(sp, tp, floor, ref, immediate, target, index, words)) return kFastNo;
  return FastPopResolved(st, sp, tp, floor, t2, ref, words, target, static_cast<int32_t>(ref & kVarIdMask), index,
                         failedId);
}

bool BranchOutside(VMExecState& st, uint32_t at, int64_t target) {
  return Fail(st, "VM :: Branch from %08x to %08x leaves %s", at, static_cast<uint32_t>(target),
              st.name ? st.name : "");
}

// Counts a branch taken at `at`; every 4096 the pump runs on a synchronised
// state, and may end the run through VMError (a debugger evaluation, a budget).
inline bool CountBranch(VMExecState& st, uint8_t* sp, uint8_t* tp, uint32_t at) {
  if ((++g_branchCount & 4095) == 0 && g_pump) {
    st.sp = sp;
    st.tp = tp;
    st.pc = at;
    st.instrPc = at;
    g_pump();
    return !st.failed;
  }
  return true;
}

// Runs the loop until the entry ends, or with `single` one instruction only. The
// hot instructions work on locals; the rest go through helpers on the state, with
// sp and tp synchronised around them. True when the entry ended or failed; false
// after the one instruction of `single`.
bool Run(VMExecState& st, bool single) {
  uint8_t* sp = st.sp;
  uint8_t* tp = st.tp;
  uint8_t* floor = st.floor;
  const uint8_t* code = st.code;
  uint32_t length = st.length;
  uint32_t pc = st.pc;
  bool rewriteAfter = false;

#define VM_SYNC() (st.sp = sp, st.tp = tp, st.pc = pc)
#define VM_LOAD() (sp = st.sp, tp = st.tp, floor = st.floor, code = st.code, length = st.length, pc = st.pc)
#define VM_CALL(expr)          \
  do {                         \
    VM_SYNC();                 \
    bool ok_ = (expr);         \
    VM_LOAD();                 \
    if (!ok_ || st.failed) goto finished; \
  } while (0)
#define VM_FAIL_WITH(expr) \
  do {                     \
    VM_SYNC();             \
    (void)(expr);          \
    goto finished;         \
  } while (0)

  for (;;) {
    if (__builtin_expect(static_cast<uint64_t>(pc) + 4 > length, 0)) {
      if (pc < length)
        VM_FAIL_WITH(Fail(st, "VM :: Instruction at %08x runs past the end of %s", pc, st.name ? st.name : ""));
      if (st.depth == 0) break;
      // A script ran off its end: return as exit does.
      VM_SYNC();
      Return(st, Value{});
      if (single) return false;
      VM_LOAD();
      continue;
    }
    if (__builtin_expect(static_cast<uint32_t>(sp - st.area) < kStackHeadroom, 0)) {
      VM_SYNC();
      if (!Grow(st, 0)) {
        StackOverflow(st);
        goto finished;
      }
      VM_LOAD();
    }
    if (__builtin_expect(g_debugger != nullptr, 0) && g_debugger->BreakNext()) {
      VM_SYNC();
      st.instrPc = pc;
      g_debugger->BreakLoop();
      VM_LOAD();
    }
    const uint32_t at = pc;
    uint32_t word = ReadU32(code + pc);
    const uint8_t op = VM_Opcode(word);
    const uint8_t t1 = VM_Type1(word);
    const uint8_t t2 = VM_Type2(word);
    const uint32_t operandSize = (op & 0x40) ? kOperandBytesByType[t1] : 0;
    if (__builtin_expect(length - pc - 4 < operandSize, 0))
      VM_FAIL_WITH(Fail(st, "VM :: Operand at %08x runs past the end of %s", pc + 4, st.name ? st.name : ""));
    if (__builtin_expect(g_traceInstructions, 0)) {
      VM_SYNC();
      TraceInstruction(st, word);
    }
    const uint8_t* operand = code + pc + 4;
    pc += 4 + operandSize;
    st.instrPc = at;

    switch (op) {
      case kOpPush: {
        switch (t1) {
          case kTypeImm:
          case kTypeInt:
          case kTypeBool:
          case kTypeFloat: {
            uint32_t v = t1 == kTypeImm ? static_cast<uint32_t>(VM_Immediate(word)) : ReadU32(operand);
            sp -= 4;
            tp -= 1;
            *tp = kTagNumber;
            std::memcpy(sp, &v, 4);
            break;
          }
          case kTypeDouble:
          case kTypeLong:
            sp -= 8;
            tp -= 2;
            tp[0] = tp[1] = kTagNumber;
            std::memcpy(sp, operand, 8);
            break;
          case kTypeString: {
            const uint32_t index = ReadU32(operand);
            const VMStrings* strings = st.buffer->strings;
            if (!strings || index >= strings->count)
              VM_FAIL_WITH(Fail(st, "VM :: String operand %u at %08x is not in the string table of %s", index, at,
                                st.name ? st.name : ""));
            VM_SYNC();
            PushText(st, Text_Duplicate(strings->Text(index)));
            VM_LOAD();
            break;
          }
          case kTypeVar:
            if (!g_traceInstructions) {
              FastReference r;
              const FastResult f = FastPushVariable(st, sp, tp, floor, ReadU32(operand), VM_Immediate(word), r);
              if (f == kFastDone) break;
              if (f == kFastReadFailed) VM_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
            }
            VM_CALL(PushVariable(st, ReadU32(operand), VM_Immediate(word)));
            break;
          default:
            VM_FAIL_WITH(Fail(st, "VM :: Bad type byte %u in %s", t1, st.name ? st.name : ""));
        }
        break;
      }
      case kOpPop:
        if (t1 == kTypeVar && operandSize == 4 && !g_traceInstructions) {
          int32_t failedId;
          const FastResult f = FastPopVariable(st, sp, tp, floor, t2, ReadU32(operand), VM_Immediate(word), failedId);
          if (f == kFastDone) break;
          if (f == kFastWriteFailed) VM_FAIL_WITH(ReportPopFailure(st, failedId));
        }
        VM_CALL(PopVariable(st, t1, t2, operandSize == 4 ? ReadU32(operand) : 0, VM_Immediate(word)));
        break;
      case kOpAdd:
      case kOpSub:
      case kOpMul:
        if (t1 == kTypeDouble && t2 == kTypeDouble) {
          // Fast path: two doubles.
          if (floor - sp < 16) VM_FAIL_WITH(Underflow(st));
          uint32_t tags;
          std::memcpy(&tags, tp, 4);
          if (tags != 0) VM_FAIL_WITH(Mismatch(st, kTypeDouble));
          double r = ReadF64(sp), l = ReadF64(sp + 8);
          double v = op == kOpAdd ? l + r : op == kOpSub ? l - r : l * r;
          sp += 8;
          tp += 2;
          std::memcpy(sp, &v, 8);
          break;
        }
        if (t1 == kTypeInt && t2 == kTypeInt) {
          if (floor - sp < 8) VM_FAIL_WITH(Underflow(st));
          if ((tp[0] | tp[1]) != 0) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          uint32_t r = ReadU32(sp), l = ReadU32(sp + 4);
          uint32_t v = op == kOpAdd ? l + r : op == kOpSub ? l - r : l * r;
          sp += 4;
          tp += 1;
          std::memcpy(sp, &v, 4);
          break;
        }
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpSlt:
      case kOpSle:
      case kOpSeq:
      case kOpSne:
      case kOpSge:
      case kOpSgt:
        if (t1 == t2 && (t1 == kTypeInt || t1 == kTypeDouble)) {
          // Fast path: two integers or two doubles.
          const uint32_t w = t1 == kTypeInt ? 4 : 8;
          if (static_cast<uint32_t>(floor - sp) < 2 * w) VM_FAIL_WITH(Underflow(st));
          bool clean = true;
          for (uint32_t i = 0; i < 2 * w / 4; ++i) clean = clean && tp[i] == kTagNumber;
          if (!clean) VM_FAIL_WITH(Mismatch(st, t1));
          double d;
          if (t1 == kTypeInt) {
            d = static_cast<int32_t>(ReadU32(sp + 4) - ReadU32(sp));
          } else {
            d = ReadF64(sp + 8) - ReadF64(sp);
          }
          const bool r = Math_CompareDifference(static_cast<CompareRelation>(op - kOpSlt), d, Math_GetEpsilon());
          sp += 2 * w - 4;
          tp += (2 * w - 4) / 4;
          *tp = kTagNumber;
          const uint32_t b = r ? 1 : 0;
          std::memcpy(sp, &b, 4);
          break;
        }
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpDiv:
      case kOpMod:
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpRem:
      case kOpAnd:
      case kOpOr:
      case kOpXor:
      case kOpShl:
      case kOpShr:
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpNeg:
        VM_CALL(Unary<NegOp>(st, t1));
        break;
      case kOpNot:
        VM_CALL(Unary<NotOp>(st, t1));
        break;
      case kOpConv:
        if (t1 == kTypeInt && t2 == kTypeBool) {
          if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
          if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          const uint32_t b = ReadU32(sp) != 0 ? 1 : 0;
          std::memcpy(sp, &b, 4);
          break;
        }
        if (t1 == kTypeVar && t2 == kTypeInt && floor - sp >= 16 && *tp == kTagValueStart &&
            (ReadU32(sp) & kValueKindMask) == 0) {
          // A Real Value to an index.
          const int32_t i = TruncToInt32(ReadF64(sp + 8));
          sp += 12;
          tp += 3;
          *tp = kTagNumber;
          std::memcpy(sp, &i, 4);
          break;
        }
        if (t1 == kTypeInt && t2 == kTypeVar && floor - sp >= 4 && *tp == kTagNumber) {
          const Value v = Value_Real(static_cast<int32_t>(ReadU32(sp)));
          sp -= 12;
          tp -= 3;
          PutValue(sp, tp, v);
          break;
        }
        VM_CALL(Conv(st, t1, t2));
        break;
      case kOpPopz: {
        const uint32_t w = t1 == kTypeVar || t1 == kTypeString ? 0 : VM_EntryWidth(t1);
        if (w) {
          if (static_cast<uint32_t>(floor - sp) < w) VM_FAIL_WITH(Underflow(st));
          if (tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) VM_FAIL_WITH(Mismatch(st, t1));
          sp += w;
          tp += w / 4;
          break;
        }
        VM_CALL(PopDiscard(st, t1));
        break;
      }
      case kOpDup: {
        const uint32_t w = t1 == kTypeVar || t1 == kTypeString ? 0 : VM_EntryWidth(t1);
        if (w && VM_Immediate(word) == 0 && static_cast<uint32_t>(floor - sp) >= w && tp[0] == kTagNumber &&
            tp[w / 4 - 1] == kTagNumber) {
          // Fast path: one number entry.
          sp -= w;
          tp -= w / 4;
          std::memcpy(sp, sp + w, w);
          std::memset(tp, kTagNumber, w / 4);
          break;
        }
        VM_CALL(Dup(st, t1, VM_Immediate(word)));
        break;
      }
      case kOpB: {
        if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
        const int64_t target = VM_BranchTarget(at, word);
        if (target < 0 || target > length) VM_FAIL_WITH(BranchOutside(st, at, target));
        pc = static_cast<uint32_t>(target);
        break;
      }
      case kOpBt:
      case kOpBf: {
        if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
        if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
        if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeBool));
        uint32_t b = ReadU32(sp);
        sp += 4;
        tp += 1;
        if ((b != 0) == (op == kOpBt)) {
          const int64_t target = VM_BranchTarget(at, word);
          if (target < 0 || target > length) VM_FAIL_WITH(BranchOutside(st, at, target));
          pc = static_cast<uint32_t>(target);
        }
        break;
      }
      case kOpPushEnv: {
        const int64_t end = VM_BranchTarget(at, word);
        if (end < 0 || end > length) VM_FAIL_WITH(BranchOutside(st, at, end));
        VM_SYNC();
        int64_t jump = DoPushEnv(st, end);
        VM_LOAD();
        if (jump == -2) goto finished;
        if (jump >= 0) {
          // Counted like a branch: corrupt code can loop through with blocks too.
          if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
          pc = static_cast<uint32_t>(jump);
        }
        break;
      }
      case kOpPopEnv: {
        const bool leave = VM_IsPopEnvBreak(word);
        const int64_t start = VM_BranchTarget(at, word);
        if (!leave && (start < 0 || start > length)) VM_FAIL_WITH(BranchOutside(st, at, start));
        VM_SYNC();
        bool ok;
        bool again = DoPopEnv(st, leave, ok);
        VM_LOAD();
        if (!ok) goto finished;
        if (again) {
          if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
          pc = static_cast<uint32_t>(start);
        }
        break;
      }
      case kOpCall: {
        if (t1 != kTypeInt) VM_FAIL_WITH(Fail(st, "DoCall :: Execution Engine type error"));
        const int32_t id = static_cast<int32_t>(ReadU32(operand));
        const int32_t n = VM_Immediate(word);
        if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) {
          VM_CALL(CallScript(st, id - kScriptFunctionBase, n, at));
        } else if (id >= kExtensionFunctionBase) {
          VM_CALL(CallExtension(st, id - kExtensionFunctionBase, n));
        } else {
          VM_CALL(CallBuiltin(st, id, n));
        }
        break;
      }
      case kOpRet:
      case kOpExit: {
        VM_SYNC();
        Value result{};
        if (op == kOpRet && !PopAsValue(st, t1, result)) goto finished;
        if (st.depth == 0) {
          // The value stays on the stack as the entry's result.
          if (op == kOpRet) PushValue(st, result);
          st.pc = length;
        } else {
          Return(st, result);
        }
        VM_LOAD();
        break;
      }
      case kOpBreak: {
        const int32_t imm = VM_Immediate(word);
        if (imm == -1) {
          if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
          if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          int32_t index = static_cast<int32_t>(ReadU32(sp));
          if (index < 0) VM_FAIL_WITH(Fail(st, "Array index must be +'ve"));
          if (index >= kArrayLimit) VM_FAIL_WITH(Fail(st, "Array index must be < %d", kArrayLimit));
        } else if (imm == 0 && g_debugger) {
          // Step back, let the debugger run with the original instructions in
          // place, then execute what is now there before the breakpoints return.
          VM_SYNC();
          st.pc = at;
          g_debugger->RestoreBreakpoints();
          g_debugger->BreakLoop();
          VM_LOAD();
          uint32_t now = ReadU32(code + at);
          if (VM_Opcode(now) == kOpBreak && VM_Immediate(now) == 0) {
            pc = at + 4;  // still a break: nothing to re-run
            g_debugger->RewriteBreakpoints();
          } else {
            pc = at;
            rewriteAfter = true;
            continue;
          }
        }
        break;
      }
      default:
        break;  // not an instruction: skipped
    }
    if (rewriteAfter) {
      rewriteAfter = false;
      if (g_debugger) g_debugger->RewriteBreakpoints();
    }
    if (single) {
      VM_SYNC();
      return false;
    }
  }
finished:
  VM_SYNC();
  if (rewriteAfter && g_debugger) g_debugger->RewriteBreakpoints();
  return true;
#undef VM_SYNC
#undef VM_LOAD
#undef VM_CALL
#undef VM_FAIL_WITH
}

// ---- The fast loop ----------------------------------------------------------------
// Walks the translation of the running code (vm/translate.h), one threaded jump
// per entry. An entry first checks that the entries on the stack allow its quick
// form; otherwise, and for every instruction without one, the checked loop runs
// that one instruction (reporting whatever it reports) and the walk goes on from
// where it left the state. Tracing and debugging use the checked loop throughout.

// list->Find(id) through the entry's cache: a local is found by its id on every
// access, and the hash walk is a chain of dependent loads.
[[gnu::always_inline]] inline VariableNode* CachedFind(const CVariableList* list, int32_t id, VMNodeCache& c) {
  if (c.list == list && c.stamp == list->Stamp()) return c.node;
  VariableNode* n = list->Find(id);
  if (n) c = {list, list->Stamp(), n};
  return n;
}

// The index local of an element entry as an index; false when it is not a Real.
[[gnu::always_inline]] inline bool FastIndex(VMExecState& st, const VMFastInstr* ip, int32_t& index) {
  const VariableNode* in = st.locals ? CachedFind(st.locals, ip->indexId, ip->indexCache) : nullptr;
  if (!in || in->value.Kind() != ValueKind::Real) return false;
  index = TruncToInt32(in->value.real);
  return true;
}

// The array variable of an element entry, found as the general read finds it
// (never a built-in accessor); null when the quick form does not apply.
[[gnu::always_inline]] inline Value* FastArrayHolder(VMExecState& st, const VMFastInstr* ip, int32_t index) {
  if (index == kWholeValue || (ip->id < kBuiltinIdentifierLimit && ip->imm != kTargetLocal && ip->imm != kTargetGlobal))
    return nullptr;
  CVariableList* list = FastList(st, ip->imm, ip->id);
  VariableNode* node = list ? CachedFind(list, ip->id, ip->cache) : nullptr;
  return node && node->value.IsArray() ? &node->value : nullptr;
}

// The Real element a[i] of an element entry, or null.
[[gnu::always_inline]] inline const Value* FastRealElement(Value* holder, int32_t index) {
  const Value* element = holder ? FindElement(holder, index) : nullptr;
  return element && element->Kind() == ValueKind::Real ? element : nullptr;
}

// The left operand of a fused local operation: the local `id`, or argumentN when
// the argument was passed (else null: the checked loop reports the read).
[[gnu::always_inline]] inline const Value* FastLeftOperand(VMExecState& st, const VMFastInstr* ip) {
  if (ip->leftArgument >= 0)
    return ip->leftArgument < Variable_ArgumentCount() ? &Variable_Arguments()[ip->leftArgument] : nullptr;
  if (!st.locals) return nullptr;
  const VariableNode* n = CachedFind(st.locals, ip->id, ip->cache);
  return n ? &n->value : nullptr;
}

// The Real Value entry at sp as a store writes it: the number with the marks its
// kind word may carry.
[[gnu::always_inline]] inline Value TopReal(const uint8_t* sp) {
  Value v = Value_Real(ReadF64(sp + 8));
  v.kind = ReadU32(sp);
  return v;
}

void RunFast(VMExecState& st) {
  // Each kind with its label, in any order; a kind without one runs checked.
  const struct {
    VMFastKind kind;
    const void* label;
  } kLabels[] = {
      {kFastSlow, &&slow},
      {kFastPush4, &&push4},
      {kFastPush8, &&push8},
      {kFastPushVar, &&pushVar},
      {kFastPushLocal, &&pushLocal},
      {kFastPopVar, &&popVar},
      {kFastBinDD, &&binDD},
      {kFastBinII, &&binII},
      {kFastBin, &&bin},
      {kFastBinK, &&binK},
      {kFastCmpKBranch, &&cmpKBranch},
      {kFastCmpBranch, &&cmpBranch},
      {kFastVarOpK, &&varOpK},
      {kFastB, &&branch},
      {kFastBt, &&branchTrue},
      {kFastBf, &&branchFalse},
      {kFastConvIB, &&convIB},
      {kFastConvVI, &&convVI},
      {kFastConvIV, &&convIV},
      {kFastPopzNum, &&popzNum},
      {kFastPopzV, &&popzV},
      {kFastDupNum, &&dupNum},
      {kFastPopLocal, &&popLocal},
      {kFastElementPush, &&elementPush},
      {kFastElementPop, &&elementPop},
      {kFastCall, &&call},
      {kFastPushArgument, &&pushArgument},
      {kFastLocalCmpBranch, &&localCmpBranch},
      {kFastLocalOpK, &&localOpK},
      {kFastBinVV, &&binVV},
      {kFastOpLocal, &&opLocal},
      {kFastOpKStoreLocal, &&opKStoreLocal},
      {kFastElementPushOp, &&elementPushOp},
      {kFastLocalOpElement, &&localOpElement},
      {kFastRet, &&ret},
      {kFastExit, &&ret},
  };
  static const void* kHandlers[kFastKindCount];
  if (!kHandlers[kFastSlow]) {
    for (const void*& h : kHandlers) h = &&slow;
    for (const auto& l : kLabels) kHandlers[l.kind] = l.label;
  }
  const VMFastInstr* ip;
  uint8_t* sp;
  uint8_t* tp;
  const uint8_t* floor;
  const uint8_t* limit;

// Handlers that push check the headroom the checked loop keeps; st.instrPc is set
// where code outside the loop may read it.
#define FAST_DISPATCH() goto* ip->handler
#define FAST_NEXT()         \
  do {                      \
    ip = ip->nextEntry;     \
    FAST_DISPATCH();        \
  } while (0)
#define FAST_NEEDS_ROOM() \
  if (__builtin_expect(sp < limit, 0)) goto slow
#define FAST_BRANCH(taken)                                     \
  do {                                                         \
    if (!CountBranch(st, sp, tp, ip->pc)) return;          \
    ip = (taken) ? ip->jumpEntry : ip->nextEntry;              \
    FAST_DISPATCH();                                           \
  } while (0)
// A failure the quick form found itself, reported as the checked loop would.
// The state as the checked loop leaves it after the entry's instructions, `at`
// being the one running.
#define FAST_SYNC(at) (st.sp = sp, st.tp = tp, st.pc = 4 * ip->next, st.instrPc = (at))
#define FAST_FAIL_WITH(expr) \
  do {                       \
    FAST_SYNC(ip->lastPc);   \
    (void)(expr);            \
    return;                  \
  } while (0)

// Pushes the Value a variable read gave, as every read does clearing the index
// error, and goes on.
#define FAST_PUSH_READ(value)         \
  do {                                \
    ArrayIndexError.failed = false;   \
    sp -= 16;                         \
    tp -= 4;                          \
    PutValue(sp, tp, value);          \
    FAST_NEXT();                      \
  } while (0)

// Stores the Real Value on top into *dst, as every write does clearing the index
// error, pops it and goes on.
#define FAST_STORE_TOP(dst)          \
  do {                               \
    *(dst) = TopReal(sp);            \
    ArrayIndexError.failed = false;  \
    sp += 16;                        \
    tp += 4;                         \
    FAST_NEXT();                     \
  } while (0)

// Runs a quick helper that moves sp and tp (through `s` and `t`) on copies of
// them, so that the loop's own stay in registers.
#define FAST_ON_COPIES(result, call) \
  FastResult result;                 \
  {                                  \
    uint8_t* s = sp;                 \
    uint8_t* t = tp;                 \
    result = (call);                 \
    sp = s;                          \
    tp = t;                          \
  }

reload:
  if (g_debugger || g_traceInstructions || !g_fastLoop) {
    Run(st, false);
    return;
  }
  {
    if (st.buffer->length > kMaxTranslatedCode) {
      if (Run(st, true)) return;
      goto reload;
    }
    VMFastCode& fc = const_cast<VMFastCode&>(VM_FastCode(*st.buffer));
    if ((st.pc & 3) || (st.pc >> 2) >= fc.at.size()) {
      if (Run(st, true)) return;
      goto reload;
    }
    if (!fc.bound) {
      for (VMFastInstr& e : fc.at) e.handler = kHandlers[e.kind];
      fc.bound = true;
    }
    ip = fc.at.data() + (st.pc >> 2);
  }
  sp = st.sp;
  tp = st.tp;
  floor = st.floor;
  limit = st.area + kStackHeadroom;
  FAST_NEEDS_ROOM();
  FAST_DISPATCH();

slow:
  st.sp = sp;
  st.tp = tp;
  st.pc = ip->pc;
  if (Run(st, true)) return;
  goto reload;

push4:
  FAST_NEEDS_ROOM();
  sp -= 4;
  tp -= 1;
  *tp = kTagNumber;
  std::memcpy(sp, &ip->bits, 4);
  FAST_NEXT();

push8:
  FAST_NEEDS_ROOM();
  sp -= 8;
  tp -= 2;
  tp[0] = tp[1] = kTagNumber;
  std::memcpy(sp, &ip->k, 8);
  FAST_NEXT();

pushVar: {
  FAST_NEEDS_ROOM();
  FastReference r;
  st.instrPc = ip->pc;  // a getter may report
  FAST_ON_COPIES(f, FastPushVariable(st, s, t, floor, ip->ref, ip->imm, r));
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastReadFailed) FAST_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
  goto slow;
}

pushLocal: {
  FAST_NEEDS_ROOM();
  VariableNode* node = st.locals ? CachedFind(st.locals, ip->id, ip->cache) : nullptr;
  Value v;
  if (!node || !CopyRealOrText(&node->value, v)) goto slow;
  FAST_PUSH_READ(v);
}

popVar: {
  int32_t failedId;
  FAST_ON_COPIES(f, FastPopVariable(st, s, t, floor, ip->t2, ip->ref, ip->imm, failedId));
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastWriteFailed) FAST_FAIL_WITH(ReportPopFailure(st, failedId));
  goto slow;
}

binDD: {
  if (floor - sp < 16) goto slow;
  uint32_t tags;
  std::memcpy(&tags, tp, 4);
  if (tags != 0) goto slow;
  const double r = ReadF64(sp), l = ReadF64(sp + 8);
  const double v = ip->op == kOpAdd ? l + r : ip->op == kOpSub ? l - r : l * r;
  sp += 8;
  tp += 2;
  std::memcpy(sp, &v, 8);
  FAST_NEXT();
}

binII: {
  if (floor - sp < 8 || (tp[0] | tp[1]) != 0) goto slow;
  const uint32_t r = ReadU32(sp), l = ReadU32(sp + 4);
  const uint32_t v = ip->op == kOpAdd ? l + r : ip->op == kOpSub ? l - r : l * r;
  sp += 4;
  tp += 1;
  std::memcpy(sp, &v, 4);
  FAST_NEXT();
}

bin:
  FAST_NEEDS_ROOM();  // a Value result may be wider than the operands
  if (FastBinary(sp, tp, floor, ip->op, ip->t1, ip->t2)) FAST_NEXT();
  goto slow;

binK: {
  FAST_NEEDS_ROOM();
  // The constant is never pushed: the operation takes it from the entry.
  const uint32_t w = FastWidth(ip->t2);
  FastNum l;
  if (static_cast<size_t>(floor - sp) < w || !PeekNum(sp, tp, ip->t2, l)) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  if (!FastApply(sp, tp, sp + w, tp + w / 4, ip->op, l, r)) goto slow;
  FAST_NEXT();
}

cmpKBranch: {
  const uint32_t w = FastWidth(ip->t2);
  FastNum l;
  if (static_cast<size_t>(floor - sp) < w || !PeekNum(sp, tp, ip->t2, l)) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  const bool b = FastCompare(ip->op, l, r);
  sp += w;
  tp += w / 4;
  FAST_BRANCH(b == ip->branchIfTrue);
}

cmpBranch: {
  const uint32_t w1 = FastWidth(ip->t1), w2 = FastWidth(ip->t2);
  if (!w1 || !w2 || static_cast<size_t>(floor - sp) < w1 + w2) goto slow;
  FastNum r, l;
  if (!PeekNum(sp, tp, ip->t1, r) || !PeekNum(sp + w1, tp + w1 / 4, ip->t2, l)) goto slow;
  if (!r.isDouble && !l.isDouble) goto slow;
  const bool b = FastCompare(ip->op, l, r);
  sp += w1 + w2;
  tp += (w1 + w2) / 4;
  FAST_BRANCH(b == ip->branchIfTrue);
}

varOpK: {
  // x op= k on a Real in a list the target names: read, compute and store in place.
  CVariableList* list = ip->imm == kTargetLocal ? st.locals : Variable_TargetList(st.self, st.other, ip->imm, ip->id);
  VariableNode* node = list ? CachedFind(list, ip->id, ip->cache) : nullptr;
  if (!node || node->value.Kind() != ValueKind::Real) goto slow;
  const FastNum l{node->value.real, 0, true, true};
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, l, r, v)) goto slow;
  ArrayIndexError.failed = false;
  node->value = Value_Real(v);
  FAST_NEXT();
}

branch:
  FAST_BRANCH(true);

branchTrue:
branchFalse: {
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const uint32_t b = ReadU32(sp);
  sp += 4;
  tp += 1;
  FAST_BRANCH((b != 0) == (ip->kind == kFastBt));
}

convIB: {
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const uint32_t b = ReadU32(sp) != 0 ? 1 : 0;
  std::memcpy(sp, &b, 4);
  FAST_NEXT();
}

convVI: {
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0) goto slow;
  const int32_t i = TruncToInt32(ReadF64(sp + 8));
  sp += 12;
  tp += 3;
  *tp = kTagNumber;
  std::memcpy(sp, &i, 4);
  FAST_NEXT();
}

convIV: {
  FAST_NEEDS_ROOM();
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const Value v = Value_Real(static_cast<int32_t>(ReadU32(sp)));
  sp -= 12;
  tp -= 3;
  PutValue(sp, tp, v);
  FAST_NEXT();
}

popzNum: {
  const uint32_t w = ip->bits;
  if (static_cast<uint32_t>(floor - sp) < w || tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) goto slow;
  sp += w;
  tp += w / 4;
  FAST_NEXT();
}

popzV:
  // A Real owns nothing: dropping it is all popz does.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0) goto slow;
  sp += 16;
  tp += 4;
  FAST_NEXT();

dupNum: {
  FAST_NEEDS_ROOM();
  const uint32_t w = ip->bits;
  if (static_cast<uint32_t>(floor - sp) < w || tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) goto slow;
  sp -= w;
  tp -= w / 4;
  std::memcpy(sp, sp + w, w);
  std::memset(tp, kTagNumber, w / 4);
  FAST_NEXT();
}
popLocal: {
  // A number into a whole local; texts and the rest take the general form.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto popVar;
  VariableNode* node = CachedFind(st.locals, ip->id, ip->cache);
  Value* dst = node ? &node->value : &st.locals->Declare(ip->id)->value;
  if (dst->IsString() || dst->IsArray()) goto popVar;
  FAST_STORE_TOP(dst);
}

binVV: {
  // Two Real Values: the general quick form without decoding the operand types.
  if (floor - sp < 32 || tp[0] != kTagValueStart || tp[4] != kTagValueStart ||
      ((ReadU32(sp) | ReadU32(sp + 16)) & kValueKindMask) != 0)
    goto bin;
  const FastNum r{ReadF64(sp + 8), 0, true, true}, l{ReadF64(sp + 24), 0, true, true};
  if (!FastApply(sp, tp, sp + 32, tp + 8, ip->op, l, r)) goto slow;
  FAST_NEXT();
}

opKStoreLocal: {
  // The Value on top op K, stored into a whole local that holds neither a text
  // nor an array.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true};
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, l, r, v)) goto slow;
  VariableNode* node = CachedFind(st.locals, ip->id, ip->cache);
  Value* dst = node ? &node->value : &st.locals->Declare(ip->id)->value;
  if (dst->IsString() || dst->IsArray()) goto slow;
  ArrayIndexError.failed = false;
  *dst = Value_Real(v);
  sp += 16;
  tp += 4;
  FAST_NEXT();
}

opLocal: {
  // The Value on top op a local, the local never pushed.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto slow;
  const VariableNode* right = CachedFind(st.locals, ip->id, ip->cache);
  if (!right || right->value.Kind() != ValueKind::Real) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true}, r{right->value.real, 0, true, true};
  if (!FastApply(sp, tp, sp + 16, tp + 4, ip->op, l, r)) goto slow;
  ArrayIndexError.failed = false;
  FAST_NEXT();
}

localOpElement: {
  // s op= a[i] on Reals: read, compute and store in place, nothing pushed.
  VariableNode* store = st.locals ? CachedFind(st.locals, ip->storeId, ip->storeCache) : nullptr;
  int32_t index;
  if (!store || store->value.Kind() != ValueKind::Real || !FastIndex(st, ip, index)) goto slow;
  Value* holder = FastArrayHolder(st, ip, index);
  const Value* element = FastRealElement(holder, index);
  double v;
  if (!element ||
      !FastArithmetic(ip->op, FastNum{store->value.real, 0, true, true}, FastNum{element->real, 0, true, true}, v))
    goto slow;
  if (!holder->array->owner) holder->array->owner = holder;
  ArrayIndexError.failed = false;
  store->value = Value_Real(v);
  FAST_NEXT();
}

elementPushOp: {
  // The Value on top op a Real element indexed by a local, the element never pushed.
  int32_t index;
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !FastIndex(st, ip, index))
    goto slow;
  Value* holder = FastArrayHolder(st, ip, index);
  const Value* element = FastRealElement(holder, index);
  if (!element) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true}, r{element->real, 0, true, true};
  if (!FastApply(sp, tp, sp + 16, tp + 4, ip->op, l, r)) goto slow;
  if (!holder->array->owner) holder->array->owner = holder;
  ArrayIndexError.failed = false;
  FAST_NEXT();
}

localCmpBranch: {
  // Both operands read where they live instead of being pushed and popped.
  if (ip->viaBranch && !CountBranch(st, sp, tp, ip->pc)) return;
  CVariableList* locals = st.locals;
  const Value* left = FastLeftOperand(st, ip);
  if (!left || left->Kind() != ValueKind::Real) goto slow;
  FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  if (ip->rightIsLocal) {
    if (!locals) goto slow;
    const VariableNode* right = CachedFind(locals, ip->indexId, ip->indexCache);
    if (!right || right->value.Kind() != ValueKind::Real) goto slow;
    r = {right->value.real, 0, true, true};
  }
  ArrayIndexError.failed = false;
  const bool b = FastCompare(ip->op, FastNum{left->real, 0, true, true}, r);
  FAST_BRANCH(b == ip->branchIfTrue);
}

localOpK: {
  FAST_NEEDS_ROOM();
  const Value* left = FastLeftOperand(st, ip);
  if (!left || left->Kind() != ValueKind::Real) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, FastNum{left->real, 0, true, true}, r, v)) goto slow;
  FAST_PUSH_READ(Value_Real(v));
}

pushArgument: {
  // What argumentN's accessor gives for a whole Real or text it was passed.
  FAST_NEEDS_ROOM();
  if (static_cast<int32_t>(ip->bits) >= Variable_ArgumentCount()) goto slow;
  Value v;
  if (!CopyRealOrText(&Variable_Arguments()[ip->bits], v)) goto slow;
  FAST_PUSH_READ(v);
}

elementPush: {
  FAST_NEEDS_ROOM();
  int32_t index;
  if (!FastIndex(st, ip, index)) goto slow;
  Value* holder = FastArrayHolder(st, ip, index);
  if (const Value* element = FastRealElement(holder, index)) {
    // What FastPushResolved pushes, with the array's node from the cache.
    if (!holder->array->owner) holder->array->owner = holder;
    Value v;
    CopyRealOrText(element, v);
    FAST_PUSH_READ(v);
  }
  FastReference r;
  st.instrPc = ip->lastPc;  // a getter may report
  FAST_ON_COPIES(f, FastPushResolved(st, s, t, 0, ip->imm, ip->id, index, r));
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastReadFailed) FAST_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
  goto slow;
}

elementPop: {
  FAST_NEEDS_ROOM();
  int32_t index;
  if (!FastIndex(st, ip, index)) goto slow;
  if (ip->t2 == kTypeVar && floor - sp >= 16 && *tp == kTagValueStart && (ReadU32(sp) & kValueKindMask) == 0) {
    // A Real into an array the variable owns or alone holds: into an existing
    // element that holds neither a text nor an array, or growing the array
    // exactly to the element, as FastPopResolved does, with the array's node
    // from the cache.
    Value* holder = FastArrayHolder(st, ip, index);
    ValueArray* a = holder ? holder->array : nullptr;
    if (a && (a->owner == holder || a->refCount == 1)) {
      Value* dst = FindElement(holder, index);
      if (dst && !dst->IsString() && !dst->IsArray()) {
        if (!a->owner) a->owner = holder;
        FAST_STORE_TOP(dst);
      }
      if (!dst && ArrayIndex_Row(index) >= 0 && ArrayIndex_Column(index) >= 0) {
        if (!a->owner) a->owner = holder;
        const Value v = TopReal(sp);
        ArrayIndexError.failed = false;
        const bool ok = ValueArray_SetElement(a, index, &v);
        sp += 16;
        tp += 4;
        if (ok) FAST_NEXT();
        FAST_FAIL_WITH(ReportPopFailure(st, ip->id));
      }
    }
  }
  int32_t failedId;
  FAST_ON_COPIES(f, FastPopResolved(st, s, t, floor, ip->t2, ip->ref, 0, ip->imm, ip->id, index, failedId));
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastWriteFailed) FAST_FAIL_WITH(ReportPopFailure(st, failedId));
  goto slow;
}

call: {
  FAST_NEEDS_ROOM();
  FAST_SYNC(ip->pc);
  const int32_t id = ip->id, n = ip->imm;
  bool ok;
  if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) ok = CallScript(st, id - kScriptFunctionBase, n, ip->pc);
  else if (id >= kExtensionFunctionBase) ok = CallExtension(st, id - kExtensionFunctionBase, n);
  else ok = CallBuiltin(st, id, n);
  if (!ok || st.failed) return;
  goto reload;
}

ret: {
  FAST_NEEDS_ROOM();
  FAST_SYNC(ip->pc);
  Value result{};
  const bool withValue = ip->kind == kFastRet;
  if (withValue && ip->t1 == kTypeVar && floor - sp >= 16 && *tp == kTagValueStart) {
    std::memcpy(&result, sp, 16);
    st.sp = sp + 16;
    st.tp = tp + 4;
  } else if (withValue && !PopAsValue(st, ip->t1, result)) {
    return;
  }
  if (st.depth == 0) {
    // The value stays on the stack as the entry's result.
    if (withValue) PushValue(st, result);
    st.pc = st.length;
    return;
  }
  Return(st, result);
  goto reload;
}
#undef FAST_DISPATCH
#undef FAST_NEXT
#undef FAST_BRANCH
#undef FAST_FAIL_WITH
#undef FAST_ON_COPIES
#undef FAST_SYNC
#undef FAST_PUSH_READ
#undef FAST_STORE_TOP
}

}  // namespace

// ---- Public interface -----------------------------------------------------------

void VMError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (g_current) g_current->failed = true;
  (g_errorHandler ? g_errorHandler : DefaultErrorHandler)(message);
}

void VM_SetErrorHandler(VMErrorHandler handler) { g_errorHandler = handler; }
void VM_SetScriptResolver(VMScriptResolver resolver) { g_scripts = resolver; }
void VM_SetExtensionCaller(VMExtensionCaller caller) { g_extensions = caller; }
void VM_SetInstances(IVMInstances* instances) { g_instances = instances; }
IVMInstances* VM_GetInstances() { return g_instances; }
void VM_SetMessagePump(void (*pump)()) { g_pump = pump; }
void VM_SetTrace(bool on) { g_trace = on; }
void VM_SetInstructionTrace(bool on) { g_traceInstructions = on; }
void VM_SetDisassembleOnRun(bool on) { g_disassembleOnRun = on; }
void VM_SetFastLoop(bool on) { g_fastLoop = on; }
void VM_SetDebugger(IVMDebugger* debugger) { g_debugger = debugger; }
uint32_t VM_DeepestStack() { return g_deepest; }

void VM_ReleaseStackPool() {
  for (size_t i = 0; i < g_stackPoolCount; ++i) {
    MemFree(g_stackPool[i].area);
    MemFree(g_stackPool[i].tags);
  }
  g_stackPoolCount = 0;
}

void VM_Init() {
  g_branchCount = 0;
  g_deepest = 0;
}

bool VM_Execute(const char* name, CInstance* self, CInstance* other, const VMBuffer& code, Value* result,
                const VMBuffer* debugInfo, const char* sourceText) {
  if (g_trace) OutputConsole.Output("script = %s\n", name ? name : "");
  if (g_disassembleOnRun) OutputConsole.Output("%s", VM_Disassemble(code).c_str());
  VMExecState st;
  if (g_nesting >= kMaxNesting) {
    Platform_ShowMessage("Stack overflow...", name ? name : "");
    return false;
  }
  st.size = kStackChunk;
  if (g_stackPoolCount > 0) {
    // Most executions are short events: reuse a stack instead of allocating and
    // zeroing a fresh one each time. Only the tags must start out clear.
    --g_stackPoolCount;
    st.area = g_stackPool[g_stackPoolCount].area;
    st.tags = g_stackPool[g_stackPoolCount].tags;
    std::memset(st.tags, 0, st.size / 4);
  } else {
    st.area = static_cast<uint8_t*>(MEM_ALLOC(st.size));
    st.tags = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(st.size / 4));
  }
  st.sp = st.Top();
  st.tp = st.tags + st.size / 4;
  st.floor = st.sp;
  st.self = self;
  st.other = other;
  SwitchTo(st, &code, name, debugInfo, sourceText);
  const int32_t argumentCount = Variable_ArgumentCount();
  st.locals = Variable_PushLocals();
  st.outer = g_current;
  g_current = &st;
  ++g_nesting;

  if (code.code || code.length == 0) RunFast(st);
  else Fail(st, "VM :: %s has no code", name ? name : "");

  if (st.failed) UnwindAll(st);
  uint32_t used = static_cast<uint32_t>(st.Top() - st.sp);
  if (used > g_deepest) g_deepest = used;
  Variable_SetArgumentCount(argumentCount);
  if (result && !st.failed && st.sp < st.Top() && st.tp[0] == kTagValueStart) {
    Value_Free(result);
    std::memcpy(result, st.sp, 16);
    st.sp += 16;
    st.tp += 4;
  }
  ReleaseTo(st, st.Top());
  Variable_PopLocals();
  --g_nesting;
  g_current = st.outer;
  if (st.size == kStackChunk && g_stackPoolCount < kStackPoolSize) {
    g_stackPool[g_stackPoolCount++] = {st.area, st.tags};
  } else {
    MemFree(st.area);
    MemFree(st.tags);
  }
  return !st.failed;
}

bool VM_IsRunning() { return g_current != nullptr; }
int32_t VM_CallDepth() { return g_current ? g_current->depth : 0; }

bool VM_GetFrame(int32_t level, VMFrameInfo* out) {
  VMExecState* st = g_current;
  if (!st || level < 0 || level > st->depth) return false;
  if (level == 0) {
    *out = {st->name, st->buffer, st->debugInfo, st->source, st->instrPc, st->self, st->other};
    return true;
  }
  const VMCallFrame& f = st->frames[static_cast<size_t>(st->depth - level)];
  *out = {f.name, f.code, f.debugInfo, f.source, f.callPc, f.self, f.other};
  return true;
}
