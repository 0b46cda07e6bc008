// A 50 MB text file read line by line and written back through the file
// built-ins (whole-file read image, write through a temporary file), beside the
// same work with C stdio (fgets/fputs) in the same run; bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/console.h"
#include "file/file.h"

namespace {

// 50 × 2^20 = 52,428,800 bytes; the generator stops after the first line that reaches this, so the
// file is slightly larger than the figure used for bytes per second.
constexpr size_t kFileBytes = 50u << 20;

// A temporary tree with save and game folders and the generated big.txt. It is shared by both
// benchmarks and removed with everything in it when destroyed.
struct Folder {
  std::string root;
  Folder() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/mavrin-file-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/save");
    std::filesystem::create_directories(root + "/game");
    // Set before any file built-in runs. The stdio benchmark reads game/big.txt and writes to save
    // directly.
    File_Folders() = {root + "/save/", root + "/game/", "", root + "/game"};
    OutputConsole.SetEchoToStdout(false);
    std::FILE* f = std::fopen((root + "/game/big.txt").c_str(), "wb");
    std::string line;
    size_t written = 0;
    for (int i = 0; written < kFileBytes; ++i) {
      line = "line " + std::to_string(i) + " of some text that a game might keep, with numbers 1.5 2.5\n";
      std::fputs(line.c_str(), f);
      written += line.size();
    }
    std::fclose(f);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};
// The function-local static builds the folder and file on first use only, and its destructor
// deletes them at program exit.
Folder& TheFolder() {
  static Folder f;
  return f;
}

BuiltinHandler Find(const char* name) {
  for (const BuiltinDef& d : File_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  return nullptr;
}

// Copies the arguments into one contiguous array for the handler, frees each copy afterwards, and
// returns the result as a real. When text is given, the caller owns the result; otherwise it is
// freed here.
double Call(BuiltinHandler h, std::initializer_list<Value> args, Value* text = nullptr) {
  Value r{};
  std::vector<Value> a(args);
  h(r, nullptr, nullptr, static_cast<int>(a.size()), a.data());
  for (Value& v : a) Value_Free(&v);
  double d = r.AsReal();
  if (text) *text = r;
  else Value_Free(&r);
  return d;
}

void BM_FileText_LinesReadAndWritten(benchmark::State& state) {
  TheFolder();
  BuiltinHandler openRead = Find("file_text_open_read"), openWrite = Find("file_text_open_write"),
                 readString = Find("file_text_read_string"), readln = Find("file_text_readln"),
                 eof = Find("file_text_eof"), writeString = Find("file_text_write_string"),
                 writeln = Find("file_text_writeln"), close = Find("file_text_close");
  for (auto _ : state) {
    // The open built-ins return the file's id as a real, which the later calls pass back in.
    const double in = Call(openRead, {Value_String("big.txt")});
    const double out = Call(openWrite, {Value_String("copy.txt")});
    // Each pass copies one line: read the text, write it, step past the line end on input, and end
    // the line on output.
    while (Call(eof, {Value_Real(in)}) == 0) {
      Value line{};
      Call(readString, {Value_Real(in)}, &line);
      // Call frees its argument copies after the handler returns, so line is not freed again here.
      Call(writeString, {Value_Real(out), line});  // takes the line
      Call(readln, {Value_Real(in)});
      Call(writeln, {Value_Real(out)});
    }
    Call(close, {Value_Real(in)});
    Call(close, {Value_Real(out)});
  }
  // Counts kFileBytes per iteration, not the file's exact size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileText_LinesReadAndWritten)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FileText_LinesReadAndWritten_Stdio(benchmark::State& state) {
  Folder& folder = TheFolder();
  // 64 KiB holds any generated line, so each fgets returns exactly one line with its newline.
  static char line[1 << 16];
  for (auto _ : state) {
    std::FILE* in = std::fopen((folder.root + "/game/big.txt").c_str(), "rb");
    std::FILE* out = std::fopen((folder.root + "/save/copy-stdio.txt").c_str(), "wb");
    while (std::fgets(line, sizeof line, in)) std::fputs(line, out);
    std::fclose(in);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_FileText_LinesReadAndWritten_Stdio)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
