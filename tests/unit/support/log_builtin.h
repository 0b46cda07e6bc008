// The test built-in log(...): each call leaves one line, its arguments as game
// code would print them, separated by spaces ("1", "2 100001", ...).
#pragma once
#include <string>
#include <vector>

#include "code/functions.h"
#include "core/memory.h"
#include "value/text.h"

struct LogBuiltin {
  static inline std::vector<std::string> lines;

  static void Handler(Value&, CInstance*, CInstance*, int argc, Value* args) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
      if (i) line += " ";
      char* t = Value_ToString(&args[i]);
      line += t ? t : "";
      MemFree(t);
    }
    lines.push_back(line);
  }
  // Registers log() and forgets earlier lines.
  static void Register() {
    lines.clear();
    Function_Register("log", Handler, -1);
  }
};
