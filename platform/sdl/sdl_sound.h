#pragma once
// The SDL2 sound device: an audio callback plays the ring handed over by soundPlayLooping in a
// loop and counts the bytes it has handed to SDL as the play position.
#include "platform/platform.h"

// Fills the sound members of a Platform record (soundOpen ... soundClose).
void SdlAddSound(Platform& p);
// Raises the calling thread to the highest priority SDL can give it without special rights.
void SdlRaiseThreadPriority();
