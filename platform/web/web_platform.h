#pragma once
// The web backend: the intro in a browser page, built with emscripten, with no threads.
//
// The page (page.html, page.js) holds two canvases: the settings dialog's and the intro's
// 640x480 one. web_library.js is what this module imports from the page. The Platform record
// covers the clock, resources, temporary files (emscripten's memory file system), presentation
// (RGB565 to RGBA into the intro canvas), the window (showing the intro canvas), fullscreen
// (the Fullscreen API, the picture scaled with its aspect kept); WebSoundDevice is the sound
// device (an AudioContext at the chosen rate whose AudioWorkletNode plays the ring).
//
// A page cannot block, so the parts of the shell that wait natively are event-driven here: the
// dialog calls back when it is done (WebShowDialog), and the spine runs one step per animation
// frame instead of waiting for events (app/kvdintro_web/).
#include <cstdint>

#include "platform/platform.h"
#include "platform/sound_device.h"

const Platform* WebPlatform();
// The device record for a player. There is one web device: one player at a time plays on it.
SoundDevice WebSoundDevice();

// --- Sound ---
// The device hands the ring's bytes to the worklet ahead of the position it reports, half a ring
// ahead, and only bytes the driver has rendered by then. A virtual device (capture, tests)
// reports a position that moves only through WebSoundAdvanceBytes, which hands exactly the bytes
// played over to the page (which keeps them, in a capture, instead of playing them).
void WebSoundSetVirtual(bool on);
void WebSoundAdvanceBytes(uint32_t bytes);
// True while a ring is playing.
bool WebSoundPlaying();

// --- Capture: the page keeps each frame's digest and some frames, and learns when it has ended ---
void WebKeepFrame(int64_t index, uint32_t digest, const uint16_t* pixels);   // pixels may be null
void WebCaptureDone(bool ok, int64_t frames, int64_t soundFrames);

// --- Keys and mouse, as the page reports them (Windows virtual-key codes) ---
// Close: the page asks the intro to end (fullscreen left by the browser's own Escape).
enum class WebInputKind { KeyDown, KeyUp, MouseDown, MouseMove, MouseUp, Close };
using WebInputHandler = void (*)(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers);
constexpr uint32_t WEB_SHIFT = 1, WEB_ALT = 2;
void WebSetInputHandler(WebInputHandler handler);
// The dialog's handler sees input first and says whether it took it (web_dialog.cpp sets it when
// it first shows, so that this backend needs nothing of the dialog's).
using WebDialogInputHandler = bool (*)(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers);
void WebSetDialogInputHandler(WebDialogInputHandler handler);

// --- The page ---
enum class WebView { Nothing, Dialog, Intro, Ended };
void WebShowView(WebView view);
// Status text for the page, shown under the picture (benchmark and capture results).
void WebReport(const char* text);
