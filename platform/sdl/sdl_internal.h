#pragma once
// Wiring between the SDL backend's files.
#include <SDL.h>

#include "platform/platform.h"

// The bytes of a linked resource, or null.
const unsigned char* SdlFindResource(const char* type, const char* name, uint32_t* size);
// A packed 8-bit (or 24/32-bit) device-independent bitmap as a 32-bit surface; null if unusable.
SDL_Surface* SdlDecodeDib(const unsigned char* data, uint32_t size);
// Icon group 101's first icon as a surface with its transparency mask; null if missing.
SDL_Surface* SdlLoadIcon101();
// The settings dialog (sdl_dialog.cpp).
bool SdlSettingsDialog(const DialogDescription* dialog);
// Ends the process at once: SDL is shut down first so the display is left as it was.
[[noreturn]] void SdlExitProcess(int code);
