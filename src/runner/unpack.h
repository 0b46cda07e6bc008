// Files delivered flat with '@' standing for a folder separator ("a@b@c.txt") are
// moved into their folders ("a/b/c.txt") at start.
#pragma once
#include <string>

// Applies to the regular, visible, writable files directly inside dir. A name
// whose pieces would leave dir ("..", ".", empty) is left alone.
void UnpackAtFileNames(const std::string& dir);
