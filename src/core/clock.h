// The microsecond clock that paces frames. A replaceable source lets tests drive
// time by hand.
#pragma once
#include <cstdint>

struct IClockSource {
  virtual ~IClockSource() = default;
  virtual int64_t NowMicroseconds() = 0;          // monotonic, arbitrary origin
  virtual void SleepMilliseconds(int64_t ms) = 0;  // gives the processor away
};

IClockSource& Clock_Default();
void Clock_SetSource(IClockSource* source);  // nullptr restores the default
IClockSource& Clock_Source();

// Microseconds since the time base.
int64_t GetTimeMicroseconds();
void ResetTimeBase();
