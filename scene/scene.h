#pragma once
// The intro scene: one-time set-up on the main thread, then the frame loop on the render thread.
// The pieces of a frame are exposed too, so that tests, benchmarks and capture can run frames
// one at a time on the headless platform.
#include <cstdint>

#include "scene/mover.h"

struct Player;

// Builds buffers, tables, images, the point cloud and the atlases; starts the music when it is
// enabled; seeds the flames from the clock unless SeedFlames came first. Always 1.
int SceneSetup();
// Composes and presents frames while running is set; closes the sound device at the end.
void RunScene();
// The player the tune plays through, with the sound device the program installed in it; the
// program keeps it until the scene has ended. Null (as at start): music cannot start.
void SetMusicPlayer(Player* player);
// Milliseconds since the frame loop started.
int32_t SceneMs();
// Seeds the flames' random source (capture uses a fixed seed so that frames repeat).
void SeedFlames(uint32_t seed);
// True once SeedFlames has run.
bool FlamesSeeded();

// --- One frame at a time (RunScene is BeginSceneLoop, playback, then ComposeFrame in a loop) ---
// Creates the three walkers and starts the scene clock at the current ElapsedMs.
void BeginSceneLoop();
// Composes one frame into the work frame and presents it through the trail.
void ComposeFrame();

// --- The flame layer ---
constexpr uint16_t FLAME_EMPTY = 0xFFFF;        // marks a layer pixel with no point in it
constexpr uint16_t FLAME_MERGE_LIMIT = 65000;   // layer pixels at or above it never reach the frame
// One pass of the flames, in place, over rows 470 up to 11 and columns 10 to 629. Uses the
// widest vectors the processor has; the picture is the same on every instruction set.
void FlamePass(uint16_t* layer);
// The same pass on one instruction set; false (and nothing done) where the processor lacks it.
// Tests compare the versions.
enum class FlameInstructionSet { Baseline, Avx2, Avx512 };
bool FlamePassOn(FlameInstructionSet set, uint16_t* layer);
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
SceneProbe ProbeScene();
