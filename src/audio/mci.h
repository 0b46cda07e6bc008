// The media command interpreter: the command strings that the legacy sound
// layer and the CD functions send, carried out over the audio device. Media
// files are MP3 (decoded with mpg123); the CD device exists but never holds a
// disc. Any other command is refused with an error.
#pragma once
#include <string>

constexpr int kMciOk = 0;
constexpr int kMciUnknownCommand = 1;
constexpr int kMciBadDevice = 2;
constexpr int kMciBadArgument = 3;
constexpr int kMciCannotOpen = 4;
constexpr int kMciNoMedia = 5;
constexpr int kMciNoDevice = 6;

// Runs one command; the reply text (empty when the command has none or failed).
int Mci_SendString(const std::string& command, std::string& reply);
const char* Mci_ErrorText(int code);
// Closes every open media file (shutdown, device change).
void Mci_CloseAll();
