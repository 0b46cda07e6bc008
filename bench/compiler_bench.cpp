// Compile speed: a generated set of 1,000 scripts of 100 lines each (100,000
// lines) through the whole compiler, reported as lines per second; the same
// set to trees only (the "-oldexec" path) beside it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "code/constants.h"
#include "code/functions.h"
#include "compiler/compiler.h"
#include "variable/variable.h"

namespace {

// Never runs here, since nothing compiled is executed; it gives the two registered function names
// below a handler with the signature Function_Register expects, so the compiler can resolve the
// calls the scripts make.
void Nothing(Value&, CInstance*, CInstance*, int, Value*) {}

// 1,000 scripts of 100 lines give the 100,000 lines per iteration that the lines/s counter
// reports.
constexpr int kScripts = 1000;
constexpr int kLinesPerScript = 100;

// Ordinary game code: assignments, conditions, loops, calls, arrays, with.
std::vector<std::string> MakeScripts() {
  std::vector<std::string> scripts;
  for (int s = 0; s < kScripts; ++s) {
    std::string t;
    for (int l = 0; l < kLinesPerScript; ++l) {
      const std::string v = "v" + std::to_string((s * 7 + l) % 50);
      // l % 10 picks the line kind, so each script holds the ten kinds ten times over, one comment
      // line in every ten.
      switch (l % 10) {
        case 0: t += "var " + v + "_local, i;\n"; break;
        case 1: t += v + " = argument0 * 2 + " + std::to_string(l) + ";\n"; break;
        case 2: t += "if (" + v + " > 10 && hp < 100) { hp += 1; } else { hp -= 1; }\n"; break;
        case 3: t += "for (i = 0; i < 10; i += 1) arr[i] = i * " + v + ";\n"; break;
        case 4: t += "while (" + v + " > 0) " + v + " -= 1;\n"; break;
        case 5: t += "name = \"player\" + string_of(" + v + ");\n"; break;
        case 6: t += "switch (state) { case 0: state = 1; break; case 1: state = 2; break; default: state = 0; }\n"; break;
        case 7: t += "with (other) { speed = 4; direction = point_to(x, y, 320, 240); }\n"; break;
        case 8: t += "grid[" + std::to_string(l) + ", 2] = global.score_total / 3;\n"; break;
        default: t += "// a comment line\n"; break;
      }
    }
    scripts.push_back(std::move(t));
  }
  return scripts;
}

struct Setup {
  Setup() {
    Variable_InitBuiltins();
    Variable_PrepareGlobals();
    Function_Register("string_of", Nothing, 1);
    Function_Register("point_to", Nothing, 4);
    for (auto [name, v] : {std::pair{"self", -1}, {"other", -2}, {"global", -5}}) Constant_DefineReal(name, v);
  }
};

void Compile(benchmark::State& state, bool generate) {
  // Both statics are built on the first call only, before either timed loop, so the two benchmarks
  // share one registration and one script set.
  static Setup setup;
  static const std::vector<std::string> scripts = MakeScripts();
  // One RuntimeNames is passed to every compile of every iteration in this run.
  RuntimeNames names;
  CompileOptions options;
  // True runs the whole compiler to byte code; false stops at trees, the second benchmark.
  options.generateCode = generate;
  for (auto _ : state) {
    for (const std::string& s : scripts) {
      CompileResult r;
      // A failed compile marks the run as skipped with the compiler's own message.
      if (!Compiler_Compile(s, options, names, r)) state.SkipWithError(r.error.c_str());
      benchmark::DoNotOptimize(r.code.bytes.data());
    }
  }
  // An iteration-invariant rate multiplies the 100,000 lines by the iteration count and divides by
  // the elapsed time, giving lines per second.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(kScripts) * kLinesPerScript,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Compile_100kLines_ByteCode(benchmark::State& state) { Compile(state, true); }
BENCHMARK(BM_Compile_100kLines_ByteCode)->Unit(benchmark::kMillisecond);

void BM_Compile_100kLines_TreeOnly(benchmark::State& state) { Compile(state, false); }
BENCHMARK(BM_Compile_100kLines_TreeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
