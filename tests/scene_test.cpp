// The intro scene on the headless platform: walkers, the fade, the flames and their merge, the
// ticker and column motion, and what a frame that cannot be shown means.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless.h"
#include "player/kvdplayer.h"
#include "raster/raster.h"
#include "resources/extract.h"
#include "scene/scene.h"
#include "tests/resource_fixture.h"
#include "video/pixel_format.h"

namespace {

constexpr uint32_t CLOCK_BASE = 0xFFFFF000u;   // the tick counter wraps during the tests

// A packed 8-bit bitmap of the given size: pixel (x, y) = index(x, y); palette entries as
// (red, green, blue) triples, the rest black.
template <typename Index>
std::vector<uint8_t> Dib(int width, int height, std::vector<std::array<uint8_t, 3>> colours, Index index) {
    DibLayout layout;
    layout.width = width;
    layout.height = height;
    layout.table.assign(1024, 0);
    for (size_t i = 0; i < colours.size(); ++i) {
        layout.table[4 * i] = colours[i][2];
        layout.table[4 * i + 1] = colours[i][1];
        layout.table[4 * i + 2] = colours[i][0];
    }
    const int stride = (width + 3) & ~3;
    for (int y = height - 1; y >= 0; --y)   // stored bottom-up
        for (int x = 0; x < stride; ++x) layout.rows.push_back(x < width ? index(x, y) : 0);
    return BuildDib(layout);
}

// Small stand-ins for the program's bitmaps: a near-white logo, a banner with a blue key, a
// font whose cells are 3 x 7 blocks of ink and figures that are 8 x 10 blocks.
void AddSceneBitmaps() {
    const std::array<uint8_t, 3> ink = {0, 0, 0};
    AddBitmapResource("IDB_KVD", Dib(8, 4, {{240, 240, 235}, {40, 40, 200}}, [](int x, int y) { return (x + y) % 3 == 2; }));
    AddBitmapResource("IDB_KVDOVER", Dib(8, 4, {{0, 0, 255}, {0, 0, 0}, {250, 160, 20}},
                                         [](int x, int y) { return (x > 1 && x < 6 && y > 0) ? 2 : 0; }));
    std::vector<std::array<uint8_t, 3>> sixteen(16, ink);
    AddBitmapResource("IDB_FONT", Dib(320, 11, sixteen, [](int x, int y) { return (x % 4 < 3 && y > 1 && y < 9) ? 15 : 0; }));
    AddBitmapResource("IDB_FIGURES", Dib(110, 30, sixteen, [](int x, int y) { return (x % 12 < 8 && y % 14 < 10) ? 15 : 0; }));
}

constexpr SceneSettings QUIET_WINDOW = {44100, false, OutputMode::GdiWindowed};

}  // namespace

// A fresh scene set up on the headless platform over the stand-in bitmaps, flames seeded with
// 1234 before set-up, and the frame loop started at scene time 0. Puts back what it changed on
// the platform: the installed platform, the registered bitmaps and the message echo.
class SceneFixture : public testing::Test {
protected:
    void SetUp() override {
        savedPlatform = &CurrentPlatform();
        InstallPlatform(HeadlessPlatform());
        HeadlessSetMessageEcho(false);
        AddSceneBitmaps();
        HeadlessSetTickMs(CLOCK_BASE);
        scene = CreateScene();
        ASSERT_NE(scene, nullptr);
        SeedFlames(scene->flames, 1234);
        SceneSetup(*scene, QUIET_WINDOW);
        BeginSceneLoop(*scene, QUIET_WINDOW);
    }
    void TearDown() override {
        DestroyScene(scene);
        HeadlessRemoveAddedResources();
        HeadlessSetPresentFails(false);
        HeadlessClearMessages();
        HeadlessSetMessageEcho(true);
        InstallPlatform(savedPlatform);
    }
    // Starts the loop again at scene time 0.
    void StartLoop() { BeginSceneLoop(*scene, QUIET_WINDOW); }
    void FrameAt(int32_t sceneMs) { ComposeFrame(*scene, sceneMs); }
    SceneProbe Probe() const { return ProbeScene(*scene); }
    const Platform* savedPlatform = nullptr;
    SceneState* scene = nullptr;
    FlameState flames{};   // for the flame pass on its own
};

using Scene = SceneFixture;
using Flames = SceneFixture;

namespace {

WaypointMover MakeMover(std::vector<int32_t> waypoints, int32_t step, int32_t period, const char* keys) {
    WaypointMover m;
    m.SetWaypoints(static_cast<int32_t>(waypoints.size()), waypoints.data());
    m.Configure(step, period, 0, keys);
    return m;
}

// (tick, x after it) for every tick on which the mover passes a waypoint and moves its index on.
std::vector<std::pair<int, int>> Turns(WaypointMover m, int ticks) {
    std::vector<std::pair<int, int>> turns;
    for (int n = 1; n <= ticks; ++n) {
        const int32_t index = m.waypointIndex;
        AdvanceMover(m, m.periodMs);
        if (m.waypointIndex != index) turns.push_back({n, m.x});
    }
    return turns;
}

}  // namespace

TEST(WaypointMover, TurnsTwoStepsPastEachWaypointAndCyclesBackToTheFirst) {
    // Bottom walker: 410, 190, 310, -10; then the last segment heads for the first waypoint
    // (-50), turns at -60 and runs right again.
    const WaypointMover bottom = MakeMover({-50, 400, 200, 300, 0}, 5, 50, "ABCDEFGHD");
    const std::vector<std::pair<int, int>> bottomTurns = {
        {92, 410}, {136, 190}, {160, 310}, {224, -10}, {234, -60}, {328, 410}};
    EXPECT_EQ(Turns(bottom, 330), bottomTurns);
    const WaypointMover top = MakeMover({-50, 550, 600, 550}, 5, 200, "ABCDEFGHGFEDCBA");
    const std::vector<std::pair<int, int>> topTurns = {{122, 560}, {132, 610}, {146, 540}, {266, -60}};
    EXPECT_EQ(Turns(top, 300), topTurns);
    // The logo rider never moves and keeps its index.
    WaypointMover rider = MakeMover({400, 400}, 0, 100, "123456789");
    for (int n = 0; n < 50; ++n) AdvanceMover(rider, 100);
    EXPECT_EQ(rider.x, 400);
    EXPECT_EQ(rider.waypointIndex, 0);
}

TEST(WaypointMover, TicksAtMostOncePerFrameAndShowsTheKeyFromBeforeTheTick) {
    WaypointMover m = MakeMover({-50, 400}, 5, 50, "ABC");
    AdvanceMover(m, 1000);   // twenty periods in one frame: one tick
    EXPECT_EQ(m.x, -45);
    EXPECT_EQ(m.frameIndex, 1);
    EXPECT_EQ(m.accumulatedMs, 0);
    EXPECT_STREQ(m.glyphText, "A");
    AdvanceMover(m, 49);
    EXPECT_STREQ(m.glyphText, "B");
    EXPECT_EQ(m.x, -45);
    // With 33 ms frames a 50 ms period ticks every second frame.
    WaypointMover w = MakeMover({-50, 400}, 5, 50, "AB");
    int ticks = 0;
    for (int n = 0; n < 10; ++n) {
        const int32_t x = w.x;
        AdvanceMover(w, 33);
        ticks += w.x != x;
    }
    EXPECT_EQ(ticks, 5);
    // One key only: shown for ever.
    WaypointMover single = MakeMover({0, 10}, 1, 10, "Z");
    for (int n = 0; n < 5; ++n) AdvanceMover(single, 10);
    EXPECT_STREQ(single.glyphText, "Z");
    EXPECT_EQ(single.frameIndex, 0);
}

TEST_F(Flames, MergeCopiesOnlyValuesBelowTheLimit) {
    std::vector<uint16_t> frame(FRAME_PIXELS, 0x1111), layer(FRAME_PIXELS, FLAME_EMPTY);
    const uint16_t values[] = {0, 1, 64999, 65000, 65001, 0xFFFF};
    for (int i = 0; i < 6; ++i) layer[1000 + i] = values[i];
    MergeFlames(frame.data(), layer.data());
    const uint16_t expected[] = {0, 1, 64999, 0x1111, 0x1111, 0x1111};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(frame[1000 + i], expected[i]) << values[i];
    EXPECT_EQ(frame[0], 0x1111);
}

TEST_F(Flames, PassLicksUpwardFromPointsAndNeverWritesTheBorder) {
    std::vector<uint16_t> layer(FRAME_PIXELS, FLAME_EMPTY);
    auto at = [&](int x, int y) -> uint16_t& { return layer[y * FRAME_WIDTH + x]; };
    // Thirty points on row 300, 20 columns apart, each with its own value.
    for (int k = 0; k < 30; ++k) at(20 + 20 * k, 300) = static_cast<uint16_t>(0x1000 + k);
    // The border carries a pattern that must survive the pass unchanged (it is only read).
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            if (y < 11 || y > 470 || x < 10 || x > 629) at(x, y) = static_cast<uint16_t>(0x8000 | (x * 7 + y));
    const std::vector<uint16_t> before = layer;
    SeedFlames(flames, 99);
    FlamePass(flames, layer.data());
    int copies = 0, risen = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const uint16_t v = at(x, y);
            if (y < 11 || y > 470 || x < 10 || x > 629) {
                ASSERT_EQ(v, before[y * FRAME_WIDTH + x]) << x << "," << y;
            } else if (v >= 0x1000 && v < 0x1000 + 30) {
                ++copies;
                risen += y < 300;
                // Upward copies drift by one column right to four left per row; a pull from
                // above moves a point down by one row at most.
                const int x0 = 20 + 20 * (v - 0x1000);
                EXPECT_LE(y, 301);
                const int rows = 301 - y;
                EXPECT_GE(x, x0 - 4 * rows) << x << "," << y;
                EXPECT_LE(x, x0 + rows) << x << "," << y;
            } else if (v != FLAME_EMPTY) {
                ASSERT_TRUE(v & 0x8000) << "only border values may be carried inwards";
            }
        }
    EXPECT_GT(copies, 10);
    EXPECT_GT(risen, 3);
    // The same seed gives the same flames; another seed other flames.
    auto run = [this](uint32_t seed) {
        std::vector<uint16_t> l(FRAME_PIXELS, FLAME_EMPTY);
        for (int i = 0; i < FRAME_PIXELS; i += 37) l[i] = static_cast<uint16_t>(i);
        SeedFlames(flames, seed);
        FlamePass(flames, l.data());
        FlamePass(flames, l.data());
        return l;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
    // Captures must repeat on any machine: every instruction set draws what the baseline draws.
    auto runOn = [this](FlameInstructionSet set, std::vector<uint16_t>& l) {
        l.assign(FRAME_PIXELS, FLAME_EMPTY);
        for (int i = 0; i < FRAME_PIXELS; i += 37) l[i] = static_cast<uint16_t>(i);
        SeedFlames(flames, 7);
        return FlamePassOn(set, flames, l.data()) && FlamePassOn(set, flames, l.data());
    };
    std::vector<uint16_t> baseline, wide;
    ASSERT_TRUE(runOn(FlameInstructionSet::Baseline, baseline));
    EXPECT_EQ(baseline, run(7));
    for (FlameInstructionSet set : {FlameInstructionSet::Avx2, FlameInstructionSet::Avx512}) {
        if (runOn(set, wide)) {
            EXPECT_EQ(wide, baseline) << "instruction set " << static_cast<int>(set);
        }
    }
}

TEST_F(Flames, EmptyNeighbourhoodsAreSkippedWithoutChangingThePicture) {
    // The pass only copies values, so marking "no point" with another value must give the same
    // picture with the marks swapped. With FLAME_EMPTY almost every pixel is skipped (only
    // drawn); with the other mark none is. Points sit at every column offset within a group and
    // just outside the area (the border, the rows above and below), where a neighbourhood
    // check that looks too narrowly would miss them.
    constexpr uint16_t OTHER_MARK = 0xFFFE;
    auto layerMarkedWith = [](uint16_t mark) {
        std::vector<uint16_t> l(FRAME_PIXELS, mark);
        auto at = [&](int x, int y) -> uint16_t& { return l[y * FRAME_WIDTH + x]; };
        for (int y = 20; y < 470; y += 18)
            for (int x = 9 + y % 7; x < 632; x += 11) at(x, y) = static_cast<uint16_t>(0x2000 + x + y);
        for (int k = 0; k < 40; ++k) at(5 + k, 471) = at(600 + k, 10) = static_cast<uint16_t>(0x3000 + k);
        for (int y = 15; y < 470; y += 15) at(9, y) = at(630, y + 5) = at(631, y + 9) = static_cast<uint16_t>(0x4000 + y);
        for (int k = 0; k < 300; ++k) at(500 + (k * 53) % 120, 350 + (k * 29) % 115) = static_cast<uint16_t>(k);
        return l;
    };
    for (FlameInstructionSet set :
         {FlameInstructionSet::Baseline, FlameInstructionSet::Avx2, FlameInstructionSet::Avx512}) {
        std::vector<uint16_t> skipped = layerMarkedWith(FLAME_EMPTY), full = layerMarkedWith(OTHER_MARK);
        SeedFlames(flames, 5);
        if (!FlamePassOn(set, flames, skipped.data())) continue;   // not on this processor
        ASSERT_TRUE(FlamePassOn(set, flames, skipped.data()));
        SeedFlames(flames, 5);
        ASSERT_TRUE(FlamePassOn(set, flames, full.data()) && FlamePassOn(set, flames, full.data()));
        int points = 0;
        for (uint16_t& v : full) {
            if (v == OTHER_MARK) v = FLAME_EMPTY;
            points += v != FLAME_EMPTY;
        }
        EXPECT_GT(points, 400);
        EXPECT_EQ(skipped, full) << "instruction set " << static_cast<int>(set);
    }
}

TEST_F(Scene, FadeHidesTheCloudBefore512MsAndAddsTheBlackCloudFrom16320Ms) {
    EXPECT_EQ(FadeLevel(511), 7);
    EXPECT_EQ(FadeLevel(512), 8);
    EXPECT_EQ(FadeLevel(16319), 254);
    EXPECT_EQ(FadeLevel(16320), 255);
    EXPECT_EQ(FadeLevel(1000000), 255);
    EXPECT_EQ(FadeLevel(-1000), 0);   // a clock past 2^31 ms must not index outside the ramp

    // Before 512 ms the cloud is in the layer, but in a grey the merge rejects.
    FrameAt(511);
    SceneProbe p = Probe();
    EXPECT_EQ(p.fadeLevel, 7);
    int inLayer = 0, mergeable = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i) {
        inLayer += p.flameBuffer[i] != FLAME_EMPTY;
        mergeable += p.flameBuffer[i] < FLAME_MERGE_LIMIT;
    }
    EXPECT_GT(inLayer, 1000);
    EXPECT_EQ(mergeable, 0);
    // From 512 ms it reaches the frame.
    FrameAt(512);
    p = Probe();
    int merged = 0;
    for (int i = 0; i < FRAME_PIXELS; ++i) merged += p.flameBuffer[i] < FLAME_MERGE_LIMIT;
    EXPECT_GT(merged, 1000);

    // Black pixels where the layer is empty, in the cloud's corner away from the lines, the
    // ticker, the logo and the walkers: only the sharp black cloud puts them there.
    auto blackCloudPixels = [this] {
        const SceneProbe s = Probe();
        int count = 0;
        for (int y = 300; y < FRAME_HEIGHT; ++y) {
            if (y >= s.lineY - 11 && y <= s.lineY) continue;
            for (int x = 520; x < FRAME_WIDTH; ++x) {
                const int i = y * FRAME_WIDTH + x;
                count += x != s.lineX && s.workFrame[i] == 0 && s.flameBuffer[i] == FLAME_EMPTY;
            }
        }
        return count;
    };
    FrameAt(16000);
    EXPECT_EQ(Probe().fadeLevel, 250);
    EXPECT_EQ(blackCloudPixels(), 0);
    FrameAt(16320);
    EXPECT_EQ(Probe().fadeLevel, 255);
    EXPECT_GT(blackCloudPixels(), 100);
}

TEST_F(Scene, TickerAndColumnMoveOnePixelPer32MsAtAnyFrameRate) {
    for (int frameMs : {16, 32, 33, 64}) {
        SCOPED_TRACE(testing::Message() << frameMs << " ms frames");
        StartLoop();
        for (int n = 1; n <= 100; ++n) {
            FrameAt(n * frameMs);
            const int moved = n * frameMs / 32;
            const SceneProbe p = Probe();
            ASSERT_EQ(p.tickerX, 1000 - moved) << "frame " << n;
            ASSERT_EQ(p.columnY, -400 + moved) << "frame " << n;
        }
    }
    // The column stops once it has reached 70; the ticker goes on.
    StartLoop();
    for (int ms = 99; ms <= 20000; ms += 99) FrameAt(ms);
    EXPECT_EQ(Probe().columnY, 70);
    EXPECT_EQ(Probe().tickerX, 1000 - 19998 / 32);
}

TEST_F(Scene, TopWalkerRidesAtRow32AndTheRiderFollowsTheLogo) {
    FrameAt(700);
    const SceneProbe p = Probe();
    EXPECT_EQ(p.walkers[1]->y, 32);
    EXPECT_EQ(p.walkers[2]->y, static_cast<int32_t>(30 * std::sin(2.0 * 0.7f) + 120));
    EXPECT_EQ(p.walkers[0]->y, 460);
}

TEST_F(Scene, SinesOfFloatAnglesAreTakenInDoublePrecision) {
    // q = t / 6 is a 32-bit float, but its sine and cosine are the double functions of the
    // widened value. The single-precision ones round to exactly 1 where the double ones stay
    // just below it, which moves the lines by a pixel.
    FrameAt(1);   // cos q = 1 - 1.4e-8: the vertical line at trunc(619.99...) = 619, not 620
    EXPECT_EQ(Probe().lineX, 619);
    FrameAt(9424);   // q within 2e-4 of pi/2: sin q = 1 - 2e-8, the line at 459, not 460
    EXPECT_EQ(Probe().lineY, 459);
}

// A digest of everything a run of frames shows: the presented trail and the work frame, frame by
// frame, at a fixed seed and clock. Speed work on the frame must leave it exactly as it is.
TEST_F(Scene, FramesAtAFixedSeedAndClockStayBitIdentical) {
    SeedFlames(scene->flames, 2024);
    uint64_t digest = 1469598103934665603u;
    auto fold = [&digest](const uint16_t* pixels) {
        for (int i = 0; i < FRAME_PIXELS; ++i) digest = (digest ^ pixels[i]) * 1099511628211u;
    };
    // Early frames (invisible cloud), the fading cloud, and frames with the black cloud too.
    for (int32_t ms : {16, 33, 700, 2000, 5003, 9424, 12345, 16320, 17000, 21999})
        for (int n = 0; n < 3; ++n) {
            FrameAt(ms + 16 * n);
            fold(Probe().workFrame);
            fold(HeadlessLastFrame());
        }
    EXPECT_EQ(digest, 0x57575396e7bc182eu) << std::hex << digest;
}

// Two scenes share nothing: run side by side, frame by frame, each shows exactly what it shows
// when it runs alone. Different seeds and frame rates make the two differ in every part (the
// flames, the motion, the fade), so state that leaked from one into the other would show.
TEST_F(Scene, TwoScenesInterleavedFrameByFrameEachShowWhatTheyShowAlone) {
    struct Run {
        uint32_t seed;
        int32_t firstMs, stepMs;
    };
    const Run runs[2] = {{11, 15990, 16}, {77, 500, 33}};
    auto digestOf = [](const uint16_t* pixels) {
        uint64_t digest = 1469598103934665603u;
        for (int i = 0; i < FRAME_PIXELS; ++i) digest = (digest ^ pixels[i]) * 1099511628211u;
        return digest;
    };
    auto start = [](const Run& run) {
        SceneState* s = CreateScene();
        if (!s) return s;
        SeedFlames(s->flames, run.seed);
        SceneSetup(*s, QUIET_WINDOW);
        BeginSceneLoop(*s, QUIET_WINDOW);
        return s;
    };
    // What frame n shows: the work frame and the presented trail.
    auto frame = [&](SceneState& s, const Run& run, int n) {
        ComposeFrame(s, run.firstMs + n * run.stepMs);
        return std::make_pair(digestOf(s.workFrame), digestOf(HeadlessLastFrame()));
    };
    constexpr int FRAMES = 30;
    std::vector<std::pair<uint64_t, uint64_t>> alone[2], together[2];
    for (int k = 0; k < 2; ++k) {
        SceneState* s = start(runs[k]);
        ASSERT_NE(s, nullptr);
        for (int n = 0; n < FRAMES; ++n) alone[k].push_back(frame(*s, runs[k], n));
        DestroyScene(s);
    }
    ASSERT_NE(alone[0], alone[1]);
    SceneState* both[2] = {start(runs[0]), start(runs[1])};
    ASSERT_NE(both[0], nullptr);
    ASSERT_NE(both[1], nullptr);
    for (int n = 0; n < FRAMES; ++n)
        for (int k = 0; k < 2; ++k) together[k].push_back(frame(*both[k], runs[k], n));
    DestroyScene(both[0]);
    DestroyScene(both[1]);
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

TEST_F(Scene, AFrameThatCannotBeShownEndsAFullscreenRunButNotAWindowedOne) {
    HeadlessSetPresentFails(true);
    EXPECT_TRUE(ComposeFrame(*scene, 16)) << "a window just misses the frame";
    BeginSceneLoop(*scene, {44100, false, OutputMode::DirectDrawFullscreen});
    EXPECT_FALSE(ComposeFrame(*scene, 16)) << "a lost fullscreen surface ends the run";
    HeadlessSetPresentFails(false);
    EXPECT_TRUE(ComposeFrame(*scene, 32));
}

namespace {

// Counts look-ups of the tune, then asks the headless table.
int tuneLookups = 0;
const void* CountingFind(const char* type, const char* name) {
    if (std::string(type) == "RCDATA" && std::string(name) == "IDM_MUSIC") ++tuneLookups;
    return HeadlessPlatform()->findResource(type, name);
}

}  // namespace

TEST_F(Scene, SetUpExtractsTheTuneOnlyWhenMusicIsOnAndLeavesNoFilesBehind) {
    HeadlessClearMessages();
    // The tune is among the embedded resources: with music off it is not even looked up; with
    // music on it is written, handed to the player and deleted again, without a message.
    Platform platform = *HeadlessPlatform();
    platform.findResource = CountingFind;
    InstallPlatform(&platform);
    tuneLookups = 0;
    SceneSetup(*scene, QUIET_WINDOW);
    EXPECT_EQ(tuneLookups, 0);
    EXPECT_STREQ(TempDirPath(), "");
    const SoundDevice device = HeadlessSoundDevice();
    Player* music = CreatePlayer(&device);
    SetMusicPlayer(*scene, music);
    SceneSetup(*scene, {44100, true, OutputMode::GdiWindowed});   // the dialog always gives one of its three rates
    EXPECT_EQ(tuneLookups, 1);
    EXPECT_TRUE(PlayerHasSong(music));
    EXPECT_TRUE(HeadlessMessages().empty());
    EXPECT_STREQ(TempDirPath(), "");   // the tune's file and the directory are gone
    EndSceneLoop(*scene);              // the sound device the music opened
    SetMusicPlayer(*scene, nullptr);
    DestroyPlayer(music);
}

namespace {

// Records, for each message box, whether the tune's temporary file was there while it waited.
std::vector<bool> tuneFileAtBox;
void NotingMessageBox(const char* text, const char* caption) {
    std::string dir = TempDirPath();
    tuneFileAtBox.push_back(!dir.empty() && std::filesystem::exists(dir + "/IDM_MUSIC"));
    HeadlessPlatform()->messageBox(text, caption);
}

}  // namespace

TEST_F(Scene, TheTunesFileIsGoneBeforeTheSoundDevicesBoxWaits) {
    // A box waits for the user for as long as they like, and a process killed meanwhile cleans
    // nothing up: the tune's file must be deleted by then.
    HeadlessClearMessages();
    Platform platform = *HeadlessPlatform();
    platform.messageBox = NotingMessageBox;
    InstallPlatform(&platform);
    const SoundDevice device = HeadlessSoundDevice();
    Player* music = CreatePlayer(&device);
    SetMusicPlayer(*scene, music);
    HeadlessSetSoundOpenFails(true);
    tuneFileAtBox.clear();
    SceneSetup(*scene, {44100, true, OutputMode::GdiWindowed});
    HeadlessSetSoundOpenFails(false);
    ASSERT_EQ(HeadlessMessages().size(), 1u);
    EXPECT_EQ(HeadlessMessages()[0].text, "Can't initialize SoundSystem");
    EXPECT_EQ(tuneFileAtBox, std::vector<bool>{false});
    EXPECT_STREQ(TempDirPath(), "");
    EndSceneLoop(*scene);
    SetMusicPlayer(*scene, nullptr);
    DestroyPlayer(music);
}

TEST_F(Scene, SetUpKeepsAFlameSeedGivenBeforeIt) {
    // Seeded before the fixture's set-up, so set-up must not reseed from the clock.
    auto passWith = [this](bool setUpBetween) {
        SeedFlames(scene->flames, 42);
        HeadlessSetTickMs(setUpBetween ? 123457u : 0u);
        if (setUpBetween) SceneSetup(*scene, QUIET_WINDOW);
        std::vector<uint16_t> l(FRAME_PIXELS, FLAME_EMPTY);
        for (int i = 0; i < FRAME_PIXELS; i += 41) l[i] = static_cast<uint16_t>(i);
        FlamePass(scene->flames, l.data());
        return l;
    };
    EXPECT_EQ(passWith(true), passWith(false));
    EXPECT_TRUE(FlamesSeeded(scene->flames));
}
