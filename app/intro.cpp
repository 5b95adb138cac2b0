// The intro's start-up order and its end, mapped onto a few platform calls.
#include "app/intro.h"

#include <atomic>

#include "app/run_config.h"
#include "app/run_state.h"
#include "app/settings_dialog.h"
#include "platform/platform.h"
#include "resources/extract.h"
#include "video/pixel_format.h"

namespace {

struct IntroState {
    // Set by the main thread once its event loop has ended; the render thread reads it after
    // raising running, so a close during the start delay is never lost (see RenderThreadMain).
    std::atomic<int32_t> stopRequested{0};
};

// What the render thread is started with: written by the main thread before it starts the
// thread, read by the render thread only.
struct RenderThreadArgs {
    const IntroSteps* steps;
    SceneState* scene;
};

IntroState& State() {
    static IntroState state;
    return state;
}

void Release(const IntroSteps& steps) {
    if (steps.releaseFiles) steps.releaseFiles();
}

}  // namespace

void StartIntroClock() {
    running.store(1, std::memory_order_seq_cst);
    startTick = PlatformTickMs();
}

int32_t BeginIntroFrames(const IntroSteps& steps, SceneState* scene) {
    if (steps.beginLoop) steps.beginLoop(scene, CurrentSceneSettings());
    return ElapsedMs();
}

void IntroFrameTurn(const IntroSteps& steps, SceneState* scene, int32_t loopStartMs) {
    const bool exitKey = ExitKeyDown();
    const bool goOn = steps.frame && steps.frame(scene, ElapsedMs() - loopStartMs);
    if (exitKey || !goOn) running.store(0, std::memory_order_relaxed);
}

void RunIntroFrames(const IntroSteps& steps, SceneState* scene) {
    const int32_t loopStartMs = BeginIntroFrames(steps, scene);
    while (running.load(std::memory_order_relaxed)) IntroFrameTurn(steps, scene, loopStartMs);
    if (steps.endLoop) steps.endLoop(scene);
}

namespace {

// The render thread's body: the start delay, running = 1, the start tick, the frame loop,
// running = 0, and a close request to the main thread.
void RenderThreadMain(void* argsPointer) {
    const RenderThreadArgs& args = *static_cast<const RenderThreadArgs*>(argsPointer);
    PlatformSleepMs(INTRO_START_DELAY_MS);
    // Raise the flag first, then look for a stop request: with the main thread storing in the
    // opposite order (stop request, then running = 0), one of the two always sees the other, so
    // a window closed during the start delay cannot leave the frame loop running forever.
    StartIntroClock();
    if (State().stopRequested.load(std::memory_order_seq_cst)) running.store(0, std::memory_order_seq_cst);
    RunIntroFrames(*args.steps, args.scene);
    running.store(0, std::memory_order_relaxed);
    PlatformPostClose();
}

// The scene's own steps on the scene the run was given.
int SetUpScene(SceneState* scene, const SceneSettings& settings) { return SceneSetup(*scene, settings); }
void BeginScene(SceneState* scene, const SceneSettings& settings) { BeginSceneLoop(*scene, settings); }
bool SceneFrame(SceneState* scene, int32_t sceneMs) { return ComposeFrame(*scene, sceneMs); }
void EndScene(SceneState* scene) { EndSceneLoop(*scene); }
void ReleaseScene() { CleanupTempDir(); }

}  // namespace

const IntroSteps& IntroSceneSteps() {
    static const IntroSteps steps = {SetUpScene, BeginScene, SceneFrame, EndScene, ReleaseScene};
    return steps;
}

SceneSettings CurrentSceneSettings() {
    return {runConfig.sampleRate, runConfig.musicEnabled != 0, runConfig.outputMode};
}

void RequestIntroStop() {
    State().stopRequested.store(1, std::memory_order_seq_cst);
    running.store(0, std::memory_order_seq_cst);
}

int RunIntro(const IntroSteps& steps, SceneState* scene, bool showDialog) {
    State().stopRequested.store(0, std::memory_order_relaxed);
    if (showDialog) PlatformSettingsDialog(SettingsDialogDescription());  // "exit" ends the process in there
    if (!PlatformCreateWindow(INTRO_WINDOW_TITLE, FRAME_WIDTH, FRAME_HEIGHT)) {
        PlatformMessageBox("Creating Window failed!!", "ERROR");
        return 0;
    }
    if (steps.sceneSetup) steps.sceneSetup(scene, CurrentSceneSettings());

    bool fullscreen = runConfig.outputMode == OutputMode::DirectDrawFullscreen;
    if (fullscreen) {
        PlatformShowCursor(false);
        if (!PlatformStartFullscreen()) {
            PlatformStopFullscreen();
            PlatformDestroyWindow();
            PlatformShowCursor(true);
            Release(steps);
            return 0;
        }
    }

    // A backend whose display goes away stops the frame loop from where it is.
    PlatformSetStopRequest(RequestIntroStop);
    RenderThreadArgs args = {&steps, scene};
    void* renderThread = PlatformStartThread(RenderThreadMain, &args);

    // The window procedure: key state for the frame loop; a close request (from outside, or
    // posted by the render thread when its loop has ended) ends the loop. Without a render
    // thread nothing would ever post one.
    while (renderThread) {
        PlatformEvent event = {PlatformEventKind::None, 0};
        if (!PlatformWaitEvent(&event)) continue;
        if (event.kind == PlatformEventKind::KeyDown) keyState[event.key & 0xFF].store(1, std::memory_order_relaxed);
        else if (event.kind == PlatformEventKind::KeyUp) keyState[event.key & 0xFF].store(0, std::memory_order_relaxed);
        else if (event.kind == PlatformEventKind::Close) break;
    }

    // Closing the window while the frame loop runs: stop it, let it finish its frame and close
    // the sound device, and only then give back what it presents into.
    RequestIntroStop();
    PlatformJoinThread(renderThread);
    PlatformSetStopRequest(nullptr);
    if (fullscreen) {
        PlatformStopFullscreen();
        PlatformShowCursor(true);
    }
    PlatformDestroyWindow();
    Release(steps);
    return 0;
}
