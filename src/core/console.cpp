/*
 * Implements the two global consoles: each formatted line goes to standard output when echo is on,
 * then to every registered sink in the order added, then is appended to the output file when one
 * is set.
 */
#include "core/console.h"

#include <cstdio>

TConsole OutputConsole;
TConsole DebugConsole;

void TConsole::SetOutputFile(const char* path) { file_ = path ? path : ""; }

void TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
  char buffer[kLineBufferSize];
  // Output beyond the buffer is cut to kLineBufferSize - 1 characters; a formatting error drops
  // the line entirely.
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  if (echo_) {
    std::fputs(buffer, stdout);
  }
  for (auto& [handle, sink] : sinks_) sink(buffer);
  if (!file_.empty()) {
    // Opened per line so that the file is complete even if the process dies.
    if (FILE* f = std::fopen(file_.c_str(), "a+")) {
      std::fputs(buffer, f);
      std::fclose(f);
    }
  }
  if (echo_) std::fflush(stdout);
}

int TConsole::AddSink(Sink sink) {
  int h = nextSink_++;
  sinks_.emplace_back(h, std::move(sink));
  return h;
}

void TConsole::RemoveSink(int handle) {
  std::erase_if(sinks_, [handle](const auto& s) { return s.first == handle; });
}
