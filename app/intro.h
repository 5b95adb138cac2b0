#pragma once
// The intro's spine: settings dialog, frame format, window, scene set-up, fullscreen start, the
// render thread and the main thread's event loop, then an orderly end. Every way out returns 0.
//
// The scene and the clean-up of temporary files come in as steps, so the same order runs the
// real intro, the headless capture and the tests.

constexpr const char* INTRO_WINDOW_TITLE = "korvalda invitro by morbelix";
constexpr int INTRO_START_DELAY_MS = 500;

struct IntroSteps {
    int (*sceneSetup)();     // main thread, once, before the render thread exists
    void (*runScene)();      // render thread: the frame loop; returns when running is 0
    void (*releaseFiles)();  // removes whatever temporary files are left; may be null
};

// showDialog false keeps runConfig as the caller set it.
int RunIntro(const IntroSteps& steps, bool showDialog);

// The render thread's body: the start delay, running = 1, the start tick, the frame loop,
// running = 0, and a close request to the main thread.
void RenderThreadMain(void (*runScene)());

// Asks the render thread to stop and waits for it: a close from outside the window.
// Exposed for tests; RunIntro does this itself when its event loop ends.
void RequestIntroStop();
