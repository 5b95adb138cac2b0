/*
 * Forwards a frame to the current platform's presenter, if one is installed.
 */
#include "video/present.h"

bool PresentFrame(const uint16_t* frame, OutputMode mode) {
    const Platform& p = CurrentPlatform();
    if (!p.presentFrame) return true;
    return p.presentFrame(frame, mode);
}
