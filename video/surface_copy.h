#pragma once
// Copying a finished frame into a locked display surface whose rows may be longer than the
// frame's (the fullscreen presentation's back buffer). Kept apart from the OS code so that it
// can be tested without a display.
#include <cstddef>
#include <cstdint>

// Copies height rows of width RGB565 pixels from frame (rows packed) to surface (rows
// pitchBytes apart): one block when pitchBytes equals the row length, row by row otherwise;
// the bytes past each row's end in the surface are left as they were.
void CopyFrameToSurface(void* surface, long pitchBytes, const uint16_t* frame, int width, int height);
