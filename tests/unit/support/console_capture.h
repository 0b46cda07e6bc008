// What a console prints while the capture lives, kept for the test instead of
// echoed to standard output.
#pragma once
#include <string>

#include "core/console.h"

class ConsoleCapture {
 public:
  explicit ConsoleCapture(TConsole& console) : console_(console) {
    console_.SetEchoToStdout(false);
    sink_ = console_.AddSink([this](const char* line) { text += line; });
  }
  ~ConsoleCapture() {
    console_.RemoveSink(sink_);
    console_.SetEchoToStdout(true);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  bool Has(const std::string& part) const { return text.find(part) != std::string::npos; }
  // What was printed since the last Take, then forgotten.
  std::string Take() {
    std::string t;
    t.swap(text);
    return t;
  }

  std::string text;  // everything printed so far

 private:
  TConsole& console_;
  int sink_ = 0;
};
