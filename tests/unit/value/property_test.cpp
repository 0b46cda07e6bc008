// Random sequences of assignments, element writes, reads, copies and frees over
// a handful of Values, checked after every step against a small reference model
// of the sharing rules: who shares which array, who owns it, and what every
// holder reads. Nothing may leak and no holder may see a change it should not.
#include <memory>
#include <random>

#include "support.h"

namespace {

// One model element, either a text or a real.
struct MElem {
  bool isText = false;
  double d = 0;
  std::string s;
};
// One model array, shared between holders by shared_ptr so that pointer identity stands for
// runtime array identity; owner is a holder index, or -1 for none.
struct MArray {
  std::vector<std::vector<MElem>> rows;
  int owner = -1;  // holder index
};
struct MHolder {
  enum Kind { Real, Text, Array } kind = Real;
  double d = 0;
  std::string s;
  std::shared_ptr<MArray> arr;
};

constexpr int kHolders = 8;

// h[k] models v[k]; each operation runs on the runtime Value first and then updates the model by
// the sharing rules it expects.
class Model {
 public:
  MHolder h[kHolders];
  Value v[kHolders] = {};

  // Frees every runtime value so that the test's NoLeaks finds nothing left behind.
  ~Model() {
    for (Value& x : v) Value_Free(&x);
  }

  // Counts the holders sharing this model array, which Check compares with the runtime refCount.
  int Refs(const std::shared_ptr<MArray>& a) const {
    int n = 0;
    for (const MHolder& x : h) n += x.kind == MHolder::Array && x.arr == a;
    return n;
  }
  // Gives up ownership if held and resets the holder to the default real 0, which is what a freed
  // Value reads as.
  void Release(int i) {
    if (h[i].kind == MHolder::Array && h[i].arr->owner == i) h[i].arr->owner = -1;
    h[i] = MHolder();
  }
  // Reading from an array with no owner makes the reader its owner.
  void TakeOwnershipOnRead(int i) {
    if (h[i].kind == MHolder::Array && h[i].arr->owner == -1) h[i].arr->owner = i;
  }

  void AssignWhole(int i, int j) {
    // When both sides are arrays and the source's array has no owner, the source becomes its owner
    // before the assignment.
    if (h[i].kind == MHolder::Array && h[j].kind == MHolder::Array && h[j].arr->owner == -1) h[j].arr->owner = j;
    Value_Assign(&v[i], &v[j], kWholeValue);
    if (i == j) return;
    // The target takes the source's model array without taking ownership of it.
    MHolder copy = h[j];
    Release(i);
    h[i] = copy;
  }

  void WriteElement(int i, int row, int column, const MElem& e) {
    Held src(e.isText ? Str(e.s.c_str()) : Value_Real(e.d));
    // ASSERT returns from this method on failure; row and column are never negative here, so the
    // write must succeed.
    ASSERT_TRUE(Value_Assign(&v[i], &src.v, row * kArrayRowStride + column));
    // A write into a real or a text replaces it with a new array.
    if (h[i].kind != MHolder::Array) {
      Release(i);
      h[i].kind = MHolder::Array;
    }
    auto& a = h[i].arr;
    if (!a) {
      a = std::make_shared<MArray>();
      a->owner = i;
    } else if (a->owner != i && Refs(a) != 1) {
      auto clone = std::make_shared<MArray>(*a);
      clone->owner = i;
      a = clone;
    }
    // A sole holder of an unowned array takes it over and writes in place.
    if (a->owner == -1) a->owner = i;
    // Rows and columns grow just enough to hold the write, which leaves rows ragged.
    if (static_cast<int>(a->rows.size()) <= row) a->rows.resize(row + 1);
    auto& r = a->rows[row];
    if (static_cast<int>(r.size()) <= column) r.resize(column + 1);
    r[column] = e;
  }

  void SetWhole(int i, const MElem& e) {
    Held src(e.isText ? Str(e.s.c_str()) : Value_Real(e.d));
    Value_Assign(&v[i], &src.v, kWholeValue);
    Release(i);
    h[i].kind = e.isText ? MHolder::Text : MHolder::Real;
    h[i].d = e.isText ? 0 : e.d;
    h[i].s = e.s;
  }

  void ReadWhole(int i) {
    Held tmp;
    Value_GetElement(&tmp.v, &v[i], kWholeValue);
    TakeOwnershipOnRead(i);
  }

  void ReadElement(int i, int row, int column) {
    if (h[i].kind != MHolder::Array) return;  // indexing a non-array is reported, not modelled
    Held tmp;
    Value_GetElement(&tmp.v, &v[i], row * kArrayRowStride + column);
    // Ownership is taken even when the index is past the end and the read fails.
    TakeOwnershipOnRead(i);
  }

  void Free(int i) {
    Value_Free(&v[i]);
    if (h[i].kind != MHolder::Real) Release(i);  // a Real holds nothing to release
  }

  // Only the top level is cloned and owned by i; model elements are never arrays, so nested
  // sharing is not modelled.
  void CopyDeep(int i, int j) {
    if (i == j) return;
    Value_Free(&v[i]);
    Value_CopyDeep(&v[i], &v[j]);
    Release(i);
    h[i] = h[j];
    if (h[i].kind == MHolder::Array) {
      h[i].arr = std::make_shared<MArray>(*h[j].arr);
      h[i].arr->owner = i;
    }
  }

  void Check(int step) {
    for (int i = 0; i < kHolders; ++i) {
      SCOPED_TRACE("step " + std::to_string(step) + ", holder " + std::to_string(i));
      const MHolder& m = h[i];
      const Value& x = v[i];
      switch (m.kind) {
        case MHolder::Real:
          ASSERT_TRUE(x.IsReal());
          ASSERT_EQ(x.real, m.d);
          break;
        case MHolder::Text:
          ASSERT_TRUE(x.IsString());
          ASSERT_EQ(Text(x), m.s);
          break;
        case MHolder::Array: {
          ASSERT_TRUE(x.IsArray());
          const ValueArray* a = x.array;
          ASSERT_NE(a, nullptr);
          ASSERT_EQ(a->refCount, Refs(m.arr));
          // The owner must be the address of the owning holder's runtime Value.
          ASSERT_EQ(a->owner, m.arr->owner < 0 ? nullptr : &v[m.arr->owner]);
          ASSERT_EQ(a->rowCount, static_cast<int>(m.arr->rows.size()));
          for (int r = 0; r < a->rowCount; ++r) {
            ASSERT_EQ(a->rows[r].length, static_cast<int>(m.arr->rows[r].size()));
            for (int c = 0; c < a->rows[r].length; ++c) {
              const MElem& e = m.arr->rows[r][c];
              const Value& got = a->rows[r].items[c];
              ASSERT_EQ(got.IsString(), e.isText);
              if (e.isText)
                ASSERT_EQ(Text(got), e.s);
              else
                ASSERT_EQ(got.real, e.d);
            }
          }
          // Two holders share a runtime array exactly when they share a model array.
          for (int k = 0; k < kHolders; ++k)
            if (h[k].kind == MHolder::Array) ASSERT_EQ(v[k].array == a, h[k].arr == m.arr) << "with holder " << k;
          break;
        }
      }
    }
  }
};

// Twenty seeds of 1500 steps each; pick(8) gives whole assignments and element writes two chances
// in eight and every other operation one, a third of the values are texts, rows run 0 to 2 and
// columns 0 to 5.
TEST(ValueProperty, RandomSharingNeverLeaksOrChangesAnotherHoldersValue) {
  NoLeaks check;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    Model m;
    for (int step = 0; step < 1500; ++step) {
      int i = pick(kHolders), j = pick(kHolders);
      MElem e;
      e.isText = pick(3) == 0;
      e.d = pick(100);
      e.s = "t" + std::to_string(pick(100));
      switch (pick(8)) {
        case 0:
        case 1:
          m.AssignWhole(i, j);
          break;
        case 2:
        case 3:
          m.WriteElement(i, pick(3), pick(6), e);
          break;
        case 4:
          m.SetWhole(i, e);
          break;
        case 5:
          if (pick(2))
            m.ReadWhole(i);
          else
            m.ReadElement(i, pick(3), pick(6));
          break;
        case 6:
          m.Free(i);
          break;
        case 7:
          m.CopyDeep(i, j);
          break;
      }
      m.Check(step);
      // An ASSERT inside Check only leaves Check, so the test stops here at the first broken step.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
