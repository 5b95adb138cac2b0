#pragma once
// The intro's spine: settings dialog, window, scene set-up, fullscreen start, the
// render thread with the frame loop and the main thread's event loop, then an orderly end. Every
// way out returns 0. The SDL program, the Win32 program, the headless capture and the tests all
// start the intro here.
//
// The scene comes in as steps, so the same order runs the real scene and the tests' stand-ins.
// The run state (running, the keys, the exit keys) is the spine's: the scene only composes the
// frame it is asked for and says whether it could be shown.
#include <cstdint>

#include "scene/scene.h"

constexpr const char* INTRO_WINDOW_TITLE = "korvalda invitro by morbelix";
constexpr int INTRO_START_DELAY_MS = 500;

// Each step is handed the scene the run was given (the tests' stand-ins are given null).
struct IntroSteps {
    int (*sceneSetup)(SceneState* scene, const SceneSettings& settings);   // main thread, once, before the render thread exists
    void (*beginLoop)(SceneState* scene, const SceneSettings& settings);   // render thread, before the first frame
    bool (*frame)(SceneState* scene, int32_t sceneMs);                     // render thread: one frame; false ends the run
    void (*endLoop)(SceneState* scene);                                    // render thread, after the last frame
    void (*releaseFiles)();   // removes whatever temporary files are left; may be null
};

// The intro's own scene (scene/scene.h) and the clean-up of its temporary files.
const IntroSteps& IntroSceneSteps();

// The settings the scene is given, from runConfig.
SceneSettings CurrentSceneSettings();

// Runs the intro on scene. showDialog false keeps runConfig as the caller set it.
int RunIntro(const IntroSteps& steps, SceneState* scene, bool showDialog);

// The render thread's frame loop: the scene's loop begins, frames follow while running is set,
// and the loop ends. The exit keys are looked at before each frame is composed, and that frame is
// still shown; a frame that could not be shown (false from the frame step) ends the loop too.
// Exposed for tests; RunIntro runs it on its render thread.
void RunIntroFrames(const IntroSteps& steps, SceneState* scene);

// The same loop in parts, for a program that cannot block and runs one turn at a time (the web
// page, a turn per animation frame). StartIntroClock ends the start delay: running = 1 and the
// start tick. BeginIntroFrames begins the scene's loop and returns the scene time's origin for
// the turns. IntroFrameTurn is one turn: the exit keys, a frame, and running cleared when either
// says so. The caller ends with the steps' endLoop.
void StartIntroClock();
int32_t BeginIntroFrames(const IntroSteps& steps, SceneState* scene);
void IntroFrameTurn(const IntroSteps& steps, SceneState* scene, int32_t loopStartMs);

// Asks the render thread to stop: a close from outside the window. RunIntro does this itself,
// and waits for the thread, when its event loop ends.
void RequestIntroStop();
