/*
 * Points the shared file folders at one game: the folder holding its file, the save area for its
 * name (none when the name is empty), and the given working directory.
 */
#include "runner/game_files.h"

#include "runner/runner.h"

void GameFiles_UseGame(const std::string& gameFile, const std::string& gameName,
                       const std::string& workingDirectory) {
  GameFolders& f = File_Folders();
  f.gameFolder = GetGameDirectory(gameFile);
  f.saveArea = gameName.empty() ? std::string() : GetSaveDirectory(gameName);
  f.workingDirectory = workingDirectory;
}
