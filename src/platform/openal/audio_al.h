// The OpenAL Soft audio device: the only code that sees OpenAL.
#pragma once
#include <memory>
#include <string>

#include "platform/audio.h"

// The default output device, or the loopback device that renders 16-bit stereo
// at sampleRate only when Render is called. Null, with the reason in error, when
// the library cannot give one.
std::unique_ptr<AudioDevice> AudioDevice_CreateOpenAL(AudioOutput output, int sampleRate, std::string& error);
