// A game's folders in a temporary tree: root/game (also the current
// directory), root/save, and root/outside holding a sentinel file that no
// game-named path may reach. Consoles are captured.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "code/error_report.h"
#include "core/console.h"
#include "file/file.h"
#include "unit/support/console_capture.h"

namespace filetest {

// Reads the whole file as bytes; a missing file gives an empty string.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileFixture : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mavrin-file-XXXXXX";
    // mkdtemp fills in the X characters in place, so root_ copies the buffer's final name.
    root_ = mkdtemp(tmpl);
    for (const char* d : {"game", "save", "outside"}) std::filesystem::create_directories(root_ + "/" + d);
    Put("outside/sentinel.txt", "keep me");
    // Points the file layer at this tree, the save folder listed first and the game folder twice,
    // with and without a trailing slash.
    File_Folders() = {root_ + "/save/", root_ + "/game/", "", root_ + "/game"};
    Error_Settings().dialogsEnabled = false;
  }
  void TearDown() override {
    // Files are shut down before the tree is removed, and the error_code form keeps a failed
    // removal from throwing out of TearDown.
    File_Shutdown();
    File_Folders() = {};
    Error_ResetState();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Put(const std::string& rel, const std::string& bytes) {
    const std::string p = root_ + "/" + rel;
    // Creates the parent folders, so Put can place files in subfolders.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) const { return Slurp(root_ + "/" + rel); }
  bool Exists(const std::string& rel) const {
    struct stat st{};
    // lstat does not follow links, so a dangling link still counts as existing.
    return ::lstat((root_ + "/" + rel).c_str(), &st) == 0;
  }
  // '@' in a name stands for the test's root folder.
  std::string Expand(std::string n) const {
    // Only the first '@' is replaced.
    if (size_t at = n.find('@'); at != std::string::npos) n.replace(at, 1, root_);
    return n;
  }
  // Every path below folder with its contents ("/" for folders).
  std::map<std::string, std::string> Snapshot(const std::string& folder) const {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string p = e.path().string();
      // is_symlink is asked before is_directory, which follows links, and the iterator does not
      // descend through linked folders, so nothing outside is read.
      m[p] = e.is_symlink() ? "link" : e.is_directory() ? "/" : Slurp(p);
    }
    return m;
  }
  // Whether the last run-time errors hold the text, then forgets them.
  bool Reported(const char* text) {
    // errors_ gathers the debug console, where run-time errors appear; clearing it lets the next
    // check see only new ones.
    bool found = errors_.text.find(text) != std::string::npos;
    errors_.text.clear();
    return found;
  }

  std::string root_;
  ConsoleCapture errors_{DebugConsole};
  ConsoleCapture out_{OutputConsole};
};

// A built-in called by name with numbers and texts.
struct Arg {
  Arg(double d) : v(Value_Real(d)) {}
  Arg(int i) : v(Value_Real(i)) {}
  Arg(const char* t) : v(Value_String(t)) {}
  Arg(const std::string& t) : v(Value_String(t.c_str())) {}
  Value v;
};

struct Result {
  Value v{};
  // Frees the result on scope exit, so CallReal and CallText copy out what they return first.
  ~Result() { Value_Free(&v); }
  double Real() const { return v.AsReal(); }
  std::string Text() const { return v.AsText() ? v.AsText() : ""; }
};

inline const BuiltinDef* FindBuiltin(const char* name) {
  // File built-ins are searched before the ini ones; the first name match wins.
  for (auto table : {File_Builtins(), Ini_Builtins()})
    for (const BuiltinDef& d : table)
      if (std::strcmp(d.name, name) == 0) return &d;
  return nullptr;
}

inline void CallInto(Result& r, const char* name, std::vector<Arg> args) {
  const BuiltinDef* d = FindBuiltin(name);
  if (!d) {
    ADD_FAILURE() << name << " is not registered";
    return;
  }
  // Also checks that the call passes as many arguments as the built-in declares.
  EXPECT_EQ(d->argc, static_cast<int>(args.size())) << name;
  std::vector<Value> a;
  for (Arg& x : args) a.push_back(x.v);
  d->handler(r.v, nullptr, nullptr, static_cast<int>(a.size()), a.data());
  // The arguments are freed after the call; the result stays in r.
  for (Value& v : a) Value_Free(&v);
}
inline double CallReal(const char* name, std::vector<Arg> args) {
  Result r;
  CallInto(r, name, std::move(args));
  return r.Real();
}
inline std::string CallText(const char* name, std::vector<Arg> args) {
  Result r;
  CallInto(r, name, std::move(args));
  return r.Text();
}

}  // namespace filetest
