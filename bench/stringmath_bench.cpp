// String and math built-ins: text concatenation in a loop, string_replace_all and
// string_pos over 1 MB, and random throughput, each beside the same work done by
// the C++ standard library so the table shows the cost of the character model.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "stringmath/random.h"
#include "stringmath/stringmath.h"
#include "value/text.h"
#include "value/value.h"

namespace {

// The built-in table is scanned linearly by name, and a name that is not found gives nullptr.
BuiltinHandler Find(const char* name) {
  for (const BuiltinDef& d : Math_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  return nullptr;
}

// What the virtual machine does for a + b on two texts: a new text of both.
void Concatenate(Value& into, const Value& piece) {
  // A value that is not text counts as empty, so its length is 0 and nothing is copied from it.
  size_t a = into.AsText() ? std::strlen(into.text) : 0;
  size_t b = piece.AsText() ? std::strlen(piece.text) : 0;
  // One extra byte holds the terminator, so joining "12" and "3" allocates 4.
  char* text = static_cast<char*>(MEM_ALLOC(a + b + 1));
  if (a) std::memcpy(text, into.text, a);
  if (b) std::memcpy(text + a, piece.text, b);
  text[a + b] = '\0';
  // The old text is freed first, and the new buffer goes to Value_TakeString instead of being
  // freed here.
  Value_Free(&into);
  into = Value_TakeString(text);
}

// s = s + string(i) for i = 0 .. n-1.
void BM_StringConcatenationLoop(benchmark::State& state) {
  BuiltinHandler toString = Find("string");
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Value s = Value_String("");
    for (int i = 0; i < n; ++i) {
      Value arg = Value_Real(i), piece{};
      // Handlers take the result, two pointers passed as null here, an argument count and the
      // argument array.
      toString(piece, nullptr, nullptr, 1, &arg);
      // Each join copies the whole text built so far, so the work grows with the square of n,
      // unlike the in-place append of the std::string version.
      Concatenate(s, piece);
      Value_Free(&piece);
    }
    benchmark::DoNotOptimize(s.text);
    Value_Free(&s);
  }
  // Items are the n pieces joined per iteration.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringConcatenationLoop)->Arg(100)->Arg(1000);

void BM_StringConcatenationLoop_StdString(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(i);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringConcatenationLoop_StdString)->Arg(100)->Arg(1000);

// 1 MB of mixed text: ASCII words with a two-byte and a three-byte character now and then.
std::string MegabyteText() {
  std::string text;
  while (text.size() < (1u << 20)) text += "the quick brown fox \xC3\xA9t\xC3\xA9 jumps over the lazy dog \xE2\x82\xAC ";
  return text;
}

void BM_StringReplaceAll_1MB(benchmark::State& state) {
  BuiltinHandler replaceAll = Find("string_replace_all");
  std::string text = MegabyteText();
  for (auto _ : state) {
    // The arguments are built inside the loop, so copying the megabyte into a value is part of
    // each timed pass.
    Value args[3] = {Value_String(text.c_str()), Value_String("fox"), Value_String("cat")};
    Value result{};
    replaceAll(result, nullptr, nullptr, 3, args);
    benchmark::DoNotOptimize(result.text);
    Value_Free(&result);
    for (Value& a : args) Value_Free(&a);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringReplaceAll_1MB);

void BM_StringReplaceAll_1MB_StdString(benchmark::State& state) {
  std::string text = MegabyteText();
  for (auto _ : state) {
    std::string out;
    size_t done = 0;
    // Each search resumes at done, just past the previous match, which is 3 bytes later because
    // "fox" is 3 bytes long.
    for (size_t at = text.find("fox"); at != std::string::npos; at = text.find("fox", done)) {
      out.append(text, done, at - done);
      out += "cat";
      done = at + 3;
    }
    // This appends the text after the last match.
    out.append(text, done);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringReplaceAll_1MB_StdString);

// The searched text occurs once, at the very end.
void BM_StringPos_1MB(benchmark::State& state) {
  BuiltinHandler pos = Find("string_pos");
  std::string text = MegabyteText() + "needle";
  // The arguments are the needle and then the text, made once, so only the search is timed.
  Value args[2] = {Value_String("needle"), Value_String(text.c_str())};
  for (auto _ : state) {
    Value result{};
    pos(result, nullptr, nullptr, 2, args);
    benchmark::DoNotOptimize(result.real);
  }
  for (Value& a : args) Value_Free(&a);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringPos_1MB);

void BM_StringPos_1MB_StdString(benchmark::State& state) {
  std::string text = MegabyteText() + "needle";
  for (auto _ : state) benchmark::DoNotOptimize(text.find("needle"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringPos_1MB_StdString);

void BM_Random(benchmark::State& state) {
  BuiltinHandler random = Find("random");
  // The same argument value is reused for every call.
  Value arg = Value_Real(100);
  for (auto _ : state) {
    Value result{};
    random(result, nullptr, nullptr, 1, &arg);
    benchmark::DoNotOptimize(result.real);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Random);

void BM_RandomGenerator(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomGenerator);

void BM_RandomGenerator_Mt19937(benchmark::State& state) {
  // A fixed seed makes each run draw the same sequence.
  std::mt19937 gen(2101988);
  for (auto _ : state) benchmark::DoNotOptimize(gen());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomGenerator_Mt19937);

}  // namespace
