// The null audio device (no library).
#pragma once
#include <memory>

#include "platform/audio.h"

// Sources keep their state and advance only in Render.
std::unique_ptr<AudioDevice> AudioDevice_CreateNull(int sampleRate = 44100);
