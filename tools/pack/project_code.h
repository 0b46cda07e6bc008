// The code of a project: scripts, objects with their events, time lines and
// room creation code, compiled to byte code with the runtime's own compiler (or
// kept as source text for the text code mode) and written as SCPT, TMLN, OBJT,
// CODE, VARI and FUNC, with the debug file beside it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "pack/json.h"
#include "pack/project.h"
#include "pack/writer.h"

struct ProjectCodeUnit;  // one piece of code to compile
struct RoomDef;

class ProjectCode {
 public:
  ProjectCode(std::string projectDir, std::string projectFile, PackResult& result);
  ~ProjectCode();
  // Sprite and background names that objects, rooms and code may use (set before Read).
  // backgroundSizes: width and height of each background (0 without an image).
  void SetImageNames(const std::map<std::string, int>& sprites, const std::map<std::string, int>& backgrounds,
                     std::vector<std::pair<int, int>> backgroundSizes);
  // Reads "scripts", "objects", "timeLines" and "rooms" of the manifest.
  void Read(const JsonValue& root);
  // The room order (room indices) and the last placed instance id, for GEN8.
  std::vector<int32_t> RoomOrder() const;
  uint32_t LastInstanceId() const;
  uint32_t LastTileId() const;
  // The size of the first room; false when there is no room.
  bool FirstRoomSize(int32_t& width, int32_t& height) const;
  size_t ObjectCount() const;
  // Room creation code and placed instances' code, compiled with the rest.
  // Returns the code-entry index (or, in text mode, -1 and the text is kept).
  int AddRoomCode(const std::string& entryName, const JsonValue& code, std::string* text);
  // Name lookup for rooms: object index by name (-1 when unknown).
  int ObjectIndex(const std::string& name) const;
  // Resources the compiler may name as constants.
  void AddResourceName(const std::string& name, int index);
  void SetConstants(const std::vector<std::pair<std::string, std::string>>& constants);

  // Compiles everything; false when a compile error was reported.
  bool Compile(bool textMode);
  // SCPT, TMLN, OBJT, ROOM, laid out for the GEN8 format version.
  // sourceLines: text-mode code carries "#line" directives (see PackProject).
  void WriteResources(GameDataWriter& w, bool textMode, int version = 13, bool sourceLines = true);
  // CODE, VARI, FUNC (after ROOM); the debug file's bytes.
  void WriteCode(GameDataWriter& w, bool textMode);
  std::vector<uint8_t> DebugFile() const;

 private:
  void ReadRooms(const JsonValue& root);
  void ReadRoomBackgrounds(RoomDef& room, const JsonValue& list);
  void ReadRoomTiles(RoomDef& room, const JsonValue& list);
  struct Impl;
  Impl* impl_;
};
