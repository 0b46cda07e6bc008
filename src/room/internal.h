// Shared between the files of the room folder.
#pragma once
#include <string>

#include "room/room.h"

// Keeps a room code alive for the rest of the run (codes may be shared by
// duplicated rooms and referenced by instances made from a record).
CCode* Room_AdoptCode(CCode* code);
// A new definition at the end of the table, named "__newroom<index>".
CRoom* Room_AddDefinition();
// Copies the definition of src into dst, sharing src's record.
void Room_CopyDefinition(CRoom& dst, const CRoom& src);
void Room_Warn(const std::string& text);
// The view being drawn (the drawing pass sets it).
int32_t& Room_ViewCurrent();
