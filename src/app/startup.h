// The runtime's process entry: every step from the command line to shutdown.
#pragma once

int Mavrin_Main(int argc, const char* const* argv);
