// Data structures beside the same work in Lua 5.4 tables: a million map inserts
// and lookups with numeric and with text keys, and the sum of a 1000 x 1000 grid.
// Compare the pairs' ratios, not the times: the machine's load moves both alike.
// Our side goes through the built-in handlers, as game code calls them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <lua5.4/lua.hpp>
#include <string>
#include <vector>

#include "ds/builtins.h"
#include "ds/ds.h"

namespace {

// A million keys for each map benchmark; the grid and the dense-key runs use fixed sizes of their
// own.
constexpr int kN = 1000000;

// Linear search of the data-structure built-in table by exact name; returns nullptr when no entry
// has that name.
BuiltinHandler Handler(const char* name) {
  for (const BuiltinDef& d : Ds_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  return nullptr;
}

// Keys are made before the timed loop. Each iteration creates a new map, inserts all kN keys,
// looks each one up and sums the values, then destroys the map.
void RunMap(benchmark::State& state, bool textKeys) {
  BuiltinHandler create = Handler("ds_map_create"), add = Handler("ds_map_add"),
                 find = Handler("ds_map_find_value"), destroy = Handler("ds_map_destroy");
  std::vector<Value> keys(kN);
  // Numeric keys carry a fraction (0.5, 1.5, …); text keys run from "key0" to "key999999".
  for (int i = 0; i < kN; ++i)
    keys[static_cast<size_t>(i)] = textKeys ? Value_String(("key" + std::to_string(i)).c_str()) : Value_Real(i + 0.5);
  for (auto _ : state) {
    Value id{};
    // The new map's id comes back in id.
    create(id, nullptr, nullptr, 0, nullptr);
    // args[0] keeps the map id for every call; args[1] is the key and args[2] the value.
    Value args[3] = {id, Value{}, Value{}};
    Value r{};
    for (int i = 0; i < kN; ++i) {
      args[1] = keys[static_cast<size_t>(i)];
      args[2] = Value_Real(i);
      add(r, nullptr, nullptr, 3, args);
    }
    double sum = 0;
    for (int i = 0; i < kN; ++i) {
      args[1] = keys[static_cast<size_t>(i)];
      find(r, nullptr, nullptr, 2, args);
      // With every key found, the sum is 0 + 1 + … + 999,999 = 499,999,500,000.
      sum += r.AsReal();
    }
    benchmark::DoNotOptimize(sum);
    // Destroy takes the map id as its only argument.
    destroy(r, nullptr, nullptr, 1, &id);
  }
  // The keys are freed once, after all iterations, since every iteration reuses them.
  for (Value& k : keys) Value_Free(&k);
  Ds_Shutdown();
}

// Whole-number keys fill consecutive index slots: searches for absent keys and
// deletions inside such a run must stay short.
void BM_MapDenseKeysMissAndDelete_Mavrin(benchmark::State& state) {
  BuiltinHandler create = Handler("ds_map_create"), add = Handler("ds_map_add"),
                 exists = Handler("ds_map_exists"), remove = Handler("ds_map_delete"),
                 destroy = Handler("ds_map_destroy");
  // A smaller count than kN, because this run makes three passes over the keys in each iteration.
  constexpr int kDense = 100000;
  for (auto _ : state) {
    Value id{};
    create(id, nullptr, nullptr, 0, nullptr);
    Value args[3] = {id, Value{}, Value{}};
    Value r{};
    for (int i = 0; i < kDense; ++i) {
      args[1] = Value_Real(i);
      add(r, nullptr, nullptr, 3, args);
    }
    for (int i = 0; i < kDense; ++i) {
      // Every key here lies halfway between two stored whole numbers, so each query misses inside
      // the run of filled slots.
      args[1] = Value_Real(i + 0.5);
      exists(r, nullptr, nullptr, 2, args);
    }
    for (int i = 0; i < kDense; ++i) {
      // Every key is deleted in the order it was inserted, so each delete starts inside what
      // remains of the run.
      args[1] = Value_Real(i);
      remove(r, nullptr, nullptr, 2, args);
    }
    destroy(r, nullptr, nullptr, 1, &id);
  }
  Ds_Shutdown();
}

// Both chunks only define the global functions setup and work; if either chunk fails, Lua's
// message on the stack top becomes the skip reason.
void RunLua(benchmark::State& state, const char* setup, const char* work) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_dostring(L, setup) != LUA_OK || luaL_dostring(L, work) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  // setup runs once with kN, outside the timed loop.
  lua_getglobal(L, "setup");
  lua_pushinteger(L, kN);
  lua_call(L, 1, 0);
  for (auto _ : state) {
    lua_getglobal(L, "work");
    lua_pushinteger(L, kN);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    // Popping work's single result keeps the stack at a fixed depth across iterations.
    lua_pop(L, 1);
  }
  lua_close(L);
}

void BM_MapRealKeys_Mavrin(benchmark::State& state) { RunMap(state, false); }
// Keys with a fraction, so that Lua hashes them too.
void BM_MapRealKeys_Lua(benchmark::State& state) {
  RunLua(state, "function setup(n) end",
         "function work(n) local t = {} for i = 0, n - 1 do t[i + 0.5] = i end "
         "local s = 0 for i = 0, n - 1 do s = s + t[i + 0.5] end return s end");
}
// For reference: whole-number keys, which Lua keeps in its array part.
void BM_MapWholeKeys_LuaArrayPart(benchmark::State& state) {
  RunLua(state, "function setup(n) end",
         "function work(n) local t = {} for i = 0, n - 1 do t[i + 0.0] = i end "
         "local s = 0 for i = 0, n - 1 do s = s + t[i + 0.0] end return s end");
}
void BM_MapTextKeys_Mavrin(benchmark::State& state) { RunMap(state, true); }
void BM_MapTextKeys_Lua(benchmark::State& state) {
  // setup builds the key strings once, outside the timing, as RunMap builds its keys before its
  // loop.
  RunLua(state, "function setup(n) keys = {} for i = 0, n - 1 do keys[i + 1] = 'key' .. i end end",
         "function work(n) local t, k = {}, keys for i = 1, n do t[k[i]] = i end "
         "local s = 0 for i = 1, n do s = s + t[k[i]] end return s end");
}

// Fills a 1000 x 1000 grid with 1.5 once, then times only the region sum.
void BM_GridRegionSum_Mavrin(benchmark::State& state) {
  BuiltinHandler create = Handler("ds_grid_create"), setRegion = Handler("ds_grid_set_region"),
                 sum = Handler("ds_grid_get_sum");
  Value r{};
  Value size[2] = {Value_Real(1000), Value_Real(1000)};
  create(r, nullptr, nullptr, 2, size);
  // region[0] is copied from r while r still holds the grid id, so later results written into r
  // leave the id in place.
  Value region[6] = {r, Value_Real(0), Value_Real(0), Value_Real(999), Value_Real(999), Value_Real(1.5)};
  setRegion(r, nullptr, nullptr, 6, region);
  for (auto _ : state) {
    // Only the first five entries are passed: grid id, 0, 0, 999, 999. The whole grid sums to
    // 1,000,000 × 1.5 = 1,500,000.
    sum(r, nullptr, nullptr, 5, region);
    benchmark::DoNotOptimize(r.real);
  }
  Ds_Shutdown();
}
void BM_GridRegionSum_Lua(benchmark::State& state) {
  // The same grid as nested Lua tables, 1000 columns of 1000 cells each, built in setup so that
  // only the summing loop is timed.
  RunLua(state,
         "function setup(n) grid = {} for x = 1, 1000 do local c = {} for y = 1, 1000 do c[y] = 1.5 end "
         "grid[x] = c end end",
         "function work(n) local g, s = grid, 0 for x = 1, 1000 do local c = g[x] for y = 1, 1000 do "
         "s = s + c[y] end end return s end");
}

// Registration order sets the report order, so each Mavrin run sits beside its Lua counterpart.
BENCHMARK(BM_MapRealKeys_Mavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRealKeys_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapWholeKeys_LuaArrayPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapTextKeys_Mavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapTextKeys_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDenseKeysMissAndDelete_Mavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRegionSum_Mavrin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRegionSum_Lua)->Unit(benchmark::kMillisecond);

}  // namespace
