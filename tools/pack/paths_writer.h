// The "paths" of a manifest and the PATH chunk, the mirror of the runtime's reader.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack/json.h"
#include "pack/writer.h"

struct PathPointDef {
  float x = 0, y = 0, speed = 100;
};

struct PathDef {
  std::string name;
  bool smooth = false;
  bool closed = true;
  int32_t precision = 4;
  std::vector<PathPointDef> points;
};

// Reads root["paths"]: { "name": { "points": [[x, y], [x, y, speed], ...], "smooth",
// "closed", "precision" } }. Errors go to error(at, message).
std::vector<PathDef> ReadPaths(const JsonValue& root,
                               const std::function<void(const JsonValue&, const std::string&)>& error);
void WritePaths(GameDataWriter& w, const std::vector<PathDef>& paths);
