/*
 * Returns the version text the build defines; building without it fails.
 */
#include "core/version.h"

#ifndef MAVRIN_VERSION
#error "MAVRIN_VERSION must be defined by the build"
#endif

const char* Mavrin_Version() { return MAVRIN_VERSION; }
