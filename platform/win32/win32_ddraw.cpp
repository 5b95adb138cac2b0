// DirectDraw 7 in exclusive fullscreen mode: a primary surface with one back buffer; each frame
// is copied into the locked back buffer and the chain is flipped. Started and shut down on the
// main thread, presented from the render thread in between.
#include <cstring>

#include "platform/win32/win32.h"
#include "video/surface_copy.h"

#include <ddraw.h>

namespace {

// Written by InitDirectDraw and ShutdownDirectDraw on the main thread and read by
// PresentDirectDraw on the render thread; null surfaces make presenting return 0.
struct DirectDrawState {
    IDirectDraw7* directDraw = nullptr;
    IDirectDrawSurface7* primarySurface = nullptr;
    IDirectDrawSurface7* backSurface = nullptr;  // part of the primary's flipping chain
    int displayWidth = 0;
    int displayHeight = 0;
};

DirectDrawState dd;

}  // namespace

// Returns 1 on success and 0 at the first failure. Objects created before a failure stay in dd for
// ShutdownDirectDraw to release.
int InitDirectDraw(HWND window, int width, int height) {
    dd.directDraw = nullptr;
    // The size is kept for PresentDirectDraw's copy into the back buffer.
    dd.displayWidth = width;
    dd.displayHeight = height;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd.directDraw), IID_IDirectDraw7, nullptr))) {
        dd.directDraw = nullptr;
        return 0;
    }
    if (FAILED(dd.directDraw->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT | DDSCL_FULLSCREEN)))
        return 0;
    // 16 bits per pixel, the size of the uint16_t frame pixels copied in.
    if (FAILED(dd.directDraw->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height), 16, 0, 0)))
        return 0;

    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    description.dwBackBufferCount = 1;
    // A complex flipping primary: the one back buffer is created with it and belongs to its chain.
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (FAILED(dd.directDraw->CreateSurface(&description, &dd.primarySurface, nullptr))) {
        dd.primarySurface = nullptr;
        return 0;
    }

    DDSCAPS2 caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if (FAILED(dd.primarySurface->GetAttachedSurface(&caps, &dd.backSurface))) {
        dd.backSurface = nullptr;
        return 0;
    }
    return 1;
}

int PresentDirectDraw(const uint16_t* frame) {
    // 0 before InitDirectDraw has succeeded and after ShutdownDirectDraw.
    if (!dd.backSurface || !dd.primarySurface) return 0;
    DDSURFACEDESC2 description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    if (FAILED(dd.backSurface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr))) return 0;
    // lPitch is passed because a surface row may be longer than the frame's row.
    CopyFrameToSurface(description.lpSurface, description.lPitch, frame, dd.displayWidth, dd.displayHeight);
    dd.backSurface->Unlock(nullptr);
    dd.primarySurface->Flip(nullptr, DDFLIP_WAIT);
    return 1;
}

void ShutdownDirectDraw() {
    // Releasing the complex primary also releases its attached back buffer, so backSurface is only
    // cleared.
    if (dd.primarySurface) {
        dd.primarySurface->Release();
        dd.primarySurface = nullptr;
        dd.backSurface = nullptr;
    }
    if (dd.directDraw) {
        // The display mode is restored before exclusive mode is given up.
        dd.directDraw->RestoreDisplayMode();
        dd.directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        dd.directDraw->Release();
        dd.directDraw = nullptr;
    }
}
