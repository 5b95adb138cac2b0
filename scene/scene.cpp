// The intro scene: set-up of buffers, tables, images, the point cloud and the atlases, and the
// composition of each frame, from the background to the presented trail.
//
// Index
//   --- State ---            the texts the frame shows (the record itself is in scene.h)
//   --- Set-up ---           the compile-time grey tables, CreateScene, SceneSetup
//   --- Fade ---             the fade level (the flame pass itself is in flames.cpp)
//   --- Frame ---            ComposeFrame, step by step
//   --- Loop ---             BeginSceneLoop, EndSceneLoop, StepMover
#include "scene/scene.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "player/kvdplayer.h"
#include "platform/platform.h"
#include "raster/glyph_atlas.h"
#include "raster/matrix.h"
#include "raster/raster.h"
#include "resources/bitmap.h"
#include "resources/extract.h"
#include "video/pixel_format.h"

namespace {

// --- State ---

static_assert(CLOUD_POINTS % 4 == 0, "the cloud is plotted four points at a time");

const char* const CREDITS =
    "this little code was written by pildek who was helped by the little zorp which was loudly "
    "sounded by fandu. we are all living in a computer. in this world defined as a scene. hello. "
    "we love u all.";
const char* const FOOTER = "we are all .little .computer .people. living in our little world...";
const char* const COLUMN = "morbelix intro factory";

// --- Set-up ---

// The greys of the fade and of the boxes, and each grey brightened: every channel times 16, 8
// and 16 for red, green and blue, up to full. The boxes take their colour only from brightened
// greys, so these 256 stand for the whole brightening table over every pixel value.
struct GreyTables {
    uint16_t greyRamp[256];
    uint16_t brightGreys[256];
};

constexpr uint16_t Brighten(uint16_t v) {
    const int32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return static_cast<uint16_t>(PackRgb565(16 * r > 255 ? 255 : 16 * r, 8 * g > 255 ? 255 : 8 * g,
                                            16 * b > 255 ? 255 : 16 * b));
}

constexpr GreyTables BuildGreyTables() {
    GreyTables t{};
    for (int32_t j = 0; j < 256; ++j) {
        t.greyRamp[j] = static_cast<uint16_t>(PackRgb565(j, j, j));
        t.brightGreys[j] = Brighten(t.greyRamp[j]);
    }
    return t;
}

constexpr GreyTables GREYS = BuildGreyTables();
// Text is drawn in black: every ink of the atlases' 16 is PackRgb565(0, 0, 0).
constexpr uint16_t INK_TABLE[16] = {};

void BuildCloud(Vector3* points) {
    const float k1 = 1.0f / 191, k2 = 1.0f / 181, k3 = 1.0f / 157, k4 = 1.0f / 203;
    for (int32_t i = 0; i < CLOUD_POINTS; ++i) {
        const float f = static_cast<float>(i);
        // The angles are float products; their sines are taken in double, as everywhere.
        const Vector3 v{static_cast<float>(16 * std::sin(static_cast<double>(f * k1)) + 64), 0, 60};
        const Matrix3 z = RotationZ(-6.283 * std::cos(static_cast<double>(f * k2)));
        const Matrix3 y = RotationY(6.283 * std::cos(static_cast<double>(f * k3)));
        const Matrix3 x = RotationX(6.283 * std::sin(static_cast<double>(f * k4)));
        points[i] = Transform(Multiply(Multiply(x, y), z), v);
    }
}

// The tune goes through a temporary file in the run's private directory, which the player
// start reads. The file is deleted before the message about the sound device can wait for the
// user, so a run killed meanwhile leaves at most an empty private directory.
void StartTune(SceneState& scene, const SceneSettings& settings) {
    ExtractResourceToFile("IDM_MUSIC");
    char path[1024];
    const bool started = !TempFilePath("IDM_MUSIC", path, sizeof path) ||
                         StartMusic(scene.music, path, uint32_t(settings.sampleRate));
    DeleteTempFile("IDM_MUSIC");
    if (!started) PlatformMessageBox("Can't initialize SoundSystem", "[tUVA]");
}

}  // namespace

SceneState* CreateScene() { return new (std::nothrow) SceneState{}; }

void DestroyScene(SceneState* scene) {
    if (!scene) return;
    FreeShadedImage(scene->logoImage);
    FreeShadedImage(scene->bannerImage);
    FreePreparedImage(scene->logoPicture);
    FreePreparedImage(scene->bannerPicture);
    delete scene;
}

int SceneSetup(SceneState& scene, const SceneSettings& settings) {
    std::memset(scene.workFrame, 0, sizeof scene.workFrame);
    std::memset(scene.flameBuffer, 0, sizeof scene.flameBuffer);
    if (settings.musicEnabled) StartTune(scene, settings);
    // Built once per run; a second set-up (tests) gives the first one's images back.
    FreeShadedImage(scene.logoImage);
    FreeShadedImage(scene.bannerImage);
    LoadShadedImage("IDB_KVD", scene.logoImage);
    LoadShadedImage("IDB_KVDOVER", scene.bannerImage);
    PrepareShaded(scene.logoImage, scene.logoPicture);
    PrepareSmoothed(scene.bannerImage, scene.bannerPicture);
    InitTrail(scene.trail);
    BuildCloud(scene.cloudPoints);

    // On the stack, so that the library keeps no table of pointers of its own.
    const char* const FIGURE_ROWS[] = {"123456789", "ABCDEFGH ", nullptr};
    scene.figuresAtlas.emplace("IDB_FIGURES");
    scene.figuresAtlas->SetClip(0, 0, 640, 480);
    scene.figuresAtlas->LayoutRows(FIGURE_ROWS, 12, 14);
    const char* const FONT_ROWS[] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:;/-+'!?()\"* ", nullptr};
    scene.fontAtlas.emplace("IDB_FONT");
    scene.fontAtlas->SetClip(0, 0, 640, 480);
    scene.fontAtlas->LayoutRows(FONT_ROWS, 4, 11);

    // Every extraction is done: leave no temporary directory behind while the intro runs.
    CleanupTempDir();
    // Normal runs differ from one another; a capture seeds before set-up and keeps its seed.
    if (!FlamesSeeded(scene.flames)) SeedFlames(scene.flames, PlatformTickMs());
    return 1;
}

// --- Fade ---

int32_t FadeLevel(int32_t sceneMs) {
    // The scene clock is a 32-bit millisecond count, negative after about 24.8 days; the level
    // indexes the grey ramp, so it stays within 0 .. 255 whatever the clock says.
    const int32_t level = sceneMs / 64;
    return level > 255 ? 255 : level < 0 ? 0 : level;
}

// --- Frame ---

namespace {

// Turns every cloud point by this frame's rotation and plots it. The scale depends only on the
// point's group (index / groupSize), so its sine is taken once per group. Four points go through
// the transform and the projection together, lane for lane the same float operations and tests
// as Transform and PlotProjected, so the pixels are the same.
void PlotCloud(const SceneState& scene, uint16_t* target, uint16_t colour, int32_t secs, int32_t groupSize) {
    using Floats4 = float __attribute__((vector_size(16)));
    using Ints4 = int32_t __attribute__((vector_size(16)));
    float groupScale[CLOUD_POINTS / 500 + 1];
    const int32_t groups = (CLOUD_POINTS - 1) / groupSize + 1;
    for (int32_t g = 0; g < groups; ++g)
        groupScale[g] = static_cast<float>(1 + std::sin(static_cast<double>(secs >> g)));
    assert(groupSize % 4 == 0 && "four points at a time stay within one group");
    const Vector3* m = scene.sceneRotation.rows;
    const Floats4 m00 = Floats4{} + m[0].x, m10 = Floats4{} + m[1].x, m20 = Floats4{} + m[2].x;
    const Floats4 m01 = Floats4{} + m[0].y, m11 = Floats4{} + m[1].y, m21 = Floats4{} + m[2].y;
    const Floats4 m02 = Floats4{} + m[0].z, m12 = Floats4{} + m[1].z, m22 = Floats4{} + m[2].z;
    for (int32_t i = 0; i < CLOUD_POINTS; i += 4) {
        const Vector3* v = scene.cloudPoints + i;
        const Floats4 x = {v[0].x, v[1].x, v[2].x, v[3].x};
        const Floats4 y = {v[0].y, v[1].y, v[2].y, v[3].y};
        const Floats4 z = {v[0].z, v[1].z, v[2].z, v[3].z};
        const Floats4 px = x * m00 + y * m10 + z * m20;
        const Floats4 py = x * m01 + y * m11 + z * m21;
        const Floats4 pz = x * m02 + y * m12 + z * m22;
        const Floats4 d = (pz + 64.0f) * groupScale[i / groupSize];
        const Floats4 qx = px * 32.0f / d;
        const Floats4 qy = py * 32.0f / d;
        // PlotProjected's tests, lane by lane: within the 32-bit range (so never NaN), then on the frame.
        constexpr float LIMIT = 2147483648.0f;
        Ints4 on = (qx > -LIMIT) & (qx < LIMIT) & (qy > -LIMIT) & (qy < LIMIT);
        const Floats4 fx = qx + 560.0f, fy = qy + 400.0f;
        on &= (fx > -1.0f) & (fx < static_cast<float>(FRAME_WIDTH)) & (fy > -1.0f) &
              (fy < static_cast<float>(FRAME_HEIGHT));
        // Only lanes on the frame are converted (the others become 0 first): truncation toward zero.
        const Ints4 ix = __builtin_convertvector(on ? fx : Floats4{}, Ints4);
        const Ints4 iy = __builtin_convertvector(on ? fy : Floats4{}, Ints4);
        const Ints4 at = iy * FRAME_WIDTH + ix;
        for (int k = 0; k < 4; ++k)
            if (on[k]) target[at[k]] = colour;
    }
}

// Pixels of ticker and column motion in this frame: one per 32 ms of scene time, with the
// remainder carried to the next frame so that fast frame rates still move them.
int32_t MotionPixels(SceneState& scene, int32_t dt) {
    const int32_t total = scene.motionRemainderMs + dt;
    scene.motionRemainderMs = total % 32;
    return total / 32;
}

}  // namespace

bool ComposeFrame(SceneState& s, int32_t sceneMs) {
    assert(s.fontAtlas && s.figuresAtlas && "SceneSetup runs before the first frame");
    uint16_t* frame = s.workFrame;
    const float t = static_cast<float>(sceneMs * 0.001);
    const int32_t dt = sceneMs - s.lastFrameMs;
    s.lastFrameMs = sceneMs;

    // The logo is opaque and lies wholly inside the frame, so the background goes only around
    // it: the same picture as filling everything and blitting over it.
    const double s2 = std::sin(2.0 * t);
    const int32_t logoY = static_cast<int32_t>(30 * s2 + 113);
    const ShadedImage& logo = s.logoImage;
    FillFrameAround(frame, logo.pixels ? logo.shades[31 * 256 + logo.pixels[0]] : 0, 120, logoY,
                    logo.pixels ? logo.width : 0, logo.height);
    s.walkers[2].y = static_cast<int32_t>(30 * s2 + 120);
    FillFrame(s.flameBuffer, FLAME_EMPTY);
    if (s.logoPicture.pixels) BlitPrepared(frame, 120, logoY, s.logoPicture);
    else BlitShaded(frame, 120, logoY, logo);
    if (s.bannerPicture.pixels) BlitPrepared(frame, 145, 340, s.bannerPicture);
    else BlitSmoothed(frame, 145, 340, s.bannerImage);

    // Sines and cosines are always taken in double: a float argument is widened first, never
    // handed to the single-precision overload (which rounds, e.g. sin to exactly 1 near pi/2).
    const double a = t * 0.1f;
    s.sceneRotation = Multiply(Multiply(RotationX(6.28 * std::sin(a)), RotationY(6.28 * std::cos(a))),
                               RotationZ(-6.28 * std::sin(a)));
    const int32_t level = FadeLevel(sceneMs);
    s.fadeLevel = level;
    const uint16_t fade = GREYS.greyRamp[255 - level];
    const int32_t secs = static_cast<int32_t>(t);
    PlotCloud(s, s.flameBuffer, fade, secs, 1000);

    FlamePass(s.flames, s.flameBuffer);
    MergeFlames(frame, s.flameBuffer);
    if (level == 255) PlotCloud(s, frame, 0, secs, 500);

    // The wave of boxes, each in a brightened grey.
    const double k = 6 * std::sin(static_cast<double>(t)) + 6;
    for (int32_t i = 0; i < 20; ++i) {
        const int32_t y = static_cast<int32_t>(i * std::cos(0.5 * i * t) + 30);
        BlendBox(frame, 30 * i + 25, y, 20, 20, static_cast<uint16_t>(i * k), GREYS.brightGreys);
        if (i == 0) s.walkers[1].y = y + 2;
    }
    BlendBox(frame, 30, 25, 20, 20, 0, GREYS.brightGreys);
    const double q = t * (1.0f / 6);
    const double s6 = std::sin(q);
    const double pulses[3][3] = {{50, 60, std::sin(0.25 * t)}, {105, 60, s2}, {50, 115, s6}};
    for (const auto& p : pulses)
        BlendBox(frame, static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), 50, 50,
                 static_cast<uint16_t>(50 * (p[2] + 1)), GREYS.brightGreys);

    const int32_t moved = MotionPixels(s, dt);
    s.tickerX -= moved;
    s.lineY = static_cast<int32_t>(220 * s6 + 240);
    s.lineX = static_cast<int32_t>(300 * std::cos(q) + 320);
    s.fontAtlas->DrawString(frame, INK_TABLE, FRAME_WIDTH, CREDITS, s.tickerX, s.lineY - 11);
    DrawLine(frame, 0, s.lineY, 639, s.lineY, fade);
    DrawLine(frame, s.lineX, 0, s.lineX, 479, fade);
    s.fontAtlas->DrawString(frame, INK_TABLE, FRAME_WIDTH, FOOTER, 10, 445);

    if (s.columnY < 70) s.columnY += moved;
    for (int32_t j = 0; COLUMN[j]; ++j) {
        const char letter[2] = {COLUMN[j], '\0'};
        s.fontAtlas->DrawString(frame, INK_TABLE, FRAME_WIDTH, letter, 10, s.columnY + 10 * j);
    }

    for (WaypointMover& walker : s.walkers) StepMover(s, walker, dt);
    return PresentWithTrail(s.trail, frame, s.outputMode) || s.outputMode != OutputMode::DirectDrawFullscreen;
}

// --- Loop ---

void StepMover(SceneState& scene, WaypointMover& mover, int32_t dt) {
    AdvanceMover(mover, dt);
    if (scene.figuresAtlas)
        scene.figuresAtlas->DrawString(scene.workFrame, INK_TABLE, FRAME_WIDTH, mover.glyphText, mover.x, mover.y);
}

namespace {

void CreateWalkers(SceneState& scene) {
    static const int32_t BOTTOM[] = {-50, 400, 200, 300, 0};
    static const int32_t TOP[] = {-50, 550, 600, 550};
    static const int32_t RIDER[] = {400, 400};
    WaypointMover* w = scene.walkers;
    for (int i = 0; i < 3; ++i) w[i] = WaypointMover{};
    w[0].SetWaypoints(5, BOTTOM);
    w[0].Configure(5, 50, 460, "ABCDEFGHD");
    w[1].SetWaypoints(4, TOP);
    w[1].Configure(5, 200, 8, "ABCDEFGHGFEDCBA");
    w[2].SetWaypoints(2, RIDER);
    w[2].Configure(0, 100, 120, "123456789");
}

void StartSceneClock(SceneState& scene) {
    scene.columnY = -400;
    scene.tickerX = 1000;
    scene.lastFrameMs = 0;
    scene.motionRemainderMs = 0;
}

}  // namespace

void BeginSceneLoop(SceneState& scene, const SceneSettings& settings) {
    CreateWalkers(scene);
    scene.outputMode = settings.outputMode;
    if (settings.musicEnabled) PlayerStartPlayback(scene.music);
    StartSceneClock(scene);
}

void EndSceneLoop(SceneState& scene) { PlayerCloseDevice(scene.music); }

void SetMusicPlayer(SceneState& scene, Player* player) { scene.music = player; }

SceneProbe ProbeScene(const SceneState& s) {
    return {s.workFrame, s.flameBuffer, GREYS.greyRamp, {&s.walkers[0], &s.walkers[1], &s.walkers[2]},
            s.tickerX, s.columnY, s.fadeLevel, s.lineX, s.lineY};
}
