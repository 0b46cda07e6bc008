/*
 * Writes and reads saved-game files by name through the file path policy, copying what is read
 * into a byte vector and freeing the file's buffer.
 */
#include "savestate/save_files.h"

#include "core/memory.h"
#include "file/paths.h"

bool SaveFile_Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  return WriteWholeFile(name.c_str(), bytes.data(), bytes.size());
}

bool SaveFile_Read(const std::string& name, std::vector<uint8_t>& bytes, std::string& shown) {
  std::string path = File_ReadPath(name.c_str());
  // When the file is not found, shown holds where a save would have gone, or the bare name when
  // the save area refuses it; it is only used for the warning.
  if (path.empty()) {
    std::string target = MapSavePath(name.c_str());
    shown = target.empty() ? name : target;
    return false;
  }
  shown = path;
  size_t length = 0;
  uint8_t* data = File_ReadWhole(path, length);
  if (!data) return false;
  bytes.assign(data, data + length);
  MemFree(data);
  return true;
}
