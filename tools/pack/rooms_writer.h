// The ROOM chunk: rooms with their backgrounds, views, placed instances, tiles,
// creation codes and physics fields, the mirror of the runtime's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/writer.h"

struct RoomBackgroundDef {
  bool visible = false, foreground = false;
  int32_t index = -1;
  int32_t x = 0, y = 0;
  bool htiled = true, vtiled = true;
  int32_t hspeed = 0, vspeed = 0;
  bool stretch = false;
};

struct RoomViewDef {
  bool visible = false;
  int32_t xview = 0, yview = 0, wview = 640, hview = 480;
  int32_t xport = 0, yport = 0, wport = 640, hport = 480;
  int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
  int32_t object = -1;
};

struct RoomInstanceDef {
  int32_t x = 0, y = 0;
  int32_t object = 0;
  int32_t id = 100001;
  int32_t codeIndex = -1;  // byte-code and native modes
  std::string codeText;    // text mode
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFFu;
  float rotation = 0;
};

struct RoomTileDef {
  int32_t x = 0, y = 0, background = 0;
  int32_t left = 0, top = 0, width = 16, height = 16;
  int32_t depth = 0;
  int32_t id = 10000001;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFFu;
};

struct RoomDef {
  bool present = true;  // false: an empty list slot
  std::string name;
  std::string caption;
  int32_t width = 640, height = 480, speed = 30;
  bool persistent = false;
  int32_t colour = 0xC0C0C0;
  bool showColour = true;
  int32_t codeIndex = -1;
  std::string codeText;
  bool viewsEnabled = false, clearDisplay = false;
  std::vector<RoomBackgroundDef> backgrounds = std::vector<RoomBackgroundDef>(8);
  std::vector<RoomViewDef> views = std::vector<RoomViewDef>(8);
  std::vector<RoomInstanceDef> instances;
  std::vector<RoomTileDef> tiles;
  bool physicsWorld = false;
  float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

// version: the GEN8 format version; textCode: creation codes as text references.
void WriteRooms(GameDataWriter& w, const std::vector<RoomDef>& rooms, int version = 13, bool textCode = false);
