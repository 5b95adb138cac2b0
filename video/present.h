#pragma once
// Hands a finished 640x480 frame to the installed platform. When the fullscreen path fails to
// show it, running is cleared and the intro ends after this frame.
#include <cstdint>

void PresentFrame(const uint16_t* frame);
