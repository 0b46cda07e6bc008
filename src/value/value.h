// The one data type of game code: a 16-byte tagged record holding a number, an
// owned text, a shared two-level array or nothing.
//
// Value is a plain record on purpose: the virtual machine keeps Values on a byte
// stack and moves them with memcpy, so ownership goes through Value_Copy and
// Value_Free, never through constructors or destructors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ValueArray;

enum class ValueKind : uint32_t { Real = 0, String = 1, Array = 2, Undefined = 5 };

constexpr uint32_t kValueKindMask = 0x00FFFFFFu;
// Marks that data structures put on reals naming a nested list or map.
constexpr uint32_t kValueMarkNestedList = 0x40000000u;
constexpr uint32_t kValueMarkNestedMap = 0x80000000u;

struct Value {
  uint32_t kind;   // ValueKind in the low 24 bits, marks in the top 8
  uint32_t flags;  // unused, zero
  union {
    double real;        // Real
    char* text;         // String: owned NUL-terminated UTF-8 from MemAlloc, null = empty
    ValueArray* array;  // Array: shared, null = an array without storage
  };

  ValueKind Kind() const { return static_cast<ValueKind>(kind & kValueKindMask); }
  bool IsReal() const { return Kind() == ValueKind::Real; }
  bool IsString() const { return Kind() == ValueKind::String; }
  bool IsArray() const { return Kind() == ValueKind::Array; }
  bool IsUndefined() const { return Kind() == ValueKind::Undefined; }

  // Never read the union blindly: a String reads as real 0, a Real as no text.
  double AsReal() const { return IsReal() ? real : 0.0; }
  const char* AsText() const { return IsString() ? text : nullptr; }
  ValueArray* AsArray() const { return IsArray() ? array : nullptr; }
};
static_assert(sizeof(Value) == 16, "Value is a 16-byte record");
static_assert(std::is_trivially_copyable_v<Value> && std::is_standard_layout_v<Value>);

// Sixteen zero bytes: the Real 0.
inline Value Value_Zero() { return Value{}; }
inline Value Value_Real(double d) {
  Value v{};
  v.real = d;
  return v;
}
inline Value Value_Undefined() {
  Value v{};
  v.kind = static_cast<uint32_t>(ValueKind::Undefined);
  return v;
}
// A String owning a fresh copy of `text` (null stays null).
Value Value_String(const char* text);
// A String taking over `owned`, a text from MemAlloc.
Value Value_TakeString(char* owned);
// A fresh MemAlloc copy of a text (null stays null).
char* Text_Duplicate(const char* text);

// One row of an array. Rows are ragged: each has its own length.
struct ValueArrayRow {
  int32_t length;
  Value* items;  // `length` Values from MemAlloc; null when the length is 0
};

struct ValueArray {
  int32_t refCount;  // Values holding this array
  int32_t rowCount;
  ValueArrayRow* rows;  // from MemAlloc; null when there are no rows
  union {
    // The one Value that writes in place; only ever compared, never read
    // through, so a holder that was moved without Value_Free is harmless.
    Value* owner;
    ValueArray* nextDead;  // link while the array is being destroyed
  };
};

// Element index: row * 32000 + column, both truncated toward zero; -1 is the whole value.
constexpr int32_t kArrayRowStride = 32000;
constexpr int32_t kWholeValue = -1;
inline int32_t ArrayIndex_Row(int32_t index) { return index / kArrayRowStride; }
inline int32_t ArrayIndex_Column(int32_t index) { return index % kArrayRowStride; }
// row * 32000 + column, computed without overflow; results outside 32 bits give
// the most negative index, which every access rejects.
int32_t ArrayIndex_Make(int64_t row, int64_t column);

// The last failed element access, for the virtual machine's error texts.
struct ArrayIndexErrorRecord {
  bool failed;
  int32_t row;
  int32_t column;
  int32_t rowCount;
  int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayIndexErrorRecord ArrayIndexError;

// dst must hold nothing that needs releasing.
void Value_Copy(Value* dst, const Value* src);
// Releases what v holds; a String or Array becomes Real 0. Numbers hold nothing,
// so the test stays inline and only owning kinds pay for a call.
void Value_FreeOwned(Value* v);
inline void Value_Free(Value* v) {
  const ValueKind k = v->Kind();
  if (k == ValueKind::String || k == ValueKind::Array) Value_FreeOwned(v);
}
// Reads the whole value (index -1) or one element. On a failed element read
// ArrayIndexError is filled, dst becomes Real 0 and the result is false.
// dst must hold nothing that needs releasing.
bool Value_GetElement(Value* dst, Value* src, int32_t index);
// The write behind every variable store: whole value or element, with copy on
// write and exact growth. False when a negative row or column was given
// (ArrayIndexError filled, nothing written).
bool Value_Assign(Value* dst, const Value* src, int32_t index);
// A copy of `array` owned by newOwner, sharing nested arrays; the old array's
// reference count falls by one.
ValueArray* ValueArray_Clone(ValueArray* array, Value* newOwner);
// As Value_Copy, but an Array gets its own clone owned by dst.
void Value_CopyDeep(Value* dst, const Value* src);

// Writes into an existing array in place (no copy on write), growing it to fit.
// False with ArrayIndexError filled for a negative row or column.
bool ValueArray_SetElement(ValueArray* array, int32_t index, const Value* src);

// The math epsilon of the tolerant numeric comparison (default 1e-16).
constexpr double kDefaultMathEpsilon = 1e-16;
// Read by every comparison instruction: kept inline.
extern double g_mathEpsilon;
inline double Math_GetEpsilon() { return g_mathEpsilon; }
void Math_SetEpsilon(double epsilon);

enum class CompareRelation { Less, LessEqual, Equal, NotEqual, GreaterEqual, Greater };
// The relation of two numbers given as d = left - right, with the epsilon.
[[gnu::always_inline]] inline bool Math_CompareDifference(CompareRelation relation, double d, double epsilon) {
  switch (relation) {
    case CompareRelation::Less: return !(d >= -epsilon);
    case CompareRelation::LessEqual: return d <= epsilon;
    case CompareRelation::Equal: return !(d <= -epsilon) && !(d >= epsilon);
    case CompareRelation::NotEqual: return d < -epsilon || !(d <= epsilon);
    case CompareRelation::GreaterEqual: return d >= -epsilon;
    case CompareRelation::Greater: return !(d <= epsilon);
  }
  return false;
}
bool Math_Compare(CompareRelation relation, double left, double right);
// Texts compare as unsigned bytes. A null text equals a null or empty one and is
// greater than any non-empty text, on either side.
int Text_Compare(const char* left, const char* right);
