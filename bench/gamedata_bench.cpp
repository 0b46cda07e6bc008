// Loading a large game data file against only reading it into memory (fread
// into one block): the walk, the list checks and the string checks must cost
// little beside the read. Both are measured in every iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/bytes.h"
#include "core/console.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "pack/writer.h"

namespace {

// About 200 MB: a header, 500 list chunks of 5,000 references and a string pool
// of 3,500,000 strings. Written directly: the pooled writer is not built for this size.
const std::string& BigGameFile() {
  static std::string path;
  if (!path.empty()) return path;
  path = "/tmp/mavrin_bench_big_" + std::to_string(::getpid()) + ".win";
  const uint32_t kStrings = 3500000, kLists = 500, kRefs = 5000;
  ByteWriter w;
  w.Tag("FORM");
  w.U32(0);
  // GEN8, version 8, no names: room order at 100.
  w.Tag("GEN8");
  w.U32(108);
  size_t gen = w.Size();
  w.Zeros(108);
  w.Bytes()[gen + 1] = 8;
  // The string pool first so lists can point at it; its offsets are known up front.
  w.Tag("STRG");
  size_t strgLenAt = w.Size();
  w.U32(0);
  size_t listAt = w.Size();
  w.U32(kStrings);
  w.Zeros(4ull * kStrings);
  std::vector<uint32_t> refs(kStrings);
  char text[64];
  for (uint32_t i = 0; i < kStrings; ++i) {
    int n = std::snprintf(text, sizeof text, "resource_name_number_%u_with_some_padding", i);
    refs[i] = static_cast<uint32_t>(w.Size());  // the pool lists records, at the length word
    w.U32(static_cast<uint32_t>(n));
    w.Raw(text, static_cast<size_t>(n) + 1);
    w.Align(4);
  }
  for (uint32_t i = 0; i < kStrings; ++i) w.PatchU32(listAt + 4 + 4ull * i, refs[i]);
  w.PatchU32(strgLenAt, static_cast<uint32_t>(w.Size() - strgLenAt - 4));
  for (uint32_t c = 0; c < kLists; ++c) {
    w.Tag("DAFL");
    w.U32(4 + 4 * kRefs);
    w.U32(kRefs);
    for (uint32_t r = 0; r < kRefs; ++r) w.U32(refs[(c * kRefs + r) % kStrings]);
  }
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  WriteFileBytes(path, w.Bytes());
  std::atexit([] { std::remove(path.c_str()); });
  return path;
}

// The reference: the file read whole into one block, nothing else.
void PlainRead(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  void* block = MEM_ALLOC(static_cast<size_t>(n));
  size_t got = std::fread(block, 1, static_cast<size_t>(n), f);
  benchmark::DoNotOptimize(got);
  std::fclose(f);
  MemFree(block);
}

void BM_LoadVersusRead(benchmark::State& state) {
  const std::string& path = BigGameFile();
  OutputConsole.SetEchoToStdout(false);
  double readSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    PlainRead(path);
    auto t1 = std::chrono::steady_clock::now();
    auto t2 = std::chrono::steady_clock::now();
    GameData_ReadFile(path);
    LoadSwitches sw;
    bool ok = GameData_Prepass(sw) && LoadGameData(sw);
    auto t3 = std::chrono::steady_clock::now();
    if (!ok) state.SkipWithError("the generated file did not load");
    GameData_Free();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t3 - t2).count();
  }
  OutputConsole.SetEchoToStdout(true);
  state.counters["file_MB"] = 0;
  state.counters["read_ms"] = benchmark::Counter(readSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["load_ms"] = benchmark::Counter(loadSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["load/read"] = loadSeconds / readSeconds;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    std::fseek(f, 0, SEEK_END);
    state.counters["file_MB"] = static_cast<double>(std::ftell(f)) / 1e6;
    std::fclose(f);
  }
}
BENCHMARK(BM_LoadVersusRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
