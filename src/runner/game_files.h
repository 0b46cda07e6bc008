// The older names of the file path policy of file/paths.h, for callers that
// have not moved to it; GameFiles_UseGame sets the folders of the running game.
#pragma once
#include <string>

#include "file/paths.h"

inline GameFolders& GameFiles_Folders() { return File_Folders(); }
// The folders of a game: the folder of its file, the save area of its name, and
// the working directory (the game folder unless given).
void GameFiles_UseGame(const std::string& gameFile, const std::string& gameName,
                       const std::string& workingDirectory = {});
// The existing file a name reads (save area, then game folder); empty when none.
inline std::string GameFiles_ReadPath(const std::string& name) { return File_ReadPath(name.c_str()); }
// The place in the save area a name writes to; empty when refused.
inline std::string GameFiles_SavePath(const std::string& name) { return MapSavePath(name.c_str()); }
// Creates the missing folders above path; false when one cannot be made.
inline bool GameFiles_MakeParentFolders(const std::string& path) { return File_CreateParents(path); }
