// Files game code names: the path policy (file/paths.h), text and binary files,
// searching, file names, the registry, the program's words, starting programs
// (file/files.h) and INI files (file/ini.h), with their built-ins.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "file/ini.h"
#include "file/paths.h"
#include "value/builtin.h"

// "File..": file_*, directory_*, filename_*, execute_*, parameter_*, registry_*,
// environment_get_variable; then ini_*.
std::span<const BuiltinDef> File_Builtins();
std::span<const BuiltinDef> Ini_Builtins();
// temp_directory, working_directory and program_directory.
void File_BindVariables();

// The words of the command line (the program's path first) and the program's folder.
void File_SetCommandWords(std::vector<std::string> words);
void File_SetProgramDirectory(std::string folder);

// An INI file read directly by its path (the options beside the game data);
// false when it cannot be read.
bool File_LoadIni(const std::string& path, IniFile& ini);

// The end of the run: files left open are closed (what they wrote lands), the
// INI is dropped unwritten, the temporary folder is removed and the tables cleared.
void File_Shutdown();
