#include "savestate/save_files.h"

#include <cstdio>

#include "runner/game_files.h"

bool SaveFile_Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = GameFiles_SavePath(name);
  if (path.empty() || !GameFiles_MakeParentFolders(path)) return false;
  std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool SaveFile_Read(const std::string& name, std::vector<uint8_t>& bytes, std::string& shown) {
  std::string path = GameFiles_ReadPath(name);
  if (path.empty()) {
    std::string target = GameFiles_SavePath(name);
    shown = target.empty() ? name : target;
    return false;
  }
  shown = path;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
