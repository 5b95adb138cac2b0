#pragma once
// The Win32 backend's shared pieces: the handles of the run (written on the main thread during
// start-up), the DirectDraw fullscreen path and the Platform record that the program installs.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

extern HINSTANCE instanceHandle;          // Win32Start, first thing in WinMain
extern HWND mainWindow;                   // createWindow; read by the render thread
// createWindow (GetDC); cleared by destroyWindow once the render thread has ended. The GDI
// present draws nothing while it is null.
extern std::atomic<HDC> windowDc;

// DirectDraw 7, exclusive fullscreen. InitDirectDraw and ShutdownDirectDraw run on the main
// thread, PresentDirectDraw on the render thread between them.
int InitDirectDraw(HWND window, int width, int height);
int PresentDirectDraw(const uint16_t* frame);
void ShutdownDirectDraw();

// The dialog, the window with its events, fullscreen and the threads (win32_window.cpp).
void Win32AddShell(Platform& platform);
