// Where the files game code names lie: read from the save area first, then the
// game's folder; written only into the save area. A name uses '/' or '\', is
// normalised lexically and must stay inside those folders by whole components;
// an absolute name inside the game's folder stands for the same relative name.
#pragma once
#include <string>

struct GameFolders {
  std::string saveArea;    // empty: none, so nothing can be written
  std::string gameFolder;  // empty: none
};
// Set once the game's header is read (tests set their own).
GameFolders& GameFiles_Folders();
// The folders of a game: the folder of its file and the save area of its name.
void GameFiles_UseGame(const std::string& gameFile, const std::string& gameName);

// The existing file a name reads; empty when it is in neither folder or refused.
std::string GameFiles_ReadPath(const std::string& name);
// The place in the save area a name writes to; empty when refused.
std::string GameFiles_SavePath(const std::string& name);
// Creates the missing folders above path; false when one cannot be made.
bool GameFiles_MakeParentFolders(const std::string& path);
