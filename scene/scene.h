#pragma once
// The intro scene: one-time set-up on the main thread, then frames on the render thread. The
// scene is handed the run's settings and each frame's time; it does not know what ends a run,
// it only says when a frame could not be shown. The program's spine (app/intro) runs the loop.
//
// Everything a scene changes lives in its record, SceneState, which every call takes first: two
// scenes can run side by side, and a test starts from a fresh one.
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "raster/glyph_atlas.h"
#include "raster/matrix.h"
#include "raster/raster.h"
#include "resources/bitmap.h"
#include "scene/mover.h"

struct Player;

// What the run was started with (the settings dialog or the command line).
struct SceneSettings {
    int32_t sampleRate;      // music mixing rate: 11500, 22500 or 44100
    bool musicEnabled;
    OutputMode outputMode;   // how frames are presented
};

constexpr int32_t CLOUD_POINTS = 4096;
constexpr int32_t FLAME_LANES = 32;   // flame pixels decided together, one generator each

// The flames' random source: our own xorshift generators, one per vector lane (see flames.cpp).
struct FlameState {
    // First draws: 32-bit generators, each step giving two 16-bit numbers, one per pixel.
    uint32_t caseState[FLAME_LANES / 2];
    // Second draws: one 32-bit generator per lane, stepped only for the pixels that take case 1,
    // kept as low and high 16-bit halves so that every lane operation stays 16 bits wide.
    uint16_t driftLowState[FLAME_LANES];
    uint16_t driftHighState[FLAME_LANES];
    bool seeded;   // set by SeedFlames: set-up then keeps the seed instead of taking the clock's
};

// One scene: its frames, the images and atlases it draws with, its motion and its flames.
// About 1.4 MB: made with CreateScene.
struct SceneState {
    alignas(64) uint16_t workFrame[FRAME_PIXELS];
    alignas(64) uint16_t flameBuffer[FRAME_PIXELS];
    Trail trail;                 // the presented picture, mixed from the work frames
    Vector3 cloudPoints[CLOUD_POINTS];
    ShadedImage logoImage;
    ShadedImage bannerImage;
    PreparedImage logoPicture;     // the logo and the banner as their blits draw them, made once
    PreparedImage bannerPicture;   // at set-up (none without memory: then drawn pixel by pixel)
    std::optional<GlyphAtlas> figuresAtlas;
    std::optional<GlyphAtlas> fontAtlas;
    FlameState flames;

    // The loop's own state.
    OutputMode outputMode;
    int32_t lastFrameMs;
    int32_t tickerX;
    int32_t columnY;
    int32_t motionRemainderMs;   // scene time not yet turned into ticker and column pixels
    Matrix3 sceneRotation;
    WaypointMover walkers[3];    // bottom walker, top walker, logo rider
    int32_t fadeLevel;
    int32_t lineX, lineY;
    Player* music;   // the program's player for the tune; null: no music can start
};

// A new scene, all zero and without music; null when there is no memory for one. DestroyScene
// gives back it and its images (null does nothing).
SceneState* CreateScene();
void DestroyScene(SceneState* scene);

// Builds buffers, tables, images, the point cloud and the atlases; starts the music when it is
// enabled; seeds the flames from the clock unless SeedFlames came first. Always 1.
int SceneSetup(SceneState& scene, const SceneSettings& settings);
// The player the tune plays through, with the sound device the program installed in it; the
// program keeps it until the scene has ended. Null (as at start): music cannot start.
void SetMusicPlayer(SceneState& scene, Player* player);
// Seeds the flames' random source (capture uses a fixed seed so that frames repeat).
void SeedFlames(FlameState& flames, uint32_t seed);
// True once SeedFlames has run.
bool FlamesSeeded(const FlameState& flames);

// --- The frame loop: BeginSceneLoop, ComposeFrame for each frame, EndSceneLoop ---
// Creates the three walkers, starts the music's playback when it is enabled and puts the scene's
// motion back to its start (scene time 0).
void BeginSceneLoop(SceneState& scene, const SceneSettings& settings);
// Composes the frame for sceneMs (milliseconds since BeginSceneLoop, never going back) into the
// work frame and presents it through the trail. Returns whether to go on: false when the frame
// could not be shown fullscreen (a lost surface ends the run; a window just misses a frame).
bool ComposeFrame(SceneState& scene, int32_t sceneMs);
// Closes the sound device.
void EndSceneLoop(SceneState& scene);
// AdvanceMover, then draws the mover's glyphText with the figures atlas into the work frame.
void StepMover(SceneState& scene, WaypointMover& mover, int32_t dt);

// --- The flame layer ---
constexpr uint16_t FLAME_EMPTY = 0xFFFF;        // marks a layer pixel with no point in it
constexpr uint16_t FLAME_MERGE_LIMIT = 65000;   // layer pixels at or above it never reach the frame
// One pass of the flames, in place, over rows 470 up to 11 and columns 10 to 629, drawing from
// flames. Uses the widest vectors the processor has; the picture is the same on every
// instruction set.
void FlamePass(FlameState& flames, uint16_t* layer);
// The same pass on one instruction set; false (and nothing done) where the processor lacks it.
// Tests compare the versions.
enum class FlameInstructionSet { Baseline, Avx2, Avx512 };
bool FlamePassOn(FlameInstructionSet set, FlameState& flames, uint16_t* layer);
// frame[i] = layer[i] wherever layer[i] < FLAME_MERGE_LIMIT.
void MergeFlames(uint16_t* frame, const uint16_t* layer);
// The fade level L for a scene time: one step per 64 ms, kept within 0 .. 255.
int32_t FadeLevel(int32_t sceneMs);

// --- What the last frame was made of (tests and tools; read-only) ---
struct SceneProbe {
    const uint16_t* workFrame;
    const uint16_t* flameBuffer;
    const uint16_t* greyRamp;
    const WaypointMover* walkers[3];   // bottom walker, top walker, logo rider
    int32_t tickerX;
    int32_t columnY;
    int32_t fadeLevel;                 // L of the last frame
    int32_t lineX, lineY;
};
SceneProbe ProbeScene(const SceneState& scene);
