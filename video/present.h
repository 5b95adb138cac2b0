#pragma once
// Hands a finished 640x480 frame to the installed platform.
#include <cstdint>

#include "platform/platform.h"

// False when the platform could not show the frame (a lost fullscreen surface); what follows is
// the caller's choice. Without a presenting platform there is nothing to fail: true.
bool PresentFrame(const uint16_t* frame, OutputMode mode);
