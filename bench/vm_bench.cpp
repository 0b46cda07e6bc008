// The virtual machine on hand-assembled loops, reported as executed
// instructions per second, beside the same loops in Lua 5.4 and in plain C++.
// The Lua and C++ runs report the machine's instruction count for the same
// work, so their rates divide directly into speed ratios.
#include <benchmark/benchmark.h>
#include <lua5.4/lua.hpp>

#include <cstdio>
#include <string>

#include "code/functions.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

namespace {

// This is the loop count of every program, and instr/s multiplies it by each program's
// instructions per iteration.
constexpr int kN = 100000;

// Instances stay opaque here: a variable list stands behind each pointer.
struct BenchInstance {
  CVariableList vars;
};
class BenchInstances final : public IInstanceAccess {
 public:
  CVariableList* VariablesOf(CInstance* instance) override {
    // This cast is valid only because every CInstance passed to the machine here is really the
    // BenchInstance in VmSetup, cast in BM_Vm.
    return &reinterpret_cast<BenchInstance*>(instance)->vars;
  }
  // Reads of other instances find nothing, and writes to them go nowhere.
  CInstance* ReadTarget(int32_t) override { return nullptr; }
  void ForEachWriteTarget(int32_t, void (*)(CInstance*, void*), void*) override {}
};

struct Program {
  const char* name;
  int perIteration;  // instructions executed per loop iteration
  std::string text;
  const char* lua;   // function f(n) ... end
};

std::string N() { return std::to_string(kN); }

const Program& Get(int which) {
  // The table is built once, on the first call. The order 0 to 5 is what DenseRange selects and
  // what the cases of BM_Cpp follow. IntArith's 14 are dup, push, mul, push, add, push, rem, popz,
  // push, sub, dup, push, sgt and bt. ScriptCall's 13 are its 9 loop instructions plus the
  // script's 4.
  static const Program programs[] = {
      {"IntArith", 14,
       "push.i " + N() +
           "\nloop:\ndup.i 0\npush.e 3\nmul.i.i\npush.e 7\nadd.i.i\npush.e 5\nrem.i.i\npopz.i\npush.e 1\nsub.i.i\n"
           "dup.i 0\npush.e 0\nsgt.i.i\nbt loop\npopz.i",
       "return function(n) local x = 0 while n > 0 do x = (n * 3 + 7) // 5 n = n - 1 end return x end"},
      {"DoubleArith", 14,
       "push.d " + N() +
           "\nloop:\ndup.d 0\npush.d 1.5\nmul.d.d\npush.d 0.25\nadd.d.d\npush.d 2.0\ndiv.d.d\npopz.d\npush.d 1\n"
           "sub.d.d\ndup.d 0\npush.d 0\nsgt.d.d\nbt loop\npopz.d",
       "return function(n) n = n + 0.0 local x = 0.0 while n > 0 do x = (n * 1.5 + 0.25) / 2.0 n = n - 1 end "
       "return x end"},
      {"CompareBranch", 9,
       "push.i " + N() +
           "\nloop:\npush.e 1\nsub.i.i\ndup.i 0\npush.e 100\nslt.i.i\nbf skip\nskip:\ndup.i 0\nconv.i.b\nbt loop\n"
           "popz.i",
       "return function(n) local c = 0 repeat n = n - 1 if n < 100 then c = c + 0 end until n == 0 return c end"},
      {"Variables", 16,
       "push.e 0\npop.v.i -7.$i$\npush.e 0\npop.v.i -5.$g$\npush.e 0\npop.v.i -1.$sx$\n"
       "loop:\npush.v -7.$i$\npush.e 1\nadd.i.v\npop.v.v -7.$i$\npush.v -1.$sx$\npush.e 2\nadd.i.v\n"
       "pop.v.v -1.$sx$\npush.v -5.$g$\npush.v -7.$i$\nadd.v.v\npop.v.v -5.$g$\npush.v -7.$i$\npush.i " +
           N() + "\nslt.i.v\nbt loop",
       "G = {} return function(n, self) local i = 0 G.g = 0 self.sx = 0 repeat i = i + 1 self.sx = self.sx + 2 "
       "G.g = G.g + i until not (i < n) end"},
      {"ArrayWrite", 14,
       "push.e 0\npop.v.i -7.$i$\nloop:\npush.e -5\npush.v -7.$i$\nconv.v.i\npush.e 255\nand.i.i\npush.v -7.$i$\n"
       "pop.i.v $arr$[]\npush.v -7.$i$\npush.e 1\nadd.i.v\ndup.v 0\npop.v.v -7.$i$\npush.i " +
           N() + "\nslt.i.v\nbt loop",
       "G = {} return function(n) local i = 0 G.arr = {} repeat G.arr[(i & 255) + 1] = i i = i + 1 until not (i < n) "
       "end"},
      {"ScriptCall", 13,
       "push.i " + N() +
           "\nloop:\ndup.i 0\nconv.i.v\ncall.i 100000(1)\npopz.v\npush.e 1\nsub.i.i\ndup.i 0\nconv.i.b\nbt loop\n"
           "popz.i",
       "local function s(a) return a + 1 end return function(n) repeat s(n) n = n - 1 until n == 0 end"},
  };
  // The table is indexed without a check, so which must lie in 0 to 5.
  return programs[which];
}

VMProgram* g_script = nullptr;
// Every index gets the same script, but only index 0 reports success.
bool Resolve(int32_t index, const VMBuffer** code, const char** name, const VMBuffer** debugInfo, const char** source) {
  *code = g_script;
  *name = "bench_script";
  *debugInfo = nullptr;
  *source = nullptr;
  return index == 0;
}

struct VmSetup {
  BenchInstances access;
  BenchInstance self;
  VMProgram script;
  VmSetup() {
    Variable_InitBuiltins();
    Variable_PrepareGlobals();
    Variable_SetInstanceAccess(&access);
    std::string error;
    // The called script returns argument0 plus 1, the counterpart of the Lua s(a).
    VM_Assemble("push.v -1.$argument0$\npush.e 1\nadd.i.v\nret.v", script, error);
    g_script = &script;
    // The resolver is installed after g_script is set, so the first resolution already finds the
    // assembled script.
    VM_SetScriptResolver(Resolve);
  }
};

void BM_Vm(benchmark::State& state) {
  // This is static, so the variable system and the resolver are set up once for all six BM_Vm
  // runs.
  static VmSetup setup;
  const Program& p = Get(static_cast<int>(state.range(0)));
  VMProgram code;
  std::string error;
  // The program is assembled before timing, and a failure skips the run with the assembler's
  // message.
  if (!VM_Assemble(p.text, code, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CInstance* self = reinterpret_cast<CInstance*>(&setup.self);
  for (auto _ : state) {
    Value result{};
    // The same instance is passed in both instance positions.
    VM_Execute(p.name, self, self, code, &result, nullptr, nullptr);
    Value_Free(&result);
  }
  state.SetLabel(p.name);
  // kIsIterationInvariantRate multiplies the value by the iterations and divides by the time. For
  // example, 14 × 100,000 per pass over 100 passes in 1 s gives 140 million per second.
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(p.perIteration) * kN, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Lua(benchmark::State& state) {
  const Program& p = Get(static_cast<int>(state.range(0)));
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // On success, the function returned by the chunk stays on top of the stack.
  if (luaL_dostring(L, p.lua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_newtable(L);  // self
  // luaL_ref pops the table, so the function is back at -1 for the loop.
  int self = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    // lua_call pops the function along with its arguments, so a copy is pushed each time and the
    // original stays at -1.
    lua_pushvalue(L, -1);
    lua_pushinteger(L, kN);
    lua_rawgeti(L, LUA_REGISTRYINDEX, self);
    // The call passes two arguments, n and self, and takes no results. Functions with one
    // parameter drop self.
    lua_call(L, 2, 0);
  }
  lua_close(L);
  state.SetLabel(p.name);
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(p.perIteration) * kN, benchmark::Counter::kIsIterationInvariantRate);
}

// The same work in plain C++, kept from being folded away.
void BM_Cpp(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const Program& p = Get(which);
  // The array has 256 slots, matching the & 255 mask of the ArrayWrite case.
  static double array[256];
  for (auto _ : state) {
    switch (which) {
      case 0:
        for (int n = kN; n > 0; --n) {
          int x = (n * 3 + 7) / 5;
          benchmark::DoNotOptimize(x);
        }
        break;
      case 1:
        for (double n = kN; n > 0; n -= 1) {
          double x = (n * 1.5 + 0.25) / 2.0;
          benchmark::DoNotOptimize(x);
        }
        break;
      case 2: {
        int c = 0;
        for (int n = kN; n != 0;) {
          --n;
          benchmark::DoNotOptimize(n);
          // This is kept as in the other versions, to stand for the branch taken when n < 100.
          if (n < 100) c += 0;
        }
        benchmark::DoNotOptimize(c);
        break;
      }
      case 3: {
        double i = 0, sx = 0, g = 0;
        do {
          i += 1;
          sx += 2;
          g += i;
          benchmark::DoNotOptimize(sx);
          benchmark::DoNotOptimize(g);
        } while (i < kN);
        break;
      }
      case 4:
        for (int i = 0; i < kN; ++i) {
          array[i & 255] = i;
          benchmark::DoNotOptimize(array);
          // This forces the store to memory on each pass, so the writes are not merged.
          benchmark::ClobberMemory();
        }
        break;
      case 5: {
        auto s = [](double a) { return a + 1; };
        for (int n = kN; n != 0; --n) {
          double r = s(n);
          benchmark::DoNotOptimize(r);
        }
        break;
      }
    }
  }
  state.SetLabel(p.name);
  state.counters["instr/s"] =
      benchmark::Counter(static_cast<double>(p.perIteration) * kN, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// DenseRange 0 to 5 runs each engine on every program, in the same order.
BENCHMARK(BM_Vm)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cpp)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
