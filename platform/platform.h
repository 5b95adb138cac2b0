#pragma once
// The operating system as the portable core sees it. A backend (headless, sdl, win32) fills one
// Platform record; the program installs it once at start-up with InstallPlatform, and the core
// reaches the OS only through the small wrappers below. A member left null means the service is
// not available: its wrapper then fails harmlessly (returns false, 0 or null, or does nothing).
//
// Backends may add members at the end of a section when a new edge needs one; keep each one a
// plain function pointer with the thread that may call it noted beside it.
#include <cstddef>
#include <cstdint>

#include "platform/dialog.h"

enum class OutputMode { DirectDrawFullscreen, GdiWindowed };

// What the application window reports to the main thread's event loop.
enum class PlatformEventKind { None, KeyDown, KeyUp, Close };
struct PlatformEvent {
    PlatformEventKind kind;
    int32_t key;   // KeyDown, KeyUp: Windows virtual-key code (27 Escape, 115 F4, 'A'..'Z', ...)
};

struct Platform {
    // --- Clock and threads ---
    uint32_t (*tickMs)();                  // millisecond counter, wraps modulo 2^32; any thread
    void (*sleepMs)(uint32_t ms);          // any thread
    void (*raiseThreadPriority)();         // highest priority the calling thread may take without special rights
    // Starts body(arg) on a new thread and returns its handle, or null. Main thread.
    void* (*startThread)(void (*body)(void*), void* arg);
    // Waits for a thread from startThread to end and gives its handle back. While it waits the
    // main thread keeps answering what other threads send to its windows.
    void (*joinThread)(void* thread);

    // --- Message box: modal, no owner window; returns when the user has dismissed it ---
    void (*messageBox)(const char* text, const char* caption);

    // --- Resources: the four steps of a lookup, so that each can fail on its own ---
    // type is "BITMAP", "ICON", "GROUP_ICON" or "RCDATA"; name is "IDB_KVD" or "#105" for an id.
    const void* (*findResource)(const char* type, const char* name);
    const void* (*loadResource)(const void* found);
    const void* (*lockResource)(const void* loaded);
    uint32_t (*sizeofResource)(const void* found);
    // The module handle shown in bitmap lookup messages (on Windows the program's own module;
    // elsewhere the usual module base 4194304). Main thread.
    intptr_t (*moduleHandle)();

    // --- Private temporary files (one directory per run, owner-only) ---
    // makeTempDir writes the new directory's path into path (capacity cap) and returns true.
    bool (*makeTempDir)(char* path, size_t cap);
    bool (*removeDir)(const char* path);   // the directory only; it must be empty
    // Creates a new file for writing, readable and writable by the owner only. Fails when
    // anything already has that name, a link included (links are never followed). Returns an
    // opaque handle, or null on failure. Main thread, as are the three below.
    void* (*createFileExclusive)(const char* path);
    bool (*writeFile)(void* file, const void* bytes, uint32_t size);  // true when all were written
    void (*closeFile)(void* file);
    bool (*deleteFile)(const char* path);

    // --- Frame presentation: 640x480 RGB565, rows top to bottom; render thread ---
    // Returns false when the frame could not be shown (a lost fullscreen surface).
    bool (*presentFrame)(const uint16_t* pixels, OutputMode mode);

    // The sound device is not here: each player has its own (player/sound_device.h), which
    // the backends provide.

    // --- Shell: the settings dialog, the application window and its events; main thread ---
    // Shows the program's settings dialog; true after "start", false when it cannot be shown.
    // "exit" and a close request end the process inside it with code 0 (exitProcess).
    bool (*settingsDialog)(const DialogDescription* dialog);
    // Creates and shows the window (client width x height, not resizable, white, icon 101).
    bool (*createWindow)(const char* title, int width, int height);
    void (*destroyWindow)();                 // safe in any state
    void (*showCursor)(bool visible);
    bool (*startFullscreen)();               // the window's picture fills the display, aspect kept
    void (*stopFullscreen)();                // safe in any state
    // Waits for the window's next event and fills it in; false when it returned without one.
    // Frames handed to presentFrame reach the screen while the main thread waits here.
    bool (*waitEvent)(PlatformEvent* event);
    void (*postClose)();                     // any thread: a Close event for waitEvent
    void (*exitProcess)(int code);           // ends the process at once
};

void InstallPlatform(const Platform* platform);
const Platform& CurrentPlatform();

// --- Wrappers used by the core ---
uint32_t PlatformTickMs();
void PlatformSleepMs(uint32_t ms);
void PlatformRaiseThreadPriority();
// A thread for body(arg); null when none could be started. PlatformJoinThread takes null too.
void* PlatformStartThread(void (*body)(void*), void* arg);
void PlatformJoinThread(void* thread);
void PlatformMessageBox(const char* text, const char* caption);
const void* PlatformFindResource(const char* type, const char* name);
const void* PlatformLoadResource(const void* found);
const void* PlatformLockResource(const void* loaded);
uint32_t PlatformSizeofResource(const void* found);
intptr_t PlatformModuleHandle();
bool PlatformMakeTempDir(char* path, size_t cap);
bool PlatformRemoveDir(const char* path);
void* PlatformCreateFileExclusive(const char* path);
bool PlatformWriteFile(void* file, const void* bytes, uint32_t size);
void PlatformCloseFile(void* file);
bool PlatformDeleteFile(const char* path);
bool PlatformSettingsDialog(const DialogDescription& dialog);
bool PlatformCreateWindow(const char* title, int width, int height);
void PlatformDestroyWindow();
void PlatformShowCursor(bool visible);
bool PlatformStartFullscreen();
void PlatformStopFullscreen();
// Without a window to wait on, the loop ends at once: a Close event.
bool PlatformWaitEvent(PlatformEvent* event);
void PlatformPostClose();
void PlatformExitProcess(int code);

// The run's way to stop its frame loop from outside the event loop, for a backend that cannot
// go back there (its display went away while it was waiting for events): the spine sets it for
// the length of a run, and a backend calls PlatformRequestStop, from any thread. Nothing
// happens while none is set.
void PlatformSetStopRequest(void (*request)());
void PlatformRequestStop();
