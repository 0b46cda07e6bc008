// Grids: cells, resizing, the cell operations, sorting and shuffling.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "ds/ds.h"
#include "stringmath/random.h"

// Frees each of the width*height cell values (counted in 64 bits), then the array; an empty grid
// holds a null array.
CDS_Grid::~CDS_Grid() {
  int64_t n = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < n; ++i) Value_Free(&cells[i]);
  MemFree(cells);
}

// Negative sizes clamp to 0, so Resize(-1, 5) empties the grid. The limit is checked before
// allocating, and a refusal leaves the grid untouched.
bool CDS_Grid::Resize(int32_t w, int32_t h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  int64_t n = static_cast<int64_t>(w) * h;
  if (n > kDsMaxElements) return false;
  Value* fresh = nullptr;
  if (n > 0) {
    fresh = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(Value)));
    if (!fresh) return false;
  }
  // Cell() still indexes with the old width here, which is why width and height change only after
  // this loop. Shrinking 4x3 to 2x5, for example, keeps columns 0-1 of rows 0-2 and frees columns
  // 2-3.
  for (int32_t y = 0; width > 0 && y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      Value& old = Cell(x, y);
      if (x < w && y < h) {
        fresh[x + static_cast<int64_t>(y) * w] = old;  // moved
      } else {
        Value_Free(&old);
      }
    }
  MemFree(cells);
  cells = fresh;
  width = w;
  height = h;
  return true;
}

// The copy is built in full before the old cells are freed, so running out of memory leaves this
// grid as it was.
bool CDS_Grid::CopyFrom(const CDS_Grid& src) {
  if (&src == this) return true;
  int64_t n = static_cast<int64_t>(src.width) * src.height;
  Value* copy = nullptr;
  if (n > 0) {
    copy = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(Value)));
    if (!copy) return false;
    for (int64_t i = 0; i < n; ++i) Value_Copy(&copy[i], &src.cells[i]);
  }
  int64_t old = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < old; ++i) Value_Free(&cells[i]);
  MemFree(cells);
  cells = copy;
  width = src.width;
  height = src.height;
  return true;
}

namespace {

// Row keys: reals by plain subtraction, texts byte-wise, a text before a real;
// other kinds after both.
int RowKeyCompare(const Value& a, const Value& b) {
  auto rank = [](const Value& v) { return v.IsString() ? 0 : v.IsReal() ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // No precision is applied here, unlike Ds_Compare, so 1 and 1.0000000001 sort apart instead of
  // tying.
  if (ra == 1) {
    double d = a.real - b.real;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
  }
  if (ra == 0) return Text_Compare(a.text ? a.text : "", b.text ? b.text : "");
  // Two values of other kinds tie and keep their relative order under the stable sort.
  return 0;
}

}  // namespace

// Sorts a permutation of row numbers, then gathers whole rows in that order. Stability keeps tied
// rows in their original order, ascending or descending.
void CDS_Grid::Sort(int32_t column, bool ascending) {
  if (column < 0 || column >= width || height < 2) return;
  std::vector<int32_t> order(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int32_t r1, int32_t r2) {
    int c = RowKeyCompare(Cell(column, r1), Cell(column, r2));
    return ascending ? c < 0 : c > 0;
  });
  std::vector<Value> moved(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      moved[static_cast<size_t>(x) + static_cast<size_t>(y) * width] = Cell(x, order[static_cast<size_t>(y)]);
  // The gathered values are a bitwise permutation of the old cells, so writing them back moves
  // ownership without freeing or duplicating any value.
  std::memcpy(static_cast<void*>(cells), moved.data(), moved.size() * sizeof(Value));
}

void CDS_Grid::Shuffle() {
  if (width <= 0 || height <= 0) return;
  // Makes 8 swap attempts per cell; only pairs that differ in both column and row are swapped.
  for (int64_t k = 0, n = static_cast<int64_t>(width) * height * 8; k < n; ++k) {
    int32_t x1 = static_cast<int32_t>(Random_Next63() % width);
    int32_t x2 = static_cast<int32_t>(Random_Next63() % width);
    int32_t y1 = static_cast<int32_t>(Random_Next63() % height);
    int32_t y2 = static_cast<int32_t>(Random_Next63() % height);
    if (x1 != x2 && y1 != y2) std::swap(Cell(x1, y1), Cell(x2, y2));
  }
}

void Ds_ApplyCellOp(DsCellOp op, Value& cell, const Value& v) {
  // When v is the cell itself, Set would free v before copying it, so the operation runs on a
  // separate copy.
  if (&cell == &v) {
    Value copy;
    Value_Copy(&copy, &v);
    Ds_ApplyCellOp(op, cell, copy);
    Value_Free(&copy);
    return;
  }
  switch (op) {
    case DsCellOp::Set:
      Value_Free(&cell);
      Value_Copy(&cell, &v);
      return;
    case DsCellOp::Add:
      if (cell.IsReal() && v.IsReal()) {
        cell.real += v.real;
      } else if (cell.IsString() && v.IsString()) {
        // Formed in a 1024-byte buffer: at most 1023 bytes.
        char buffer[1024];
        size_t a = cell.text ? std::strlen(cell.text) : 0;
        if (a > 1023) a = 1023;
        size_t b = v.text ? std::strlen(v.text) : 0;
        // A 1000-byte cell plus a 100-byte text keeps 23 bytes of the text, giving 1023.
        if (b > 1023 - a) b = 1023 - a;
        if (a) std::memcpy(buffer, cell.text, a);
        if (b) std::memcpy(buffer + a, v.text, b);
        buffer[a + b] = '\0';
        Value_Free(&cell);
        cell = Value_String(buffer);
      } else {
        // For mixed kinds the cell is replaced by a copy of v.
        Value_Free(&cell);
        Value_Copy(&cell, &v);
      }
      return;
    case DsCellOp::Multiply:
      // Any other pair of kinds leaves the cell unchanged.
      if (cell.IsReal() && v.IsReal()) cell.real *= v.real;
      return;
  }
}
