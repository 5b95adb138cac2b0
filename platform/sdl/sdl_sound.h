#pragma once
// The SDL2 sound device: an audio callback plays the ring handed over by playLooping in a loop
// and counts the bytes it has handed to SDL as the play position.
#include "platform/platform.h"
#include "platform/sound_device.h"

// The device record for a player. There is one SDL device: one player at a time plays on it.
SoundDevice SdlSoundDevice();
// Raises the calling thread to the highest priority SDL can give it without special rights.
void SdlRaiseThreadPriority();
