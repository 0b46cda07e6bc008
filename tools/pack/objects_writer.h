// OBJT and TMLN chunks: objects with their events, time lines with their moments.
// Each event or moment gets one action record naming its code entry and, for the
// text code mode, its source text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/writer.h"

struct EventDef {
  int32_t type = 0;
  int32_t subtype = 0;
  bool hasAction = true;   // false: an event entry with an empty action list
  int32_t codeIndex = -1;  // byte-code and native modes
  std::string text;        // text mode
};

struct ObjectDef {
  bool present = true;  // false: an empty list slot
  std::string name;
  int32_t sprite = -1;
  bool visible = true;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -100;
  int32_t mask = -1;
  bool usesPhysics = false;
  bool sensor = false;
  int32_t shape = 1;
  float density = 0.5f, restitution = 0.1f;
  int32_t collisionGroup = 0;
  float linearDamping = 0.1f, angularDamping = 0.1f;
  float friction = 0.2f;
  bool awake = true;
  bool kinematic = false;
  std::vector<float> points;  // x, y pairs
  std::vector<EventDef> events;
};

struct MomentDef {
  int32_t step = 0;
  int32_t codeIndex = -1;
  std::string text;
};

struct TimeLineDef {
  bool present = true;
  std::string name;
  std::vector<MomentDef> moments;  // written in the order given
};

// version: the GEN8 format version the records are laid out for.
void WriteObjects(GameDataWriter& w, const std::vector<ObjectDef>& objects, int version = 13);
void WriteTimeLines(GameDataWriter& w, const std::vector<TimeLineDef>& timeLines);
