// 100 MB of mixed types written into a grow buffer that starts at one byte and
// read back, beside memcpy of the same bytes: the table shows what typed,
// aligned, growing access costs per byte.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "buffer/buffer.h"

namespace {

constexpr int64_t kBytes = int64_t{100} << 20;
// One record: u8, s16, u32, f32, f64, bool = 20 bytes.
constexpr int64_t kRecord = 20;
constexpr int64_t kRecords = kBytes / kRecord;

void WriteRecords(IBuffer& b) {
  for (int64_t i = 0; i < kRecords; ++i) {
    b.Write(kBufferU8, static_cast<double>(i & 0xFF));
    b.Write(kBufferS16, static_cast<double>(-(i & 0x7FFF)));
    b.Write(kBufferU32, static_cast<double>(i));
    b.Write(kBufferF32, 0.5 * static_cast<double>(i & 1023));
    b.Write(kBufferF64, static_cast<double>(i) / 3.0);
    b.Write(kBufferBool, static_cast<double>(i & 1));
  }
}

void BM_BufferWriteMixed100MB(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<IBuffer> b(Buffer_Create(1, static_cast<int32_t>(BufferKind::Grow), 1));
    WriteRecords(*b);
    benchmark::DoNotOptimize(b->data());
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecord);
}
BENCHMARK(BM_BufferWriteMixed100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BufferReadMixed100MB(benchmark::State& state) {
  std::unique_ptr<IBuffer> b(Buffer_Create(1, static_cast<int32_t>(BufferKind::Grow), 1));
  WriteRecords(*b);
  for (auto _ : state) {
    b->Seek(0, 0);
    double sum = 0, v;
    for (int64_t i = 0; i < kRecords; ++i) {
      for (int32_t type : {kBufferU8, kBufferS16, kBufferU32, kBufferF32, kBufferF64, kBufferBool}) {
        b->Read(type, &v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecord);
}
BENCHMARK(BM_BufferReadMixed100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same number of bytes moved by memcpy in record-sized pieces, and whole.
void BM_MemcpyRecords100MB(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kRecords * kRecord), 1), to(from.size());
  for (auto _ : state) {
    for (int64_t i = 0; i < kRecords; ++i)
      std::memcpy(to.data() + i * kRecord, from.data() + i * kRecord, kRecord);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecord);
}
BENCHMARK(BM_MemcpyRecords100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MemcpyWhole100MB(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kRecords * kRecord), 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecord);
}
BENCHMARK(BM_MemcpyWhole100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
