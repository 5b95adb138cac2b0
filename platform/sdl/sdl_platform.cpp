// SDL2 backend: everything but the dialog (sdl_dialog.cpp), the bitmap decoding (sdl_image.cpp)
// and the sound device (sdl_sound.cpp).
//
// Index: state / signals / clock and threads / message box / frame hand-over / window and
// events / the record.
#include "platform/sdl/sdl_platform.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/sdl/sdl_internal.h"
#include "platform/common/table_resources.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/stop_signals.h"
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
    int scale = 1;                     // whole-number zoom of the window
    std::atomic<bool> presentFailed{false};  // main thread writes, render thread reads
    FrameExchange frames;
};

SdlState& State() {
    static SdlState state;
    return state;
}

// --- Signals ---
//
// main has installed the stop signals' handler (platform/posix/stop_signals.h) before SDL
// started, so SDL leaves SIGINT and SIGTERM alone; the dialog and the event loop look at
// StopSignal() as they wait. SDL's message box, though, is another process (zenity, or SDL's own
// X11 box in a child) that SDL forks and waits for, letting signals pass meanwhile. So the
// handler also ends that process, and every child forked while a box is being shown is told to
// die with us: not even SIGKILL leaves a box on the screen.

// Shared with the children, since only a box's process knows its pid, and it must also learn of
// a signal that came while it was being forked.
struct SharedSignalState {
    std::atomic<int> caught{0};   // the first stop signal, 0 before
    std::atomic<pid_t> box{0};    // the process of the box being shown
};

struct SignalState {
    SharedSignalState* shared = nullptr;
    volatile sig_atomic_t boxShowing = 0;
};

SignalState signals;

int CaughtSignal() { return StopSignal(); }

void OnSignal(int number) {
    SharedSignalState* shared = signals.shared;
    if (!shared) return;
    int none = 0;
    shared->caught.compare_exchange_strong(none, number);
    if (signals.boxShowing) {
        pid_t box = shared->box.load();
        if (box > 0) kill(box, SIGKILL);
    }
}

// Runs in every child forked while a box is being shown: the box's own process. It dies with
// us, and at once if a signal came while it was being made.
void AfterForkInChild() {
    if (!signals.boxShowing) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signals.shared->box.store(getpid());
    if (signals.shared->caught.load() != 0) _exit(1);
}

void InstallSignalHandlers() {
    void* memory = mmap(nullptr, sizeof(SharedSignalState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        signals.shared = new (memory) SharedSignalState;
        signals.shared->caught.store(StopSignal());
        pthread_atfork(nullptr, nullptr, AfterForkInChild);
    }
    InstallStopSignals(OnSignal, true);
}

// --- Clock and threads ---

uint32_t TickMs() { return SDL_GetTicks(); }

void SleepMs(uint32_t ms) { SDL_Delay(ms); }

// A thread of SDL's, so that SDL knows every thread that calls into it.
struct Thread {
    SDL_Thread* thread;
    void (*body)(void*);
    void* arg;
};

// Threads started here and not ended yet (the render thread), for a display that goes away.
std::atomic<int> liveThreads{0};
thread_local bool startedHere = false;

int ThreadEntry(void* thread) {
    Thread* t = static_cast<Thread*>(thread);
    startedHere = true;
    t->body(t->arg);
    liveThreads.fetch_sub(1);
    return 0;
}

void* StartThread(void (*body)(void*), void* arg) {
    Thread* t = new (std::nothrow) Thread{nullptr, body, arg};
    if (!t) return nullptr;
    liveThreads.fetch_add(1);
    t->thread = SDL_CreateThread(ThreadEntry, "kvdintro", t);
    if (!t->thread) {
        liveThreads.fetch_sub(1);
        delete t;
        return nullptr;
    }
    return t;
}

void JoinThread(void* thread) {
    Thread* t = static_cast<Thread*>(thread);
    SDL_WaitThread(t->thread, nullptr);
    delete t;
}

// --- A display that goes away ---
//
// When the X connection breaks (the server ends, xkill or xdotool windowkill, an ssh -X
// connection drops) Xlib calls its I/O error handler and then exit(): the static frame buffers
// would be freed under a render thread still copying into them. So the handler ends the run in
// order itself: the spine is asked to stop, the render thread finishes its frame, its sound and
// its loop, and only then does exit() run, whose work removes the temporary files.
std::atomic<bool> displayLost{false};

int OnDisplayLost(Display*) {
    if (displayLost.exchange(true) || startedHere) {
        // A second caller, or the render thread posting its close through the same broken
        // server: it has nothing left to do, and must not hold up the thread ending the run.
        if (startedHere) liveThreads.fetch_sub(1);
        for (;;) pause();
    }
    State().presentFailed.store(true, std::memory_order_relaxed);
    PlatformRequestStop();
    for (int waited = 0; liveThreads.load() > 0 && waited < 10000; waited += 5) SDL_Delay(5);
    std::fprintf(stderr, "kvdintro: the display went away; the intro ends\n");
    if (liveThreads.load() > 0) std::_Exit(1);   // a thread that would not stop: nothing is safe to free
    std::exit(1);
}

}  // namespace

// In a LeakSanitizer build: a run ended by a lost display cannot close SDL (that would talk to
// the X connection that is gone), so what libdbus allocated for SDL is never given back. That is
// the system library's state at an abrupt end, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

// Set before SDL connects, so that a server gone during its start is caught too: Xlib is loaded
// here (SDL loads the same library) and stays loaded, as the handler lives in it.
void CatchDisplayLoss() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11) return;
    auto setHandler = reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (setHandler) setHandler(OnDisplayLost);
}

// The GL library reads the server's replies while it makes a context without checking for a
// broken connection: a server that ends then crashes it before Xlib's handler hears of it. A
// fault while a renderer is made, with the window's connection broken, is the display going
// away and ends the run as the handler does; any other fault crashes as it would have.
struct GlStartGuard {
    Display* display = nullptr;
    void* (*connectionOf)(Display*) = nullptr;   // the Xlib display's XCB connection
    int (*broken)(void*) = nullptr;              // non-zero once that connection has failed
    struct sigaction previous = {};
};
GlStartGuard glStart;

void OnFaultDuringGlStart(int) {
    if (glStart.broken(glStart.connectionOf(glStart.display)) != 0) OnDisplayLost(glStart.display);
    sigaction(SIGSEGV, &glStart.previous, nullptr);   // the fault comes again, unguarded
}

// Makes the window's renderer under the guard (where the libraries that answer it are found;
// the GL library loads them anyway).
SDL_Renderer* CreateRendererGuarded(SDL_Window* window, uint32_t flags) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool x11 = SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
    void* xlibXcb = x11 ? dlopen("libX11-xcb.so.1", RTLD_LAZY) : nullptr;
    void* xcb = x11 ? dlopen("libxcb.so.1", RTLD_LAZY) : nullptr;
    glStart.display = x11 ? info.info.x11.display : nullptr;
    glStart.connectionOf = xlibXcb ? reinterpret_cast<void* (*)(Display*)>(dlsym(xlibXcb, "XGetXCBConnection")) : nullptr;
    glStart.broken = xcb ? reinterpret_cast<int (*)(void*)>(dlsym(xcb, "xcb_connection_has_error")) : nullptr;
    const bool guarded = glStart.display && glStart.connectionOf && glStart.broken;
    if (guarded) {
        struct sigaction onFault = {};
        onFault.sa_handler = OnFaultDuringGlStart;
        sigemptyset(&onFault.sa_mask);
        sigaction(SIGSEGV, &onFault, &glStart.previous);
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (guarded) sigaction(SIGSEGV, &glStart.previous, nullptr);
    if (xlibXcb) dlclose(xlibXcb);
    if (xcb) dlclose(xcb);
    return renderer;
}

// --- Message box ---

// Once a signal has come, no box waits for the user any more: the process ends, cleaning up
// as at any other end.
void MessageBox(const char* text, const char* caption) {
    if (CaughtSignal()) SdlExitProcess(0);
    if (signals.shared) signals.shared->box.store(0);
    signals.boxShowing = 1;
    int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
    signals.boxShowing = 0;
    if (CaughtSignal()) {
        pid_t box = signals.shared->box.load();
        if (box > 0) waitpid(box, nullptr, 0);  // killed by the handler; not left a zombie
        SdlExitProcess(0);
    }
    if (shown != 0) std::fprintf(stderr, "%s: %s (no message box: %s)\n", caption, text, SDL_GetError());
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
    // A window zoomed by a whole number shows each pixel as a sharp square.
    if (s.texture && s.scale > 1) SDL_SetTextureScaleMode(s.texture, SDL_ScaleModeNearest);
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
    s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width * s.scale, height * s.scale,
                                SDL_WINDOW_HIDDEN);
    if (!s.window) return false;
    if (SDL_Surface* icon = SdlLoadIcon101()) {
        SDL_SetWindowIcon(s.window, icon);
        SDL_FreeSurface(icon);
    }
    // Scaled pictures (fullscreen) are filtered; at 1:1 (windowed) filtering changes nothing.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    s.renderer = CreateRendererGuarded(s.window, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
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

void StopFullscreen() {
    SdlState& s = State();
    if (s.window && s.fullscreen) SDL_SetWindowFullscreen(s.window, 0);
    s.fullscreen = false;
}

// SDL asks the window manager for fullscreen and takes the display's size as the window's at
// once. On an X server without a window manager nobody carries that out: the window stays as
// it was and shows a corner of the scaled picture. So the X window's real size is checked, and
// set to the display's when they differ. Xlib is SDL's own, already loaded.
bool FillDisplayOnX11(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    auto getAttributes = reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(x11, "XGetWindowAttributes"));
    auto moveResize = reinterpret_cast<decltype(&XMoveResizeWindow)>(dlsym(x11, "XMoveResizeWindow"));
    auto raise = reinterpret_cast<decltype(&XRaiseWindow)>(dlsym(x11, "XRaiseWindow"));
    auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
    bool ok = true;
    if (getAttributes && moveResize && raise && sync) {
        Display* display = info.info.x11.display;
        Window xwindow = info.info.x11.window;
        XWindowAttributes a;
        sync(display, False);
        if (getAttributes(display, xwindow, &a) && (a.width != bounds.w || a.height != bounds.h)) {
            moveResize(display, xwindow, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                       static_cast<unsigned>(bounds.h));
            raise(display, xwindow);
            sync(display, False);
            ok = getAttributes(display, xwindow, &a) && a.width == bounds.w && a.height == bounds.h;
        }
    }
    dlclose(x11);
    return ok;
}

// Fullscreen that cannot be had leaves the intro in its window, said on stderr.
bool StartFullscreen() {
    SdlState& s = State();
    if (!s.window) return false;
    if (SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "kvdintro: fullscreen is not available (%s); the intro runs in a window\n", SDL_GetError());
        SDL_ShowCursor(SDL_ENABLE);
        return true;
    }
    s.fullscreen = true;
    if (!FillDisplayOnX11(s.window)) {
        std::fprintf(stderr, "kvdintro: the window cannot be made to fill the display; the intro runs in a window\n");
        StopFullscreen();
        SDL_ShowCursor(SDL_ENABLE);
    }
    return true;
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
    if (CaughtSignal()) {
        *out = {PlatformEventKind::Close, 0};
        return true;
    }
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
    p.startThread = StartThread;
    p.joinThread = JoinThread;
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
    if (const int number = CaughtSignal()) ExitByStopSignal(number);
    std::exit(code);
}

int SdlExitCode(int code) { return StopSignalExitCode(code); }

const char* SdlLastError() { return SDL_GetError(); }

void SdlSetWindowScale(int scale) { State().scale = scale > 1 ? scale : 1; }

bool SdlStart() {
    SdlState& s = State();
    if (s.started) return true;
    // Without a display SDL falls back to drivers that draw into memory; a run there would go
    // on unseen until killed.
    // Wayland cannot be reached without a runtime folder; SDL would try anyway and let its library
    // print a warning of its own. (SDL_VIDEODRIVER, when set, still decides.)
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!runtime || !*runtime) && !std::getenv("WAYLAND_SOCKET") && !(wayland && wayland[0] == '/'))
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,kmsdrm", SDL_HINT_DEFAULT);
    // The stop signals are main's (platform/posix/stop_signals.h): SDL's own would turn SIGINT
    // and SIGTERM into a quit event, and take them even when they were ignored at start.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (std::getenv("DISPLAY")) CatchDisplayLoss();
    const char* driver = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
        !std::strcmp(driver, "evdev")) {
        if (driver) SDL_Quit();
        std::fprintf(stderr, "kvdintro: %s\n", SDL_NO_DISPLAY_MESSAGE);
        return false;
    }
    InstallSignalHandlers();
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
