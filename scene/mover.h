#pragma once
// The walking figures: a one-glyph sprite that cycles through a string of frame keys and, on the
// same beat, walks horizontally from waypoint to waypoint, turning once it has passed one.
#include <cstdint>

// The longest key string and waypoint list a mover keeps; longer ones are cut to fit.
constexpr int32_t MOVER_MAX_FRAMES = 31;
constexpr int32_t MOVER_MAX_WAYPOINTS = 8;

struct WaypointMover {
    char glyphText[4] = {};            // the current frame key as a one-character string
    char frames[MOVER_MAX_FRAMES + 1] = {};  // the frame keys
    int32_t y = 450;                   // top of the glyph
    int32_t lastFrame = 0;             // index of the last key in frames
    int32_t waypointCount = 0;
    int32_t velocity = 0;              // +stepSize or -stepSize: the current segment's x step
    int32_t stepSize = 0;              // pixels per tick
    int32_t frameIndex = 0;
    int32_t periodMs = 100;            // milliseconds per tick
    int32_t x = 0;                     // left edge of the glyph
    int32_t waypointIndex = 0;         // the waypoint the current segment starts from
    int32_t accumulatedMs = 0;         // time gathered toward the next tick
    int32_t waypoints[MOVER_MAX_WAYPOINTS] = {};  // x positions, waypointCount of them

    void SetWaypoints(int32_t count, const int32_t* positions);
    // After SetWaypoints: sets the step, the period, y and the keys, and starts at the first waypoint.
    void Configure(int32_t stepPixels, int32_t tickMs, int32_t top, const char* keys);
};

// Advances by dt milliseconds: at most one tick per call, however long dt is. On a tick the key
// moves on and x takes one step of the current segment; the segment after the last waypoint
// heads back to the first. glyphText keeps the key from before the tick.
void AdvanceMover(WaypointMover& mover, int32_t dt);
// The scene's StepMover (scene/scene.h) advances a mover and draws it.
