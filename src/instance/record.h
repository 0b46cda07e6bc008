// The instance record. A plain record on purpose: the object folder's event
// dispatch reads its flags and time-line fields directly, while every list
// operation on it lives in the instance folder (instance.h).
#pragma once
#include <cstdint>

#include "value/value.h"

class CGameObject;
class CCode;
class CVariableList;
class CInstance;
class CInstanceLists;

// One membership of an instance in an object's instance list.
struct ObjectInstanceLink {
  CInstance* instance = nullptr;
  ObjectInstanceLink* prev = nullptr;
  ObjectInstanceLink* next = nullptr;
  CGameObject* list = nullptr;  // the object whose list holds the link; null: not linked
};

struct ObjectInstanceList {
  ObjectInstanceLink* first = nullptr;
  ObjectInstanceLink* last = nullptr;
  int32_t count = 0;
};

constexpr int kAlarmCount = 12;

class CInstance {
 public:
  // Native games: fixed Value slots instead of a variable list.
  Value* slots = nullptr;
  int32_t slotCount = 0;

  uint8_t bboxDirty = 1;
  uint8_t visible = 1;
  uint8_t solid = 0;
  uint8_t persistent = 0;
  uint8_t destroyed = 0;
  uint8_t deactivated = 0;
  uint8_t destroyPerformed = 0;
  uint8_t carried = 0;
  int32_t created = 0;
  int64_t creationStamp = 0;

  int32_t id = 0;
  int32_t objectIndex = 0;
  CGameObject* object = nullptr;
  void* physicsBody = nullptr;

  int32_t spriteIndex = -1;
  float imageIndex = 0;
  float imageSpeed = 1;
  float xscale = 1, yscale = 1;
  float angle = 0;
  float alpha = 1;
  int32_t blend = 0xFFFFFF;
  int32_t maskIndex = -1;
  uint8_t precise = 0;

  float x = 0, y = 0;
  float xstart = 0, ystart = 0;
  float xprevious = 0, yprevious = 0;
  float direction = 0;
  float speed = 0;
  float friction = 0;
  float gravityDirection = 270;
  float gravity = 0;
  float hspeed = 0, vspeed = 0;

  int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
  int32_t alarms[kAlarmCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  CVariableList* variables = nullptr;

  int32_t pathIndex = -1;
  float pathPosition = 0, pathPositionPrevious = 0;
  float pathSpeed = 0, pathScale = 1, pathOrientation = 0;
  int32_t pathEndAction = 0;
  float pathXStart = 0, pathYStart = 0;

  int32_t timelineIndex = -1;
  float timelinePosition = 0;
  float timelineSpeed = 1;
  uint8_t timelineRunning = 0;
  uint8_t timelineLoop = 0;

  uint8_t outside = 0;
  CCode* creationCode = nullptr;  // not owned (the room's)
  CGameObject* oldObject = nullptr;

  // Neighbours in the room list that holds it.
  CInstance* next = nullptr;
  CInstance* prev = nullptr;
  float depth = 0;
  float sortDepth = 0;

  // ---- Bookkeeping of the lists (instance folder) ----
  CInstanceLists* lists = nullptr;  // the room lists that hold it
  uint8_t roomList = 0;  // 0 none, 1 active list, 2 deactivated list
  uint8_t freed = 0;     // unlinked from everything; memory waits until no code runs
  uint8_t inDeferredObjectChange = 0;
  uint8_t inDeferredDepthChange = 0;
  uint8_t inDeferredActivation = 0;
  uint8_t inIdTable = 0;
  int64_t joinSequence = 0;  // orders the object lists when they are rebuilt
  ObjectInstanceLink ownLink;
  ObjectInstanceLink* allLinks = nullptr;  // one per object of the parent chain
  int32_t allLinkCount = 0;
  int32_t allLinkCapacity = 0;
  static constexpr int kInlineLinks = 4;
  ObjectInstanceLink inlineLinks[kInlineLinks];

  // Skipped by every pass.
  bool Live() const { return !destroyed && !deactivated; }
};
