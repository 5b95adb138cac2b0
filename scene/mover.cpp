// Waypoint movers: configuration and the tick logic. Drawing lives with the scene (StepMover),
// which owns the frame and the figures atlas.
#include "scene/mover.h"

#include <cstring>

void WaypointMover::SetWaypoints(int32_t count, const int32_t* positions) {
    waypointCount = !positions || count < 0 ? 0 : count < MOVER_MAX_WAYPOINTS ? count : MOVER_MAX_WAYPOINTS;
    for (int32_t i = 0; i < waypointCount; i++) waypoints[i] = positions[i];
}

void WaypointMover::Configure(int32_t stepPixels, int32_t tickMs, int32_t top, const char* keys) {
    stepSize = stepPixels;
    periodMs = tickMs;
    y = top;
    size_t length = keys ? std::strlen(keys) : 0;
    if (length > MOVER_MAX_FRAMES) length = MOVER_MAX_FRAMES;
    if (length) std::memcpy(frames, keys, length);
    frames[length] = '\0';
    lastFrame = static_cast<int32_t>(length) - 1;
    x = waypointCount == 0 ? 0 : waypoints[0];
}

void AdvanceMover(WaypointMover& mover, int32_t dt) {
    WaypointMover& m = mover;
    m.glyphText[0] = m.frames[m.frameIndex];
    m.glyphText[1] = '\0';
    m.accumulatedMs += dt;
    if (m.accumulatedMs < m.periodMs) return;

    m.frameIndex = m.frameIndex < m.lastFrame ? m.frameIndex + 1 : 0;
    m.accumulatedMs = 0;   // the excess is dropped: never more than one tick per frame
    if (m.waypointCount == 0) return;
    // The list is read cyclically: the segment that starts at the last waypoint heads for the
    // first, which agrees with the index returning to 0 once that segment is passed.
    const int32_t from = m.waypoints[m.waypointIndex];
    const int32_t to = m.waypoints[(m.waypointIndex + 1) % m.waypointCount];
    bool passed;
    if (from <= to) {
        m.velocity = m.stepSize;
        passed = m.x > to;
    } else {
        m.velocity = -m.stepSize;
        passed = m.x < to;
    }
    if (passed) m.waypointIndex = m.waypointIndex >= m.waypointCount - 1 ? 0 : m.waypointIndex + 1;
    m.x += m.velocity;
}
