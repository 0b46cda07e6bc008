// Log consoles: OutputConsole (progress, warnings) and DebugConsole (run-time errors).
// Each line goes to standard output, to every attached sink (debug form, remote
// debugger) and, when set, is appended to its "-output"/"-debugoutput" file.
#pragma once
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual void SetOutputFile(const char* path) = 0;
  virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void OutputV(const char* format, va_list args) = 0;
};

class TConsole final : public tagIConsole {
 public:
  static constexpr size_t kLineBufferSize = 4096;
  using Sink = std::function<void(const char* text)>;

  void SetOutputFile(const char* path) override;
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void OutputV(const char* format, va_list args) override;

  // Extra receivers of every line (debug form log, remote debugger); returns a handle.
  int AddSink(Sink sink);
  void RemoveSink(int handle);
  // Tests capture lines without touching stdout.
  void SetEchoToStdout(bool on) { echo_ = on; }

 private:
  std::string file_;
  bool echo_ = true;
  int nextSink_ = 1;
  std::vector<std::pair<int, Sink>> sinks_;
};

extern TConsole OutputConsole;
extern TConsole DebugConsole;
