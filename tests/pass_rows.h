#pragma once
// How long one pass of a module lasts, counted in rows of 6 ticks at 125 BPM, for tests whose
// songs keep that speed: the pass measure's frames over a row's frames, or -1 when the module
// does not load or the pass does not end within 1000 rows.
#include <cstdint>
#include <vector>

#include "player/kvdplayer.h"

inline double PassRowsAtDefaultSpeed(const std::vector<uint8_t>& bytes) {
    constexpr uint32_t RATE = 44100;
    constexpr uint64_t ROW = RATE * 6 * 5 / 250;   // 6 ticks of 2.5 / 125 s
    Player* player = CreatePlayer(nullptr);
    double rows = -1;
    if (PlayerLoadMemory(player, bytes.data(), static_cast<int64_t>(bytes.size()))) {
        const uint64_t frames = PlayerMeasurePasses(player, RATE, 1, 1000 * ROW, nullptr);
        if (frames != PLAYER_NO_FRAME && frames < 1000 * ROW) rows = static_cast<double>(frames) / ROW;
    }
    DestroyPlayer(player);
    return rows;
}
