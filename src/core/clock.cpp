/*
 * Supplies the runtime's time: a monotonic microsecond clock by default, replaceable through
 * Clock_SetSource, with GetTimeMicroseconds counting from the base that ResetTimeBase last took
 * from the current source.
 */
#include "core/clock.h"

#include <ctime>

namespace {
class MonotonicClock final : public IClockSource {
 public:
  int64_t NowMicroseconds() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  void SleepMilliseconds(int64_t ms) override {
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // nanosleep writes the unslept remainder back into ts, so a sleep cut short by a signal
    // resumes for only what is left.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
};
MonotonicClock g_default;
IClockSource* g_source = &g_default;
int64_t g_base = 0;
}  // namespace

IClockSource& Clock_Default() { return g_default; }
void Clock_SetSource(IClockSource* source) { g_source = source ? source : &g_default; }
IClockSource& Clock_Source() { return *g_source; }

int64_t GetTimeMicroseconds() { return g_source->NowMicroseconds() - g_base; }
void ResetTimeBase() { g_base = g_source->NowMicroseconds(); }
