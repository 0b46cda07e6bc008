/*
 * Implements the ownership rules of Value. Texts are duplicated on every copy. Arrays are shared
 * by reference count and cloned on an element write unless the writing Value owns the array or is
 * its only holder. Element indices split into row and column by the 32000 stride, and each failed
 * element access fills the global ArrayIndexError before returning false. Freed arrays are
 * destroyed from a work list rather than by recursion, and the file also keeps the epsilon for
 * tolerant number comparison and a null-aware text comparison.
 */
#include "value/value.h"

#include <cstring>
#include <limits>

#include "core/memory.h"
#include "value/report.h"

// Only set by the code here, never reset, so a reader sees the most recent failure, whatever came
// after it.
ArrayIndexErrorRecord ArrayIndexError{};
double g_mathEpsilon = kDefaultMathEpsilon;

namespace {


// Arrays whose last holder let go are destroyed from a work list rather than by
// recursion, so that deeply nested arrays cannot exhaust the machine stack.
ValueArray* g_deadArrays = nullptr;
// True while DestroyPendingArrays runs. An array freed during that run is only queued, and the
// running loop picks it up, so nesting depth costs list length, not stack.
bool g_destroying = false;

void DestroyPendingArrays() {
  g_destroying = true;
  // Value_Free on an element can push more arrays onto g_deadArrays; the head is re-read on each
  // pass, so those are drained by this same loop.
  while (ValueArray* a = g_deadArrays) {
    g_deadArrays = a->nextDead;
    for (int32_t r = 0; r < a->rowCount; ++r) {
      ValueArrayRow& row = a->rows[r];
      for (int32_t c = 0; c < row.length; ++c) Value_Free(&row.items[c]);
      MemFree(row.items);
    }
    MemFree(a->rows);
    MemFree(a);
  }
  g_destroying = false;
}

// Writing nextDead overwrites owner, which shares its storage, but no holder is left to need the
// owner.
void ReleaseArray(ValueArray* a) {
  a->nextDead = g_deadArrays;
  g_deadArrays = a;
  if (!g_destroying) DestroyPendingArrays();
}

void FillIndexError(const ValueArray* a, int32_t row, int32_t column) {
  ArrayIndexError.failed = true;
  ArrayIndexError.row = row;
  ArrayIndexError.column = column;
  ArrayIndexError.rowCount = a ? a->rowCount : 0;
  // A row outside the array reports length -1, for example row 3 of a 2-row array.
  ArrayIndexError.rowLength = (a && row >= 0 && row < a->rowCount) ? a->rows[row].length : -1;
}

ValueArray* NewArray(Value* owner) {
  // The cleared allocation starts the array with rowCount 0 and rows null.
  auto* a = static_cast<ValueArray*>(MEM_ALLOC_CLEAR(sizeof(ValueArray)));
  if (!a) return nullptr;
  a->refCount = 1;
  a->owner = owner;
  return a;
}

// Stores `taken` (whose contents pass to the array) at index, growing rows and
// items to exactly the size needed. On failure `taken` is released.
bool StoreElement(ValueArray* a, int32_t index, Value* taken) {
  // Most indices name a column of the first row: no division for them.
  const bool firstRow = static_cast<uint32_t>(index) < static_cast<uint32_t>(kArrayRowStride);
  // Example: index 64005 gives row 2, column 5. A negative index is not taken as the first row,
  // because its unsigned cast is huge; -1 then gives row 0, column -1, which is rejected below.
  int32_t row = firstRow ? 0 : ArrayIndex_Row(index);
  int32_t column = firstRow ? index : ArrayIndex_Column(index);
  // Rows grow to exactly row + 1: writing row 2 of a 1-row array reallocates to 3 rows.
  if (row >= 0 && row >= a->rowCount) {
    auto* rows = static_cast<ValueArrayRow*>(MEM_REALLOC(a->rows, (static_cast<size_t>(row) + 1) * sizeof(ValueArrayRow)));
    if (!rows) {
      FillIndexError(a, row, column);
      Value_Free(taken);
      return false;
    }
    a->rows = rows;  // new rows arrive zeroed: length 0, no items
    a->rowCount = row + 1;
  }
  if (row < 0 || column < 0) {
    FillIndexError(a, row, column);
    Value_Free(taken);
    return false;
  }
  ValueArrayRow& r = a->rows[row];
  if (column >= r.length) {
    auto* items = static_cast<Value*>(MEM_REALLOC(r.items, (static_cast<size_t>(column) + 1) * sizeof(Value)));
    if (!items) {
      FillIndexError(a, row, column);
      Value_Free(taken);
      return false;
    }
    r.items = items;  // new elements arrive zeroed: Real 0
    r.length = column + 1;
  }
  // The old element is released first; taken's contents then pass in as they are, without another
  // copy.
  Value_Free(&r.items[column]);
  r.items[column] = *taken;
  return true;
}

}  // namespace

char* Text_Duplicate(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(MEM_ALLOC(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

Value Value_String(const char* text) { return Value_TakeString(Text_Duplicate(text)); }

Value Value_TakeString(char* owned) {
  Value v{};
  v.kind = static_cast<uint32_t>(ValueKind::String);
  v.text = owned;
  return v;
}

int32_t ArrayIndex_Make(int64_t row, int64_t column) {
  constexpr int64_t kLimit = int64_t{1} << 40;  // far outside 32 bits, far from overflow
  // Clamping first keeps row * 32000 within int64: 2^40 * 32000 is about 3.5e16, far below the
  // int64 limit of about 9.2e18.
  if (row < -kLimit || row > kLimit || column < -kLimit || column > kLimit) return std::numeric_limits<int32_t>::min();
  // Example: row 1, column 5 gives 32005.
  int64_t index = row * kArrayRowStride + column;
  if (index < std::numeric_limits<int32_t>::min() || index > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(index);
}

void Value_Copy(Value* dst, const Value* src) {
  dst->kind = src->kind;
  // dst's old payload is overwritten without release, which is why dst must hold nothing that
  // needs freeing.
  dst->flags = 0;
  switch (src->Kind()) {
    case ValueKind::Real:
      dst->real = src->real;
      break;
    case ValueKind::String:
      dst->text = Text_Duplicate(src->text);
      break;
    case ValueKind::Array:
      dst->array = src->array;
      if (dst->array) dst->array->refCount += 1;
      break;
    // Undefined keeps src's kind with a zero payload; marks in the top 8 bits are copied along
    // with the kind.
    default:
      dst->real = 0;
      break;
  }
}

void Value_FreeOwned(Value* v) {
  switch (v->Kind()) {
    case ValueKind::String:
      MemFree(v->text);
      *v = Value{};
      break;
    case ValueKind::Array: {
      // v is reset before the count falls, because the release can free memory that holds v
      // itself.
      ValueArray* a = v->array;
      *v = Value{};
      if (a) {
        // Clearing the owner lets a later holder claim it, since reads and writes set an owner
        // only when there is none.
        if (a->owner == v) a->owner = nullptr;
        if (--a->refCount < 1) ReleaseArray(a);
      }
      break;
    }
    default:
      break;
  }
}

bool Value_GetElement(Value* dst, Value* src, int32_t index) {
  if (!src->IsArray()) {
    // An index on a non-array is reported, and the whole value is still copied if the report
    // returns.
    if (index != kWholeValue) CodeError_Report(true, "trying to index variable that is not an array");
    Value_Copy(dst, src);
    return true;
  }
  ValueArray* a = src->array;
  // A read claims an unowned array for src, so later element writes through src change it in place
  // instead of cloning.
  if (a && !a->owner) a->owner = src;
  if (index == kWholeValue) {
    Value_Copy(dst, src);
    return true;
  }
  int32_t row = ArrayIndex_Row(index);
  int32_t column = ArrayIndex_Column(index);
  // The row is range-checked before rows[row] is touched for its length.
  if (!a || row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) {
    FillIndexError(a, row, column);
    *dst = Value{};
    return false;
  }
  Value_Copy(dst, &a->rows[row].items[column]);
  return true;
}

bool Value_Assign(Value* dst, const Value* src, int32_t index) {
  if (index == kWholeValue) {
    // src claims its unowned array first, so dst becomes a mere sharer, and dst's later element
    // writes clone instead of changing src's array.
    if (dst->IsArray() && src->IsArray() && src->array && !src->array->owner)
      src->array->owner = const_cast<Value*>(src);
    // A self-assignment stops here; otherwise Value_Free(dst) would release the very value being
    // copied.
    if (dst == src) return true;
    // Copy before releasing: src may live inside what dst releases.
    Value taken;
    Value_Copy(&taken, src);
    Value_Free(dst);
    *dst = taken;
    return true;
  }

  // Element write. Duplicate a text now, while src is surely alive; an array
  // source is only counted after the copy-on-write decision below, so that this
  // write's own reference does not force a clone.
  const Value snapshot = *src;
  Value taken{};
  if (!snapshot.IsArray()) Value_Copy(&taken, &snapshot);

  // A non-array target becomes an array without storage. Example: Real 5 written at index 3
  // becomes the row [0, 0, 0, value].
  if (!dst->IsArray()) {
    Value_Free(dst);
    dst->kind = static_cast<uint32_t>(ValueKind::Array);
    dst->array = nullptr;
  }
  ValueArray* a = dst->array;
  if (!a) {
    a = NewArray(dst);
    if (!a) {
      Value_Free(&taken);
      FillIndexError(nullptr, ArrayIndex_Row(index), ArrayIndex_Column(index));
      return false;
    }
    dst->array = a;
  } else if (a->owner != dst && a->refCount != 1) {
    a = ValueArray_Clone(a, dst);
    dst->array = a;
  }
  if (!a->owner) a->owner = dst;
  // Counting here matters for a[0] = a with refCount 1: counting before the test above would make
  // 2 and force a needless clone.
  if (snapshot.IsArray()) Value_Copy(&taken, &snapshot);
  return StoreElement(a, index, &taken);
}

bool ValueArray_SetElement(ValueArray* array, int32_t index, const Value* src) {
  Value taken;
  Value_Copy(&taken, src);
  return StoreElement(array, index, &taken);
}

// The caller hands over one reference to array, which is dropped at the end.
ValueArray* ValueArray_Clone(ValueArray* array, Value* newOwner) {
  ValueArray* c = NewArray(newOwner);
  // Allocation failures throw std::bad_alloc instead of returning null.
  if (!c) throw std::bad_alloc();
  if (array->rowCount > 0) {
    c->rows = static_cast<ValueArrayRow*>(MEM_ALLOC_CLEAR(static_cast<size_t>(array->rowCount) * sizeof(ValueArrayRow)));
    if (!c->rows) throw std::bad_alloc();
    c->rowCount = array->rowCount;
    for (int32_t r = 0; r < array->rowCount; ++r) {
      const ValueArrayRow& from = array->rows[r];
      // Empty rows keep the zeroed state of the cleared allocation: length 0 and null items.
      if (from.length <= 0) continue;
      auto* items = static_cast<Value*>(MEM_ALLOC(static_cast<size_t>(from.length) * sizeof(Value)));
      if (!items) throw std::bad_alloc();
      // Value_Copy shares nested arrays by adding a count and duplicates texts, so the clone is
      // deep by one level only.
      for (int32_t i = 0; i < from.length; ++i) Value_Copy(&items[i], &from.items[i]);
      c->rows[r] = {from.length, items};
    }
  }
  // If this was the last reference, the old array is destroyed here.
  if (--array->refCount < 1) ReleaseArray(array);
  return c;
}

void Value_CopyDeep(Value* dst, const Value* src) {
  if (!src->IsArray() || !src->array) {
    Value_Copy(dst, src);
    return;
  }
  // The source keeps its hold: count dst's reference first, which the clone
  // then hands back.
  ValueArray* a = src->array;
  a->refCount += 1;
  dst->kind = src->kind;
  dst->flags = 0;
  dst->array = ValueArray_Clone(a, dst);
}

void Math_SetEpsilon(double epsilon) { g_mathEpsilon = epsilon; }

// Example: left 0, right 1e-17 gives d = -1e-17, and with epsilon 1e-16 Equal holds because
// neither bound is crossed.
bool Math_Compare(CompareRelation relation, double left, double right) {
  return Math_CompareDifference(relation, left - right, g_mathEpsilon);
}

int Text_Compare(const char* left, const char* right) {
  if (!left && !right) return 0;
  // Example: null against "" gives 0, and null against "a" gives 1.
  if (!left) return *right ? 1 : 0;
  if (!right) return *left ? 1 : 0;
  int c = std::strcmp(left, right);  // compares as unsigned char
  // Normalises strcmp's result to -1, 0 or 1.
  return (c > 0) - (c < 0);
}
