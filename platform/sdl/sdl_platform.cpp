// SDL2 backend: everything but the dialog (sdl_dialog.cpp), the bitmap decoding (sdl_image.cpp)
// and the sound device (sdl_sound.cpp).
//
// Index: state / clock and threads / message box / frame hand-over / window and events / the record.
#include "platform/sdl/sdl_platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/sdl/sdl_internal.h"
#include "platform/headless/table_resources.h"
#include "platform/posix/posix_files.h"
#include "platform/sdl/sdl_sound.h"

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr uint32_t FRESH = 4;  // the middle slot holds a frame the main thread has not shown yet

// A finished frame travels from the render thread to the main thread through three slots: the
// render thread fills its back slot and swaps it into the middle; the main thread swaps the
// middle out when it is fresh. Neither side ever waits for the other, and a frame finished while
// the display is busy simply replaces the one before it.
struct FrameExchange {
    std::unique_ptr<uint16_t[]> slots{new uint16_t[3 * WIDTH * HEIGHT]()};
    std::atomic<uint32_t> middle{1};
    uint32_t back = 0;   // render thread
    uint32_t front = 2;  // main thread
};

struct SdlState {
    bool started = false;
    SDL_Window* window = nullptr;      // main thread
    SDL_Renderer* renderer = nullptr;  // main thread
    SDL_Texture* texture = nullptr;    // main thread
    uint32_t closeEvent = 0;           // SDL user event type posted by postClose
    bool fullscreen = false;
    std::atomic<bool> presentFailed{false};  // main thread writes, render thread reads
    FrameExchange frames;
};

SdlState& State() {
    static SdlState state;
    return state;
}

// --- Clock and threads ---

uint32_t TickMs() { return SDL_GetTicks(); }

void SleepMs(uint32_t ms) { SDL_Delay(ms); }

// --- Message box ---

void MessageBox(const char* text, const char* caption) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) != 0)
        std::fprintf(stderr, "%s: %s (no message box: %s)\n", caption, text, SDL_GetError());
}

// --- Frame hand-over ---

bool PresentFrame(const uint16_t* pixels, OutputMode) {
    SdlState& s = State();
    FrameExchange& f = s.frames;
    std::memcpy(&f.slots[f.back * WIDTH * HEIGHT], pixels, WIDTH * HEIGHT * sizeof(uint16_t));
    f.back = f.middle.exchange(f.back | FRESH, std::memory_order_acq_rel) & 3;
    return !s.presentFailed.load(std::memory_order_relaxed);
}

bool CreateTexture() {
    SdlState& s = State();
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, WIDTH, HEIGHT);
    return s.texture != nullptr;
}

// Main thread: shows the newest handed-over frame, if there is one. A failure is reported to the
// render thread through its next present.
void ShowPendingFrame() {
    SdlState& s = State();
    FrameExchange& f = s.frames;
    if (!s.renderer || !(f.middle.load(std::memory_order_relaxed) & FRESH)) return;
    f.front = f.middle.exchange(f.front, std::memory_order_acq_rel) & 3;
    const uint16_t* pixels = &f.slots[f.front * WIDTH * HEIGHT];
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    bool ok = s.texture && SDL_UpdateTexture(s.texture, nullptr, pixels, WIDTH * 2) == 0 &&
              SDL_RenderClear(s.renderer) == 0 && SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr) == 0;
    if (!ok) {
        s.presentFailed.store(true, std::memory_order_relaxed);
        return;
    }
    SDL_RenderPresent(s.renderer);
}

// --- Window and events ---

bool CreateWindow(const char* title, int width, int height) {
    SdlState& s = State();
    // Shown only once its renderer exists: making a renderer may replace the window underneath.
    s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_HIDDEN);
    if (!s.window) return false;
    if (SDL_Surface* icon = SdlLoadIcon101()) {
        SDL_SetWindowIcon(s.window, icon);
        SDL_FreeSurface(icon);
    }
    // Scaled pictures (fullscreen) are filtered; at 1:1 (windowed) filtering changes nothing.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer || !CreateTexture()) return false;
    SDL_RenderSetLogicalSize(s.renderer, WIDTH, HEIGHT);  // letterboxed, aspect kept, when scaled
    SDL_SetRenderDrawColor(s.renderer, 255, 255, 255, 255);
    SDL_RenderClear(s.renderer);
    SDL_ShowWindow(s.window);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
    s.presentFailed.store(false, std::memory_order_relaxed);
    return true;
}

void DestroyWindow() {
    SdlState& s = State();
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window = nullptr;
}

void ShowCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

bool StartFullscreen() {
    SdlState& s = State();
    if (!s.window || SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
    s.fullscreen = true;
    return true;
}

void StopFullscreen() {
    SdlState& s = State();
    if (s.window && s.fullscreen) SDL_SetWindowFullscreen(s.window, 0);
    s.fullscreen = false;
}

// Windows virtual-key codes for the keys the intro may care about; 0 for the rest.
int32_t VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
    switch (key) {
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN: return 13;
    case SDLK_SPACE: return 32;
    case SDLK_TAB: return 9;
    case SDLK_BACKSPACE: return 8;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    default: return 0;
    }
}

bool Translate(const SDL_Event& e, PlatformEvent* out) {
    SdlState& s = State();
    switch (e.type) {
    case SDL_QUIT: *out = {PlatformEventKind::Close, 0}; return true;  // also SIGINT and SIGTERM
    case SDL_WINDOWEVENT:
        if (e.window.event != SDL_WINDOWEVENT_CLOSE) return false;
        *out = {PlatformEventKind::Close, 0};
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Keys pressed with Alt are system keys: not recorded; Alt+F4 closes the window.
        if (e.key.keysym.mod & KMOD_ALT) {
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F4) {
                *out = {PlatformEventKind::Close, 0};
                return true;
            }
            return false;
        }
        int32_t vk = VirtualKey(e.key.keysym.sym);
        if (vk == 0) return false;
        *out = {e.type == SDL_KEYDOWN ? PlatformEventKind::KeyDown : PlatformEventKind::KeyUp, vk};
        return true;
    }
    case SDL_RENDER_DEVICE_RESET:
        if (!CreateTexture()) s.presentFailed.store(true, std::memory_order_relaxed);
        return false;
    default:
        if (s.closeEvent != 0 && e.type == s.closeEvent) {
            *out = {PlatformEventKind::Close, 0};
            return true;
        }
        return false;
    }
}

bool WaitEvent(PlatformEvent* out) {
    ShowPendingFrame();
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 1)) return false;
    return Translate(e, out);
}

void PostClose() {
    SdlState& s = State();
    SDL_Event e = {};
    e.type = s.closeEvent != 0 ? s.closeEvent : static_cast<uint32_t>(SDL_QUIT);
    SDL_PushEvent(&e);
}

void ExitProcess(int code) { SdlExitProcess(code); }

// --- The record ---

Platform MakePlatform() {
    Platform p = {};
    p.tickMs = TickMs;
    p.sleepMs = SleepMs;
    p.messageBox = MessageBox;
    AddTableResources(p);
    PosixAddTempFiles(p);
    p.presentFrame = PresentFrame;
    p.settingsDialog = SdlSettingsDialog;
    p.createWindow = CreateWindow;
    p.destroyWindow = DestroyWindow;
    p.showCursor = ShowCursor;
    p.startFullscreen = StartFullscreen;
    p.stopFullscreen = StopFullscreen;
    p.waitEvent = WaitEvent;
    p.postClose = PostClose;
    p.exitProcess = ExitProcess;
    p.raiseThreadPriority = SdlRaiseThreadPriority;
    return p;
}

}  // namespace

const unsigned char* SdlFindResource(const char* type, const char* name, uint32_t* size) {
    const Platform& p = *SdlPlatform();
    const void* found = p.findResource(type, name);
    *size = found ? p.sizeofResource(found) : 0;
    return found ? static_cast<const unsigned char*>(p.lockResource(p.loadResource(found))) : nullptr;
}

[[noreturn]] void SdlExitProcess(int code) {
    SdlStop();
    std::exit(code);
}

bool SdlStart() {
    SdlState& s = State();
    if (s.started) return true;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "kvdintro: cannot open the display: %s\n", SDL_GetError());
        return false;
    }
    s.closeEvent = SDL_RegisterEvents(1);
    if (s.closeEvent == static_cast<uint32_t>(-1)) s.closeEvent = 0;
    s.started = true;
    return true;
}

void SdlStop() {
    SdlState& s = State();
    DestroyWindow();
    if (s.started) SDL_Quit();
    s.started = false;
}

const Platform* SdlPlatform() {
    static const Platform platform = MakePlatform();
    return &platform;
}
