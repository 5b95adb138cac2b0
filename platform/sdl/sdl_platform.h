#pragma once
// The SDL2 backend: clock, threads, message boxes, the linked resources, private temporary
// directories, the settings dialog, the application window with its events, and presentation.
// SDL wants its window and events on the main thread, so the render thread hands each finished
// frame over through a lock-free triple buffer and the main thread shows it while it waits for
// events.
#include "platform/platform.h"

constexpr const char SDL_NO_DISPLAY_MESSAGE[] = "cannot open a display; use --capture to render without one";

// Starts SDL's video and events; false (with SDL_NO_DISPLAY_MESSAGE on stderr) when there is no
// display, or only one that shows nothing. From here on SIGINT and SIGTERM end the run in any
// state, a message box showing included.
bool SdlStart();
void SdlStop();
const Platform* SdlPlatform();
// The window's whole-number zoom (1 by default); set before the intro starts.
void SdlSetWindowScale(int scale);
// SDL's description of the last failure.
const char* SdlLastError();
// The exit code for a run that would end with `code`: 128 + the signal when one ended it.
int SdlExitCode(int code);
