// The ini_* built-ins over the one open INI file.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "code/error_report.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "file/file.h"

namespace {

// The one open INI file. Opening another first closes this one and writes it back if it changed.
std::unique_ptr<IniFile> g_ini;

void Error(const char* text) { ReportRuntimeError(text, false); }

void WriteBack(IniFile& ini) {
  // Only a changed INI opened with ini_open is written. Text opened from a string has no file, and
  // its changes live only until ini_close returns them.
  if (!ini.dirty || !ini.hasFile) return;
  const std::string text = ini.Serialise();
  // The name is the one game code gave, mapped through the save rules by WriteWholeFile. dirty is
  // cleared after the attempt either way.
  WriteWholeFile(ini.fileName.c_str(), text.data(), text.size());
  ini.dirty = false;
}

// The open INI, written back when changed, then dropped; its text.
std::string Close() {
  if (!g_ini) return {};
  WriteBack(*g_ini);
  std::string text = g_ini->Serialise();
  g_ini.reset();
  return text;
}

// Reports the given message when nothing is open and returns nullptr, which callers must check.
IniFile* Open(const char* missing) {
  if (!g_ini) Error(missing);
  return g_ini.get();
}
constexpr const char* kNoIniRead = "Trying to read from undefined INI file";
constexpr const char* kNoIniChange = "Trying to change undefined INI file";

bool IsReal(const Value& v) { return v.Kind() == ValueKind::Real; }

void F_ini_open(Value&, CInstance*, CInstance*, int argc, Value* a) {
  if (argc != 1 || !a[0].IsString()) return ReportRuntimeError("invalid parameter", true);
  Close();
  g_ini = std::make_unique<IniFile>();
  g_ini->fileName = Arg_Text(a[0]);
  g_ini->hasFile = true;
  size_t n = 0;
  // Reads through File_ReadPath, so a copy in the save area shadows the game's copy. A missing or
  // unreadable file leaves an empty INI that keeps its file name, so later writes create the file
  // on close.
  if (uint8_t* bytes = File_ReadWhole(File_ReadPath(Arg_Text(a[0])), n)) {
    g_ini->Parse(std::string_view(reinterpret_cast<const char*>(bytes), n));
    MemFree(bytes);
  }
}

void F_ini_open_from_string(Value&, CInstance*, CInstance*, int, Value* a) {
  Close();
  g_ini = std::make_unique<IniFile>();
  g_ini->Parse(Arg_TextView(a[0]));
}

void F_ini_close(Value& r, CInstance*, CInstance*, int, Value*) { Result_Text(r, Close()); }

void F_ini_read_string(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (!a[0].IsString() || !a[1].IsString() || !(a[2].IsString() || IsReal(a[2]))) {
    Error("ini_read_string wrong type of arguments");
    return Result_Text(r, "");
  }
  IniFile* ini = Open(kNoIniRead);
  if (!ini) return Result_Text(r, "");
  // The stored text is returned as it is; the default is used only when the key is absent.
  if (const std::string* v = ini->Find(Arg_TextView(a[0]), Arg_TextView(a[1]))) return Result_Text(r, *v);
  if (a[2].IsString()) return Result_Copy(r, a[2]);
  // A numeric default is returned as the text of the integer from Arg_TruncSat.
  Result_Text(r, std::to_string(Arg_TruncSat(a[2])));
}

void F_ini_read_real(Value& r, CInstance*, CInstance*, int, Value* a) {
  if (!a[0].IsString() || !a[1].IsString() || !IsReal(a[2])) return Error("ini_read_real wrong type of arguments");
  IniFile* ini = Open(kNoIniRead);
  if (!ini) return;
  const std::string* v = ini->Find(Arg_TextView(a[0]), Arg_TextView(a[1]));
  // atof reads the leading number of the stored text, so "12abc" gives 12 and text with no number
  // gives 0.
  Result_Real(r, v ? std::atof(v->c_str()) : Arg_Real(a[2]));
}

void Write(std::string_view section, std::string_view key, std::string_view value) {
  IniFile* ini = Open(kNoIniRead);
  if (!ini) return;
  // A command to the INI itself, never stored.
  if (section == "SYSTEM_COMMAND") {
    if (key == "INI_FILE_FLUSH" && value == "NOW") {
      ini->dirty = true;
      WriteBack(*ini);
    }
    return;
  }
  ini->Write(section, key, value);
}

void F_ini_write_string(Value&, CInstance*, CInstance*, int, Value* a) {
  if (!a[0].IsString() || !a[1].IsString() || !a[2].IsString())
    return Error("Wrong argument types for ini_write_string");
  Write(Arg_TextView(a[0]), Arg_TextView(a[1]), Arg_TextView(a[2]));
}

void F_ini_write_real(Value&, CInstance*, CInstance*, int, Value* a) {
  if (!a[0].IsString() || !a[1].IsString() || !IsReal(a[2])) return Error("Wrong argument types for ini_write_real");
  // "%f" prints six decimals, so 1.5 is stored as "1.500000". A value near 1e308 prints over 300
  // digits, which is why the buffer is this large.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%f", Arg_Real(a[2]));
  Write(Arg_TextView(a[0]), Arg_TextView(a[1]), buf);
}

void F_ini_key_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  IniFile* ini = Open(kNoIniRead);
  // True only when a file is open and the key is found.
  Result_Bool(r, ini && ini->Find(Arg_TextView(a[0]), Arg_TextView(a[1])));
}
void F_ini_section_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  IniFile* ini = Open(kNoIniRead);
  Result_Bool(r, ini && ini->SectionExists(Arg_TextView(a[0])));
}
void F_ini_key_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  if (IniFile* ini = Open(kNoIniChange)) ini->DeleteKey(Arg_TextView(a[0]), Arg_TextView(a[1]));
}
void F_ini_section_delete(Value&, CInstance*, CInstance*, int, Value* a) {
  if (IniFile* ini = Open(kNoIniChange)) ini->DeleteSection(Arg_TextView(a[0]));
}

// Each entry gives the built-in's name, its function and its argument count.
const BuiltinDef kIni[] = {
    {"ini_open_from_string", F_ini_open_from_string, 1},
    {"ini_open", F_ini_open, 1},
    {"ini_close", F_ini_close, 0},
    {"ini_read_string", F_ini_read_string, 3},
    {"ini_read_real", F_ini_read_real, 3},
    {"ini_write_string", F_ini_write_string, 3},
    {"ini_write_real", F_ini_write_real, 3},
    {"ini_key_exists", F_ini_key_exists, 2},
    {"ini_section_exists", F_ini_section_exists, 1},
    {"ini_key_delete", F_ini_key_delete, 2},
    {"ini_section_delete", F_ini_section_delete, 1},
};

}  // namespace

std::span<const BuiltinDef> Ini_Builtins() { return kIni; }

// The path is used exactly as given, with no mapping. fileName and hasFile are left untouched, so
// this INI is never written back by the code above. False when the file cannot be read.
bool File_LoadIni(const std::string& path, IniFile& ini) {
  size_t n = 0;
  uint8_t* bytes = File_ReadWhole(path, n);
  if (!bytes) return false;
  ini.Parse(std::string_view(reinterpret_cast<const char*>(bytes), n));
  MemFree(bytes);
  return true;
}

// A dirty INI still open at the end of the game is dropped unwritten.
void Ini_Shutdown() { g_ini.reset(); }
