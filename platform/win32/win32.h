#pragma once
// The Win32 backend's shared pieces: the handles of the run (written on the main thread during
// start-up), the DirectDraw fullscreen path and the Platform record that the program installs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "player/sound_device.h"

extern HINSTANCE instanceHandle;          // WinMain, first thing
extern HWND mainWindow;                   // CreateMainWindow; read by the render thread
// CreateMainWindow (GetDC); cleared on WM_DESTROY once the render thread has ended. The GDI
// present draws nothing while it is null.
extern std::atomic<HDC> windowDc;

// DirectDraw 7, exclusive fullscreen. InitDirectDraw and ShutdownDirectDraw run on the main
// thread, PresentDirectDraw on the render thread between them.
int InitDirectDraw(HWND window, int width, int height);
int PresentDirectDraw(const uint16_t* frame);
void ShutdownDirectDraw();

// The waveOut sound device, for the intro's player.
SoundDevice Win32SoundDevice();

const Platform* Win32Platform();
