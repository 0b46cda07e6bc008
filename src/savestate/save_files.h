// Where saved games are written and read, through the file policy: the save
// area, and for reading the game's folder after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes through a temporary file renamed into place, so a failed write never
// leaves half a file under the name. False when the name is refused or the file
// cannot be written.
bool SaveFile_Write(const std::string& name, const std::vector<uint8_t>& bytes);
// The whole file; false when it is in neither folder or cannot be read. `shown`
// is the resolved name for messages.
bool SaveFile_Read(const std::string& name, std::vector<uint8_t>& bytes, std::string& shown);
