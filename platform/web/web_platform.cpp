// The web backend's Platform record: clock, message box, resources, temporary files,
// presentation, window, fullscreen, the sound device, and the page's input hand-over.
//
// Index: imports from the page / state / clock / presentation / window / sound / input / the record.
#include "platform/web/web_platform.h"

#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/common/table_resources.h"
#include "platform/posix/posix_files.h"
#include "video/pixel_format.h"

// --- Imports from the page (web_library.js) ---
extern "C" {
double kvd_now();
void kvd_message(const char* text, const char* caption);
void kvd_show_view(int view);
void kvd_report(const char* text);
void kvd_present(const uint8_t* rgba, int width, int height);
void kvd_capture_frame(double index, uint32_t digest, const uint16_t* pixels);
void kvd_capture_done(int ok, double frames, double soundFrames);
void kvd_cursor(int visible);
int kvd_fullscreen(int on);
int kvd_sound_open(uint32_t rate);
void kvd_sound_play();
void kvd_sound_hand_over(const int16_t* samples, uint32_t frames);
uint32_t kvd_sound_played_frames();
void kvd_sound_reset();
void kvd_sound_close();
void kvd_exit(int code);
}

namespace {

struct WebSound {
    bool open = false;
    bool isVirtual = false;
    const uint8_t* ring = nullptr;
    uint32_t ringBytes = 0;
    uint64_t handedOver = 0;      // bytes of the ring's stream passed to the worklet
    uint64_t lastPosition = 0;    // the stream position reported by the last query
    uint64_t virtualPosition = 0; // bytes a virtual device has played
};

struct WebState {
    bool windowShown = false;
    bool fullscreen = false;
    std::unique_ptr<uint8_t[]> rgba{new uint8_t[FRAME_PIXELS * 4]};
    WebSound sound;
    WebInputHandler input = nullptr;
    WebDialogInputHandler dialogInput = nullptr;   // the dialog's, once it has shown
};

WebState& State() {
    static WebState state;
    return state;
}

// --- Clock ---

uint32_t TickMs() { return static_cast<uint32_t>(static_cast<uint64_t>(kvd_now())); }

// Nothing may block the page; the spine waits by looking at the clock once a frame instead.
void SleepMs(uint32_t) {}

void MessageBox(const char* text, const char* caption) { kvd_message(text, caption); }

// --- Presentation ---

// RGB565 to opaque RGBA.
void ToRgba(const uint16_t* pixels, uint8_t* out) {
    for (int i = 0; i < FRAME_PIXELS; i++) {
        const Rgb888 c = UnpackRgb565(pixels[i]);
        const uint32_t rgba = c.r | (c.g << 8) | (c.b << 16) | 0xFF000000u;
        std::memcpy(out + 4 * i, &rgba, 4);
    }
}

bool PresentFrame(const uint16_t* pixels, OutputMode) {
    WebState& s = State();
    if (!s.windowShown) return true;
    ToRgba(pixels, s.rgba.get());
    kvd_present(s.rgba.get(), FRAME_WIDTH, FRAME_HEIGHT);
    return true;
}

// --- Window ---

bool CreateWindow(const char*, int width, int height) {
    if (width != FRAME_WIDTH || height != FRAME_HEIGHT) return false;
    WebState& s = State();
    s.windowShown = true;
    // White until the first frame, as the native window.
    std::memset(s.rgba.get(), 0xFF, FRAME_PIXELS * 4);
    kvd_present(s.rgba.get(), FRAME_WIDTH, FRAME_HEIGHT);
    kvd_show_view(static_cast<int>(WebView::Intro));
    return true;
}

void DestroyWindow() {
    WebState& s = State();
    if (!s.windowShown) return;
    s.windowShown = false;
    kvd_show_view(static_cast<int>(WebView::Nothing));
}

void ShowCursor(bool visible) { kvd_cursor(visible ? 1 : 0); }

// The request may still be refused later (no gesture, or the page may not go fullscreen); the
// picture then stays in the page, at its own size, which is the fall-back.
bool StartFullscreen() {
    WebState& s = State();
    kvd_fullscreen(1);
    s.fullscreen = true;
    return true;
}

void StopFullscreen() {
    WebState& s = State();
    if (s.fullscreen) kvd_fullscreen(0);
    s.fullscreen = false;
}

// --- Sound ---

bool SoundOpen(void*, uint32_t rate) {
    WebSound& d = State().sound;
    d = WebSound{d.open, d.isVirtual};
    if (!kvd_sound_open(rate)) return false;
    d.open = true;
    return true;
}

// Hands the ring's stream over to the worklet up to byte `end`, from the ring where it lies.
void HandOverUpTo(WebSound& d, uint64_t end) {
    if (!d.ring || d.ringBytes < 4) return;
    while (d.handedOver < end) {
        const uint32_t at = static_cast<uint32_t>(d.handedOver % d.ringBytes);
        uint64_t count = end - d.handedOver;
        if (count > d.ringBytes - at) count = d.ringBytes - at;
        kvd_sound_hand_over(reinterpret_cast<const int16_t*>(d.ring + at), static_cast<uint32_t>(count / 4));
        d.handedOver += count;
    }
}

void SoundPlayLooping(void*, const int16_t* ring, uint32_t bytes) {
    WebSound& d = State().sound;
    if (!d.open || !ring || bytes < 8) return;
    d.ring = reinterpret_cast<const uint8_t*>(ring);
    d.ringBytes = bytes & ~3u;
    d.handedOver = 0;
    d.lastPosition = 0;
    d.virtualPosition = 0;
    kvd_sound_play();
    // The whole ring has been rendered before the device starts on it.
    if (!d.isVirtual) HandOverUpTo(d, d.ringBytes / 2);
}

// The driver renders the blocks the device has finished right after this query, and until the
// next query the ring holds the stream from the block of the last position on, one ring long.
// So the bytes up to half a ring past the last position are rendered and not yet overwritten:
// those go to the worklet now, before the position moves on.
uint32_t SoundPositionBytes(void*) {
    WebSound& d = State().sound;
    if (!d.ring) return 0;
    if (d.isVirtual) return static_cast<uint32_t>(d.virtualPosition);
    HandOverUpTo(d, d.lastPosition + d.ringBytes / 2);
    // The worklet cannot play more than it was given.
    uint64_t played = static_cast<uint64_t>(kvd_sound_played_frames()) * 4;
    if (played > d.handedOver) played = d.handedOver;
    if (played > d.lastPosition) d.lastPosition = played;
    return static_cast<uint32_t>(d.lastPosition);
}

void SoundReset(void*) {
    WebSound& d = State().sound;
    kvd_sound_reset();
    d.ring = nullptr;
    d.ringBytes = 0;
    d.handedOver = d.lastPosition = d.virtualPosition = 0;
}

void SoundClose(void*) {
    WebSound& d = State().sound;
    SoundReset(nullptr);
    if (d.open) kvd_sound_close();
    d.open = false;
}

// --- The record ---

void ExitProcess(int code) {
    WebState& s = State();
    SoundClose(nullptr);
    StopFullscreen();
    DestroyWindow();
    s.input = nullptr;
    kvd_exit(code);
}

Platform MakePlatform() {
    Platform p = {};
    p.tickMs = TickMs;
    p.sleepMs = SleepMs;
    p.messageBox = MessageBox;
    AddTableResources(p);
    PosixAddTempFiles(p);
    p.presentFrame = PresentFrame;
    p.createWindow = CreateWindow;
    p.destroyWindow = DestroyWindow;
    p.showCursor = ShowCursor;
    p.startFullscreen = StartFullscreen;
    p.stopFullscreen = StopFullscreen;
    p.exitProcess = ExitProcess;
    // settingsDialog, waitEvent and postClose would block: the page runs WebShowDialog and the
    // spine's animation-frame steps instead.
    return p;
}

}  // namespace

const Platform* WebPlatform() {
    static const Platform platform = MakePlatform();
    return &platform;
}

// No fill thread here: the program pumps the player, so there is no thread to raise or to put
// to sleep.
SoundDevice WebSoundDevice() {
    return {nullptr, SoundOpen, SoundPlayLooping, SoundPositionBytes, SoundReset, SoundClose, nullptr, nullptr};
}


void WebSoundSetVirtual(bool on) { State().sound.isVirtual = on; }

void WebSoundAdvanceBytes(uint32_t bytes) {
    WebSound& d = State().sound;
    if (!d.ring || !d.isVirtual) return;
    HandOverUpTo(d, d.virtualPosition + bytes);
    d.virtualPosition += bytes;
}

bool WebSoundPlaying() { return State().sound.ring != nullptr; }

void WebKeepFrame(int64_t index, uint32_t digest, const uint16_t* pixels) {
    kvd_capture_frame(static_cast<double>(index), digest, pixels);
}

void WebCaptureDone(bool ok, int64_t frames, int64_t soundFrames) {
    kvd_capture_done(ok ? 1 : 0, static_cast<double>(frames), static_cast<double>(soundFrames));
}

void WebSetInputHandler(WebInputHandler handler) { State().input = handler; }
void WebSetDialogInputHandler(WebDialogInputHandler handler) { State().dialogInput = handler; }

void WebShowView(WebView view) { kvd_show_view(static_cast<int>(view)); }

void WebReport(const char* text) { kvd_report(text); }

// --- Input from the page: the dialog while it shows, the spine's handler otherwise ---

extern "C" EMSCRIPTEN_KEEPALIVE void kvd_web_input(int kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers) {
    const auto k = static_cast<WebInputKind>(kind);
    if (State().dialogInput && State().dialogInput(k, key, x, y, modifiers)) return;
    if (State().input) State().input(k, key, x, y, modifiers);
}
