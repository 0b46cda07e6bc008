// SDL keys, text and buttons as the input layer expects them from the window.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/keys.h"

// Appends the messages one SDL window event stands for. Characters 8, 9, 13, 27
// and Control+letter (1..26), which SDL never sends as text, are made from the
// key-down (auto-repeats included). numLock chooses the keypad's digit or
// navigation codes.
void SdlKeys_Translate(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out);

// The virtual key of an SDL key and scan code: by key code first, by the key's
// US-layout position when the key code is not in the table; 0 when unknown.
int32_t Keys_VirtualKey(int32_t sdlKey, int32_t scancode, bool numLock);
// The SDL key and scan code of a virtual key (the table read backwards); false
// when the table has no row for it.
bool Keys_SdlKey(int32_t virtualKey, int32_t& sdlKey, int32_t& scancode);

bool SdlKeys_NumLockOn();
void SdlKeys_SetNumLock(bool on);
bool SdlKeys_AsyncKeyState(int32_t virtualKey);
