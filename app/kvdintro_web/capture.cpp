// The page's capture: what `kvdintro --capture` does, in the page. The clock is virtual and moves
// 1000 / fps ms per presented frame (the start delay passes virtual time too), the flames take
// the capture's fixed seed, and the sound device is virtual: after each frame it plays on to the
// end of that frame's time, over blocks the driver has rendered, and hands exactly what it
// played to the page. The page keeps the frames asked for and all of that sound for the test.
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include "app/intro.h"
#include "app/kvdintro/capture.h"
#include "app/kvdintro_web/web_spine.h"
#include "app/run_config.h"
#include "app/run_state.h"
#include "platform/web/web_platform.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

// CRC-32 (zlib's) of a frame as `kvdintro --capture` stores it in its PNGs: 8-bit RGB, each
// channel widened by repeating its top bits. The test compares every frame with it.
uint32_t FrameDigest(const uint16_t* pixels) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        const Rgb888 c = UnpackRgb565(pixels[i]);
        for (const uint32_t byte : {c.r, c.g, c.b}) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

struct WebCapture {
    WebCaptureOptions options;
    int64_t frameCount = 0;
    int64_t presented = 0;
    int64_t soundFrames = 0;
    uint32_t tick = 0;
    uint32_t firstFrameTick = 0;
    bool failed = false;
    int32_t loopStartMs = 0;
    Platform platform{};
    Player* music = nullptr;   // plays on the web sound device, made virtual
    SceneState* scene = nullptr;
};

WebCapture& State() {
    static WebCapture capture;
    return capture;
}

uint32_t TickMs() { return State().tick; }

// The device plays on to the end of the picture just shown (frame k ends at (k + 1) / fps s),
// over blocks the driver has rendered; after each step the driver takes the fill thread's turn
// and renders the blocks the device has passed.
bool PlaySoundUntil(WebCapture& c, int64_t framesDone) {
    if (!WebSoundPlaying()) return true;   // no music plays
    const int64_t target = framesDone * c.options.sampleRate / c.options.fps;
    while (c.soundFrames < target) {
        const int64_t rendered = static_cast<int64_t>(PlayerRenderedBlocks(c.music)) * PlayerBlockFrames(c.music);
        const int64_t end = std::min(rendered, target);
        if (end <= c.soundFrames) return false;   // the player stopped rendering
        WebSoundAdvanceBytes(static_cast<uint32_t>((end - c.soundFrames) * 4));
        c.soundFrames = end;
        PlayerPump(c.music);
    }
    return true;
}

// Each presented picture may be kept; the clock then moves to the next frame's time, and after
// the last frame the loop is told to end.
bool PresentFrame(const uint16_t* pixels, OutputMode) {
    WebCapture& c = State();
    const int64_t index = c.presented;
    if (index >= c.frameCount || c.failed) {
        running.store(0, std::memory_order_relaxed);
        return true;
    }
    if (index == 0) c.firstFrameTick = c.tick;
    const bool keep = std::find(c.options.keep.begin(), c.options.keep.end(), index) != c.options.keep.end();
    WebKeepFrame(index, FrameDigest(pixels), keep ? pixels : nullptr);
    if (!PlaySoundUntil(c, index + 1)) c.failed = true;
    c.presented = index + 1;
    // Frame times are rounded from the start, so they never drift: frame k is shown at k*1000/fps.
    c.tick = c.firstFrameTick + static_cast<uint32_t>(((index + 1) * 1000 + c.options.fps / 2) / c.options.fps);
    if (index + 1 >= c.frameCount || c.failed) running.store(0, std::memory_order_relaxed);
    return true;
}

void Finish() {
    WebCapture& c = State();
    const IntroSteps& steps = IntroSceneSteps();
    if (steps.endLoop) steps.endLoop(c.scene);   // closes the sound device
    DestroyScene(c.scene);
    c.scene = nullptr;
    DestroyPlayer(c.music);
    c.music = nullptr;
    PlatformDestroyWindow();
    if (steps.releaseFiles) steps.releaseFiles();
    WebCaptureDone(!c.failed && c.presented == c.frameCount, c.presented, c.soundFrames);
}

// Turns of the render thread's frame loop (IntroFrameTurn) for about 40 ms of real time per
// animation frame, so the page stays responsive.
EM_BOOL Step(double, void*) {
    WebCapture& c = State();
    const IntroSteps& steps = IntroSceneSteps();
    const double until = emscripten_performance_now() + 40;
    while (running.load(std::memory_order_relaxed) && emscripten_performance_now() < until)
        IntroFrameTurn(steps, c.scene, c.loopStartMs);
    if (running.load(std::memory_order_relaxed)) return EM_TRUE;
    Finish();
    return EM_FALSE;
}

}  // namespace

void StartWebCapture(const WebCaptureOptions& options) {
    WebCapture& c = State();
    c.options = options;
    c.frameCount = std::max<int64_t>(1, std::llround(options.seconds * options.fps));
    c.platform = *WebPlatform();
    c.platform.tickMs = TickMs;
    c.platform.presentFrame = PresentFrame;
    InstallPlatform(&c.platform);
    WebSoundSetVirtual(true);
    const SoundDevice device = WebSoundDevice();
    c.music = CreatePlayer(&device);
    c.scene = CreateScene();
    if (!c.scene || !PlatformCreateWindow(INTRO_WINDOW_TITLE, FRAME_WIDTH, FRAME_HEIGHT)) {
        WebCaptureDone(false, 0, 0);
        return;
    }
    SetMusicPlayer(*c.scene, c.music);

    runConfig = {options.sampleRate, options.mute ? 0 : 1, OutputMode::GdiWindowed};
    SeedFlames(c.scene->flames, CAPTURE_FLAME_SEED);
    const IntroSteps& steps = IntroSceneSteps();
    if (steps.sceneSetup) steps.sceneSetup(c.scene, CurrentSceneSettings());
    // The render thread's start delay, on the virtual clock.
    c.tick += INTRO_START_DELAY_MS;
    StartIntroClock();
    c.loopStartMs = BeginIntroFrames(steps, c.scene);
    emscripten_request_animation_frame_loop(Step, nullptr);
}
