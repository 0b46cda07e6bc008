// Values and variables: copy and release of reals and short texts, variable
// list access by identifier at several list sizes, and array element writes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "value/value.h"
#include "variable/variable_list.h"

namespace {

void BM_ValueCopyFree_Real(benchmark::State& state) {
  Value src = Value_Real(3.25);
  for (auto _ : state) {
    Value v;
    Value_Copy(&v, &src);
    benchmark::DoNotOptimize(v);
    Value_Free(&v);
  }
}
BENCHMARK(BM_ValueCopyFree_Real);

void BM_ValueCopyFree_ShortText(benchmark::State& state) {
  Value src = Value_String("player_one");
  for (auto _ : state) {
    Value v;
    Value_Copy(&v, &src);
    benchmark::DoNotOptimize(v);
    Value_Free(&v);
  }
  Value_Free(&src);
}
BENCHMARK(BM_ValueCopyFree_ShortText);

// A list of n user variables (identifiers 100000 and up, as the game makes them).
struct ListOf {
  CVariableList list;
  std::vector<int32_t> ids;
  explicit ListOf(int n) {
    for (int i = 0; i < n; ++i) {
      ids.push_back(100000 + i);
      Value v = Value_Real(i);
      list.Set(ids.back(), -1, &v);
    }
  }
  // The few variables a piece of code works on, spread over the whole list.
  std::vector<int32_t> HotSet() const {
    std::vector<int32_t> hot;
    for (int i = 0; i < 8; ++i) hot.push_back(ids[(ids.size() * i) / 8]);
    return hot;
  }
  std::vector<int32_t> Shuffled() const {
    std::vector<int32_t> s = ids;
    std::shuffle(s.begin(), s.end(), std::mt19937(7));
    return s;
  }
};

void RunGet(benchmark::State& state, const std::vector<int32_t>& order, CVariableList& list) {
  size_t i = 0;
  for (auto _ : state) {
    Value out;
    list.Get(order[i], -1, &out);
    benchmark::DoNotOptimize(out);
    if (++i == order.size()) i = 0;
  }
}

void RunSet(benchmark::State& state, const std::vector<int32_t>& order, CVariableList& list) {
  size_t i = 0;
  Value v = Value_Real(1.5);
  for (auto _ : state) {
    list.Set(order[i], -1, &v);
    if (++i == order.size()) i = 0;
  }
}

void BM_VariableGet_HotSet(benchmark::State& state) {
  ListOf l(static_cast<int>(state.range(0)));
  RunGet(state, l.HotSet(), l.list);
}
BENCHMARK(BM_VariableGet_HotSet)->Arg(10)->Arg(100)->Arg(10000);

void BM_VariableSet_HotSet(benchmark::State& state) {
  ListOf l(static_cast<int>(state.range(0)));
  RunSet(state, l.HotSet(), l.list);
}
BENCHMARK(BM_VariableSet_HotSet)->Arg(10)->Arg(100)->Arg(10000);

// Every variable in a shuffled order: lookup plus the cache misses of a large list.
void BM_VariableGet_Sweep(benchmark::State& state) {
  ListOf l(static_cast<int>(state.range(0)));
  RunGet(state, l.Shuffled(), l.list);
}
BENCHMARK(BM_VariableGet_Sweep)->Arg(10)->Arg(100)->Arg(10000);

void BM_VariableSet_Sweep(benchmark::State& state) {
  ListOf l(static_cast<int>(state.range(0)));
  RunSet(state, l.Shuffled(), l.list);
}
BENCHMARK(BM_VariableSet_Sweep)->Arg(10)->Arg(100)->Arg(10000);

// a[i] = i over an array its variable owns: in-place writes.
void BM_ArrayElementWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Value a{};
  Value last = Value_Real(0);
  Value_Assign(&a, &last, n - 1);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      Value v = Value_Real(i);
      Value_Assign(&a, &v, i);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  Value_Free(&a);
}
BENCHMARK(BM_ArrayElementWrite)->Arg(1000);

// The same loop from an empty array: every write grows the row to exactly its size.
void BM_ArrayElementAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Value a{};
    for (int i = 0; i < n; ++i) {
      Value v = Value_Real(i);
      Value_Assign(&a, &v, i);
    }
    Value_Free(&a);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayElementAppend)->Arg(1000);

}  // namespace
