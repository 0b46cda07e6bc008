// The version of the runtime and its tools: the project version CMake is given.
#pragma once

// "MAJOR.MINOR.PATCH".
const char* Mavrin_Version();
