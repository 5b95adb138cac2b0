#pragma once
// The intro scene: one-time set-up on the main thread, then the frame loop on the render thread.
#include <cstdint>

// Builds buffers, tables, images, the point cloud and the atlases; starts the music when it is
// enabled. Always 1.
int SceneSetup();
// Composes and presents frames while running is set; closes the sound device at the end.
void RunScene();
// Milliseconds since the frame loop started.
int32_t SceneMs();
// Seeds the flames' random source (capture uses a fixed seed so that frames repeat).
void SeedFlames(uint32_t seed);
