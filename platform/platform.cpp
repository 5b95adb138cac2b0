// Holds the installed backend and the wrappers through which the core calls it.
#include "platform/platform.h"

namespace {
const Platform emptyPlatform = {};
const Platform* installed = &emptyPlatform;
}  // namespace

void InstallPlatform(const Platform* platform) { installed = platform ? platform : &emptyPlatform; }

const Platform& CurrentPlatform() { return *installed; }

uint32_t PlatformTickMs() { return installed->tickMs ? installed->tickMs() : 0; }

void PlatformSleepMs(uint32_t ms) {
    if (installed->sleepMs) installed->sleepMs(ms);
}

void PlatformRaiseThreadPriority() {
    if (installed->raiseThreadPriority) installed->raiseThreadPriority();
}

void PlatformMessageBox(const char* text, const char* caption) {
    if (installed->messageBox) installed->messageBox(text, caption);
}
