#pragma once
// The SDL2 backend: clock, threads, message boxes, the linked resources, private temporary
// directories, the settings dialog, the application window with its events, and presentation.
// SDL wants its window and events on the main thread, so the render thread hands each finished
// frame over through a lock-free triple buffer and the main thread shows it while it waits for
// events.
#include "platform/platform.h"

// Starts SDL's video and events; false (with a message on stderr) when there is no display.
bool SdlStart();
void SdlStop();
const Platform* SdlPlatform();
