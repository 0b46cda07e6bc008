// Shared between the files of the object folder.
#pragma once
#include <string>

#include "object/object.h"

void Object_ResolveParents(bool warn);
// Unreachable records wait here until nothing runs (and, for objects, until no
// instance is linked to them any more).
void Object_Retire(CGameObject* object);
void Event_Retire(CEvent* event);
void TimeLine_Retire(CTimeLine* timeLine);
void Object_FreeRetired(bool all);
uint32_t Object_SpriteMarker();
bool Object_PrepareEvent(CEvent& e, const std::string& compileName, const std::string& owner);
void TimeLine_RegisterChunkReader();
void TimeLine_ClearAll();
