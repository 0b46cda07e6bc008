// Video driver libraries keep allocations for the life of the process and are
// unloaded before the leak check could name them: their allocations are not ours
// to track. Hold a DriverAllocations while calling into the driver.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MAVRIN_LSAN 1
#endif
#endif

struct DriverAllocations {
#ifdef MAVRIN_LSAN
  DriverAllocations() { __lsan_disable(); }
  ~DriverAllocations() { __lsan_enable(); }
#endif
};
