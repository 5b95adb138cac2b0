// The intro's start-up order and every way it ends, on a scripted platform.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/intro.h"
#include "app/run_config.h"
#include "app/run_state.h"
#include "platform/headless/headless.h"
#include "scene/scene.h"
#include "video/present.h"

namespace {

// A window whose events the test posts; every platform call is logged in order.
struct FakeShell {
    // Guards events and calls, which the intro's threads and the test's thread reach at once; wake
    // lets waitEvent sleep until Post adds an event.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<PlatformEvent> events;
    std::vector<std::string> calls;
    // These make createWindow and startFullscreen report failure, which drives the intro's
    // failed-start paths.
    bool windowFails = false;
    bool fullscreenFails = false;
    std::atomic<int> presents{0};
    // FakeEndLoop sets this, and destroyWindow checks it, so a window destroyed before the frame
    // loop ended sets destroyedWhileRendering.
    std::atomic<bool> sceneReturned{false};
    std::atomic<bool> destroyedWhileRendering{false};
    std::atomic<int> closeAudioCalls{0};
};

// The hooks are capture-free lambdas, so they reach the fixture's FakeShell through this pointer,
// which SetUp sets and TearDown clears.
FakeShell* shell = nullptr;

// Appends under the lock so that calls logged from different threads keep one order.
void Log(const std::string& call) {
    std::lock_guard<std::mutex> guard(shell->lock);
    shell->calls.push_back(call);
}

// notify_all wakes a waitEvent that is blocked on the empty queue.
void Post(PlatformEvent event) {
    std::lock_guard<std::mutex> guard(shell->lock);
    shell->events.push_back(event);
    shell->wake.notify_all();
}

Platform MakeShellPlatform() {
    Platform p = *HeadlessPlatform();
    // Waits shrink fiftyfold: a requested 1000 ms sleeps 20 ms, which shortens start delays
    // without changing their order.
    p.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50)); };
    p.presentFrame = [](const uint16_t*, OutputMode) {
        shell->presents++;
        return true;
    };
    p.settingsDialog = [](const DialogDescription*) { Log("dialog"); return true; };
    p.createWindow = [](const char* title, int w, int h) {
        Log(std::string("window ") + title + " " + std::to_string(w) + "x" + std::to_string(h));
        return !shell->windowFails;
    };
    p.destroyWindow = [] {
        if (!shell->sceneReturned) shell->destroyedWhileRendering = true;
        Log("destroy");
    };
    p.showCursor = [](bool visible) { Log(visible ? "cursor on" : "cursor off"); };
    p.startFullscreen = [] { Log("fullscreen"); return !shell->fullscreenFails; };
    p.stopFullscreen = [] { Log("windowed"); };
    // Blocks until an event is queued, then hands over the oldest one and always reports success.
    p.waitEvent = [](PlatformEvent* event) {
        std::unique_lock<std::mutex> guard(shell->lock);
        shell->wake.wait(guard, [] { return !shell->events.empty(); });
        *event = shell->events.front();
        shell->events.pop_front();
        return true;
    };
    // Queues a Close like any the test posts, so it arrives through waitEvent.
    p.postClose = [] { Post({PlatformEventKind::Close, 0}); };
    return p;
}

// A scene shaped like the real one: each frame is presented; the end of the loop closes the
// sound device.
bool FakeFrame(SceneState*, int32_t) {
    static uint16_t frame[640 * 480];
    // The result tells the frame loop whether to go on; the last test swaps platform.presentFrame
    // to steer it.
    const bool shown = PresentFrame(frame, runConfig.outputMode);
    // A 1 ms pause per frame lets the test thread post events between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return shown;
}

void FakeEndLoop(SceneState*) {
    shell->closeAudioCalls++;
    shell->sceneReturned = true;
}

// Logged so the expected order places scene setup after the window and before the fullscreen
// switch.
int FakeSceneSetup(SceneState*, const SceneSettings&) {
    Log("scene setup");
    return 1;
}

void FakeRelease() { Log("release"); }

class IntroThreads : public testing::Test {
protected:
    // Keeps the old platform and config for TearDown, and clears running and every key so that no
    // exit key carries over between tests.
    void SetUp() override {
        shell = &fake;
        platform = MakeShellPlatform();
        savedPlatform = &CurrentPlatform();
        // Only a pointer is installed, so later edits to platform, such as presentFrame in the
        // frame-loop test, take effect at once.
        InstallPlatform(&platform);
        savedConfig = runConfig;
        runConfig = {44100, 1, OutputMode::GdiWindowed};
        running = 0;
        for (auto& key : keyState) key = 0;
    }
    void TearDown() override {
        InstallPlatform(savedPlatform);
        runConfig = savedConfig;
        for (auto& key : keyState) key = 0;
        shell = nullptr;
    }
    // Runs the intro on its own thread (the test's thread plays the user).
    int Run(bool dialog) { return RunIntro({FakeSceneSetup, nullptr, FakeFrame, FakeEndLoop, FakeRelease}, nullptr, dialog); }
    // Polls once a millisecond for up to 2000 tries; the ASSERT then fails the test if fewer than
    // n frames were presented, and it returns from this helper only.
    void WaitForFrames(int n) {
        for (int i = 0; i < 2000 && fake.presents < n; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(fake.presents, n);
    }
    FakeShell fake;
    Platform platform{};
    const Platform* savedPlatform = nullptr;
    RunConfig savedConfig{};
};

// Key 27 ends the intro; windowed output touches neither the cursor nor fullscreen.
TEST_F(IntroThreads, EscapeEndsTheLoopWhichClosesTheWindow) {
    int code = -1;
    std::thread intro([&] { code = Run(true); });
    WaitForFrames(3);
    Post({PlatformEventKind::KeyDown, 27});
    intro.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake.closeAudioCalls, 1);
    EXPECT_FALSE(fake.destroyedWhileRendering);
    const std::vector<std::string> expected = {"dialog", "window korvalda invitro by morbelix 640x480", "scene setup",
                                               "destroy", "release"};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(running, 0);
}

TEST_F(IntroThreads, ClosedFromOutsideStopsTheRenderThreadBeforeRelease) {
    // Fullscreen adds hiding the cursor and switching mode after scene setup, and both are undone
    // in reverse before destroy.
    runConfig.outputMode = OutputMode::DirectDrawFullscreen;
    int code = -1;
    std::thread intro([&] { code = Run(false); });
    WaitForFrames(3);
    Post({PlatformEventKind::Close, 0});
    intro.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake.closeAudioCalls, 1);
    EXPECT_FALSE(fake.destroyedWhileRendering);
    const std::vector<std::string> expected = {"window korvalda invitro by morbelix 640x480", "scene setup", "cursor off",
                                               "fullscreen", "windowed", "cursor on", "destroy", "release"};
    EXPECT_EQ(fake.calls, expected);
}

TEST_F(IntroThreads, ClosedDuringTheStartDelayNeverRunsAFrame) {
    // Posted before Run, so the Close is already queued during the start delay; Run runs on the
    // test's thread and ends with no frame, yet still with one end of the loop.
    Post({PlatformEventKind::Close, 0});
    EXPECT_EQ(Run(false), 0);
    EXPECT_EQ(fake.presents, 0);
    EXPECT_EQ(fake.closeAudioCalls, 1);
    EXPECT_EQ(running, 0);
}

TEST_F(IntroThreads, KeysAreRecordedByTheirLowByte) {
    int code = -1;
    std::thread intro([&] { code = Run(false); });
    WaitForFrames(1);
    Post({PlatformEventKind::KeyDown, 'A'});
    // 115 + 256 is 371; its low byte, 115, ends the intro, so join returns.
    Post({PlatformEventKind::KeyDown, 115 + 256});  // masked to the low byte: F4
    intro.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(keyState['A'], 1);
}

TEST_F(IntroThreads, FailedStartsEndWithCodeZero) {
    HeadlessClearMessages();
    HeadlessSetMessageEcho(false);
    fake.windowFails = true;
    EXPECT_EQ(Run(false), 0);
    ASSERT_EQ(HeadlessMessages().size(), 1u);
    EXPECT_EQ(HeadlessMessages()[0].text, "Creating Window failed!!");
    EXPECT_EQ(HeadlessMessages()[0].caption, "ERROR");

    fake.calls.clear();
    fake.windowFails = false;
    fake.fullscreenFails = true;
    runConfig.outputMode = OutputMode::DirectDrawFullscreen;
    // Here no frame runs, and destroy comes before "cursor on", the reverse of the order after a
    // normal close.
    EXPECT_EQ(Run(false), 0);
    EXPECT_EQ(fake.presents, 0);
    const std::vector<std::string> expected = {"window korvalda invitro by morbelix 640x480", "scene setup", "cursor off",
                                               "fullscreen", "windowed", "destroy", "cursor on", "release"};
    EXPECT_EQ(fake.calls, expected);
    HeadlessSetMessageEcho(true);
    HeadlessClearMessages();
}

// The frame loop on the render thread's side, run here on the test's own thread.
uint32_t presentsSeen = 0;
// Presses F4 after the third present; the fourth frame still shows before the loop stops.
bool PresentAndPressF4(const uint16_t*, OutputMode) {
    if (++presentsSeen == 3) keyState[VK_F4_CODE].store(1);   // as the window would, between two frames
    return true;
}

// Returns true for the first two frames and false for the third, so the loop ends after three
// presents.
bool PresentOnlyTwice(const uint16_t*, OutputMode) { return ++presentsSeen <= 2; }

TEST_F(IntroThreads, FramesStopAfterTheFrameThatSawTheExitKeyOrWasNotShown) {
    const IntroSteps steps = {FakeSceneSetup, nullptr, FakeFrame, FakeEndLoop, FakeRelease};
    platform.presentFrame = PresentAndPressF4;
    presentsSeen = 0;
    // The loop runs only while running is nonzero, and a finished loop leaves it at 0, so each
    // part sets it again.
    running.store(1);
    RunIntroFrames(steps, nullptr);
    EXPECT_EQ(presentsSeen, 4u);   // the fourth frame saw F4 and was still shown
    EXPECT_EQ(running.load(), 0);

    // An exit key held when the loop starts ends it at the first frame.
    keyState[VK_ESCAPE_CODE].store(1);
    // F4 is still held from the first part; clearing it leaves Escape as the only exit key.
    keyState[VK_F4_CODE].store(0);
    presentsSeen = 0;
    running.store(1);
    RunIntroFrames(steps, nullptr);
    EXPECT_EQ(presentsSeen, 1u);
    // Not running: no frame at all, but the loop still ends (the sound device closes).
    presentsSeen = 0;
    // running is still 0 from the previous loop, so nothing is presented, yet the sound device
    // must still close once.
    fake.closeAudioCalls = 0;
    RunIntroFrames(steps, nullptr);
    EXPECT_EQ(presentsSeen, 0u);
    EXPECT_EQ(fake.closeAudioCalls, 1);

    // A frame the scene reports as not shown is the last one.
    keyState[VK_ESCAPE_CODE].store(0);
    platform.presentFrame = PresentOnlyTwice;
    presentsSeen = 0;
    running.store(1);
    RunIntroFrames(steps, nullptr);
    EXPECT_EQ(presentsSeen, 3u);
}

}  // namespace
