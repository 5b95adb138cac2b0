// Holds the installed backend and the wrappers through which the core calls it.
#include "platform/platform.h"

#include <atomic>
#include <cstdlib>

namespace {
// Every member is null, so every wrapper takes its fallback before a backend is installed.
const Platform emptyPlatform = {};
const Platform* installed = &emptyPlatform;
}  // namespace

// Only the pointer is kept, so the record must outlive its installation; null puts the empty
// record back.
void InstallPlatform(const Platform* platform) { installed = platform ? platform : &emptyPlatform; }

const Platform& CurrentPlatform() { return *installed; }

uint32_t PlatformTickMs() { return installed->tickMs ? installed->tickMs() : 0; }

void PlatformSleepMs(uint32_t ms) {
    if (installed->sleepMs) installed->sleepMs(ms);
}

void PlatformRaiseThreadPriority() {
    if (installed->raiseThreadPriority) installed->raiseThreadPriority();
}

void* PlatformStartThread(void (*body)(void*), void* arg) {
    // Both startThread and joinThread must be present, so any thread started here can also be
    // joined; a null body gives null.
    return installed->startThread && installed->joinThread && body ? installed->startThread(body, arg) : nullptr;
}

void PlatformJoinThread(void* thread) {
    if (installed->joinThread && thread) installed->joinThread(thread);
}

void PlatformMessageBox(const char* text, const char* caption) {
    if (installed->messageBox) installed->messageBox(text, caption);
}

const void* PlatformFindResource(const char* type, const char* name) {
    // A null type or name gives null without reaching the backend.
    return installed->findResource && type && name ? installed->findResource(type, name) : nullptr;
}

const void* PlatformLoadResource(const void* found) {
    return installed->loadResource ? installed->loadResource(found) : nullptr;
}

const void* PlatformLockResource(const void* loaded) {
    return installed->lockResource ? installed->lockResource(loaded) : nullptr;
}

uint32_t PlatformSizeofResource(const void* found) {
    return installed->sizeofResource ? installed->sizeofResource(found) : 0;
}

// Without a backend that knows better, the base Windows gives a program's module.
intptr_t PlatformModuleHandle() { return installed->moduleHandle ? installed->moduleHandle() : 4194304; }

bool PlatformMakeTempDir(char* path, size_t cap) {
    // The path is emptied before the call, so after a failure the caller holds an empty string;
    // cap 0 is refused because not even the terminator fits.
    if (!path || cap == 0) return false;
    path[0] = '\0';
    return installed->makeTempDir && installed->makeTempDir(path, cap);
}

bool PlatformRemoveDir(const char* path) { return installed->removeDir && path && installed->removeDir(path); }

void* PlatformCreateFileExclusive(const char* path) {
    return installed->createFileExclusive && path ? installed->createFileExclusive(path) : nullptr;
}

bool PlatformWriteFile(void* file, const void* bytes, uint32_t size) {
    // Null bytes is accepted only with size 0; such a write still reaches the backend.
    if (!installed->writeFile || !file || (!bytes && size != 0)) return false;
    return installed->writeFile(file, bytes, size);
}

void PlatformCloseFile(void* file) {
    if (installed->closeFile && file) installed->closeFile(file);
}

bool PlatformDeleteFile(const char* path) { return installed->deleteFile && path && installed->deleteFile(path); }
bool PlatformSettingsDialog(const DialogDescription& dialog) {
    return installed->settingsDialog ? installed->settingsDialog(&dialog) : false;
}

bool PlatformCreateWindow(const char* title, int width, int height) {
    return installed->createWindow ? installed->createWindow(title, width, height) : false;
}

void PlatformDestroyWindow() {
    if (installed->destroyWindow) installed->destroyWindow();
}

void PlatformShowCursor(bool visible) {
    if (installed->showCursor) installed->showCursor(visible);
}

bool PlatformStartFullscreen() { return installed->startFullscreen ? installed->startFullscreen() : false; }

void PlatformStopFullscreen() {
    if (installed->stopFullscreen) installed->stopFullscreen();
}

// event is written without a check, so it must not be null.
bool PlatformWaitEvent(PlatformEvent* event) {
    if (installed->waitEvent) return installed->waitEvent(event);
    *event = {PlatformEventKind::Close, 0};
    return true;
}

void PlatformPostClose() {
    if (installed->postClose) installed->postClose();
}

void PlatformExitProcess(int code) {
    if (installed->exitProcess) installed->exitProcess(code);
    // Reached when exitProcess is missing or returns: std::_Exit ends the process without running
    // atexit work or flushing streams.
    std::_Exit(code);
}

namespace {
// Atomic because the run sets it while any thread may read it.
std::atomic<void (*)()> stopRequest{nullptr};
}

void PlatformSetStopRequest(void (*request)()) { stopRequest.store(request); }

void PlatformRequestStop() {
    // The pointer is loaded once into a local, so a concurrent reset to null cannot strike between
    // the test and the call.
    if (void (*request)() = stopRequest.load()) request();
}
