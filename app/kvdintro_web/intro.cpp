// The intro in the page, in the order RunIntro keeps natively: the dialog; the window and the
// scene's set-up (the tune's sound device opens there, inside the start
// button's gesture, which is what lets a page start sound); fullscreen; the start delay; the
// frame loop; and the end of the run. Natively the render thread runs the frame loop and the
// fill thread tops up the sound ring; here both are steps of one animation frame.
#include <emscripten/html5.h>

#include <cstdlib>

#include "app/intro.h"
#include "app/kvdintro_web/web_spine.h"
#include "app/run_config.h"
#include "app/run_state.h"
#include "app/settings_dialog.h"
#include "platform/common/table_resources.h"
#include "platform/platform.h"
#include "platform/web/web_dialog.h"
#include "platform/web/web_platform.h"
#include "player/kvdplayer.h"
#include "resources/extract.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

enum class Phase { Dialog, StartDelay, Running };

struct WebIntro {
    Player* music = nullptr;   // plays the tune on the web sound device
    SceneState* scene = nullptr;   // the page's whole life long, as the player
    Phase phase = Phase::Dialog;
    bool fullscreen = false;
    bool loopRunning = false;
    uint32_t delayStart = 0;
    int32_t loopStartMs = 0;
    // A key pressed and released between two frames still reaches one frame: its release waits
    // for the next frame to have seen it down.
    bool releaseAfterFrame[256] = {};
};

WebIntro& State() {
    static WebIntro intro;
    return intro;
}

void StartRun();

// The end of a run: the scene's loop (and the sound), fullscreen, cursor, window and files, then
// the dialog again.
void EndRun() {
    WebIntro& w = State();
    const IntroSteps& steps = IntroSceneSteps();
    running.store(0, std::memory_order_relaxed);
    // The scene's loop closes the sound device as it ends; a run stopped in its start delay
    // never began that loop, but the scene's set-up had opened the device.
    if (w.phase == Phase::Running && steps.endLoop) steps.endLoop(w.scene);
    else PlayerCloseDevice(w.music);
    if (w.fullscreen) {
        PlatformStopFullscreen();
        PlatformShowCursor(true);
    }
    w.fullscreen = false;
    PlatformDestroyWindow();
    if (steps.releaseFiles) steps.releaseFiles();
    w.phase = Phase::Dialog;
    WebShowDialog(&SettingsDialogDescription(), StartRun);
}

// One animation frame: the start delay, then one turn of the render thread's frame loop
// (IntroFrameTurn): the exit keys, a frame, and the end when either says so. The sound ring is
// topped up first.
EM_BOOL Step(double, void*) {
    WebIntro& w = State();
    const IntroSteps& steps = IntroSceneSteps();
    if (w.phase == Phase::StartDelay) {
        if (PlatformTickMs() - w.delayStart < static_cast<uint32_t>(INTRO_START_DELAY_MS)) return EM_TRUE;
        StartIntroClock();
        w.loopStartMs = BeginIntroFrames(steps, w.scene);
        w.phase = Phase::Running;
    }
    if (w.phase == Phase::Running) {
        PlayerPump(w.music);
        if (running.load(std::memory_order_relaxed)) IntroFrameTurn(steps, w.scene, w.loopStartMs);
        for (int key = 0; key < 256; ++key) {
            if (!w.releaseAfterFrame[key]) continue;
            w.releaseAfterFrame[key] = false;
            keyState[key].store(0, std::memory_order_relaxed);
        }
        if (!running.load(std::memory_order_relaxed)) EndRun();
    }
    w.loopRunning = w.phase != Phase::Dialog;
    return w.loopRunning ? EM_TRUE : EM_FALSE;
}

// Keys for the frame loop, as the native window procedure records them; Alt+F4 and a page
// request (fullscreen left with the browser's own Escape) close the run.
void Input(WebInputKind kind, int32_t key, int32_t, int32_t, uint32_t modifiers) {
    WebIntro& w = State();
    if (w.phase == Phase::Dialog) return;
    const bool close = kind == WebInputKind::Close || (kind == WebInputKind::KeyDown && (modifiers & WEB_ALT) && key == 115);
    if (close) {
        if (w.phase == Phase::StartDelay) EndRun();
        else running.store(0, std::memory_order_relaxed);
        return;
    }
    if (modifiers & WEB_ALT) return;   // system keys are not recorded
    if (kind == WebInputKind::KeyDown) {
        keyState[key & 0xFF].store(1, std::memory_order_relaxed);
        w.releaseAfterFrame[key & 0xFF] = false;
    } else if (kind == WebInputKind::KeyUp) {
        w.releaseAfterFrame[key & 0xFF] = true;
    }
}

// "start": runs inside the user's gesture (a click or a key).
void StartRun() {
    WebIntro& w = State();
    StopPlayerView();
    for (auto& key : keyState) key.store(0, std::memory_order_relaxed);
    for (bool& release : w.releaseAfterFrame) release = false;
    running.store(0, std::memory_order_relaxed);
    if (!PlatformCreateWindow(INTRO_WINDOW_TITLE, FRAME_WIDTH, FRAME_HEIGHT)) {
        PlatformMessageBox("Creating Window failed!!", "ERROR");
        WebShowDialog(&SettingsDialogDescription(), StartRun);
        return;
    }
    const IntroSteps& steps = IntroSceneSteps();
    if (steps.sceneSetup) steps.sceneSetup(w.scene, CurrentSceneSettings());
    w.fullscreen = runConfig.outputMode == OutputMode::DirectDrawFullscreen;
    if (w.fullscreen) {
        PlatformShowCursor(false);
        PlatformStartFullscreen();   // refused, the picture stays in the page
    }
    w.phase = Phase::StartDelay;
    w.delayStart = PlatformTickMs();
    if (!w.loopRunning) {
        w.loopRunning = true;
        emscripten_request_animation_frame_loop(Step, nullptr);
    }
}

}  // namespace

void StartWebIntro() {
    WebIntro& w = State();
    const SoundDevice device = WebSoundDevice();
    w.music = CreatePlayer(&device);   // the page's whole life long
    w.scene = CreateScene();
    if (!w.scene) {
        PlatformMessageBox("Not enough memory for the intro", "ERROR");
        return;
    }
    SetMusicPlayer(*w.scene, w.music);
    WebSetInputHandler(Input);
    WebShowDialog(&SettingsDialogDescription(), StartRun);
}

// The worklet reports its position; topping up the ring then keeps the sound going when the
// page gets no animation frames (a hidden tab).
extern "C" EMSCRIPTEN_KEEPALIVE void kvd_web_pump() {
    if (State().phase == Phase::Running) PlayerPump(State().music);
    PumpPlayerView();
}

// After "exit" the page offers the intro again: the dialog as at the start, no reload.
extern "C" EMSCRIPTEN_KEEPALIVE void kvd_intro_again() {
    if (!State().scene || State().phase != Phase::Dialog) return;
    WebSetInputHandler(Input);
    WebShowDialog(&SettingsDialogDescription(), StartRun);
}

// The intro's music from the next start on: the module at path (the page's in-memory file
// system), found by the scene's set-up in place of the intro's own tune; null or "" gives the
// intro its own tune back. 0 when the file cannot be read.
extern "C" EMSCRIPTEN_KEEPALIVE int kvd_intro_music(const char* path) {
    RemoveAddedTableResources();
    if (!path || !*path) return 1;
    ModuleBytes bytes;
    if (ReadModuleBytes(path, PLAYER_MAX_FILE_BYTES, &bytes) != ModuleReadStatus::Ok) return 0;
    // The resource table counts in 32 bits; every module the player takes fits.
    AddTableResource("RCDATA", "IDM_MUSIC", bytes.data, static_cast<uint32_t>(bytes.size));
    free(bytes.data);
    return 1;
}
