#pragma once
// The intro scene: one-time set-up on the main thread, then frames on the render thread. The
// scene is handed the run's settings and each frame's time; it does not know what ends a run,
// it only says when a frame could not be shown. The program's spine (app/intro) runs the loop.
#include <cstdint>

#include "platform/platform.h"
#include "scene/mover.h"

struct Player;

// What the run was started with (the settings dialog or the command line).
struct SceneSettings {
    int32_t sampleRate;      // music mixing rate: 11500, 22500 or 44100
    bool musicEnabled;
    OutputMode outputMode;   // how frames are presented
};

// Builds buffers, tables, images, the point cloud and the atlases; starts the music when it is
// enabled; seeds the flames from the clock unless SeedFlames came first. Always 1.
int SceneSetup(const SceneSettings& settings);
// The player the tune plays through, with the sound device the program installed in it; the
// program keeps it until the scene has ended. Null (as at start): music cannot start.
void SetMusicPlayer(Player* player);
// Seeds the flames' random source (capture uses a fixed seed so that frames repeat).
void SeedFlames(uint32_t seed);
// True once SeedFlames has run.
bool FlamesSeeded();

// --- The frame loop: BeginSceneLoop, ComposeFrame for each frame, EndSceneLoop ---
// Creates the three walkers, starts the music's playback when it is enabled and puts the scene's
// motion back to its start (scene time 0).
void BeginSceneLoop(const SceneSettings& settings);
// Composes the frame for sceneMs (milliseconds since BeginSceneLoop, never going back) into the
// work frame and presents it through the trail. Returns whether to go on: false when the frame
// could not be shown fullscreen (a lost surface ends the run; a window just misses a frame).
bool ComposeFrame(int32_t sceneMs);
// Closes the sound device.
void EndSceneLoop();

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
