// Internal: the arrays on the current path of a recursive walk over nested
// arrays, so that walks stop at a fixed depth and at an array nested in itself.
#pragma once
#include "value/value.h"

// Deepest array nesting that the text forms print and the stream form writes and reads.
constexpr int kValueMaxNesting = 512;

struct ValueNestingGuard {
  const ValueArray* path[kValueMaxNesting];
  int depth = 0;
  bool Enter(const ValueArray* a) {
    if (depth >= kValueMaxNesting) return false;
    if (a)
      for (int i = 0; i < depth; ++i)
        if (path[i] == a) return false;
    path[depth++] = a;
    return true;
  }
  void Leave() { --depth; }
};
