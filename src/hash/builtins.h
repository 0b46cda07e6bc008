// The digest and Base64 built-ins of game code on texts and files.
#pragma once
#include <span>
#include <string>

#include "value/builtin.h"

// Where a file name game code gives is read from: the existing file, or the
// empty path when it lies in neither the save area nor the game's files.
using HashReadPathFn = std::string (*)(const std::string& name);
void Hash_SetReadPath(HashReadPathFn fn);

// base64_encode, base64_decode, md5_string_unicode, md5_string_utf8, md5_file,
// sha1_string_unicode, sha1_string_utf8, sha1_file.
std::span<const BuiltinDef> Hash_Builtins();
