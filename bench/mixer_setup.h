#pragma once
// The mixer benchmark's set-up, shared by the native benchmarks (bench/mixer_bench.cpp) and the
// page's (app/kvdintro_web/bench.cpp) so that their figures measure the same work: 32 voices
// on one 16-bit sample, mixed into a block of 884 frames (20 ms at 44100 Hz).
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

constexpr int MIX_BENCH_VOICES = 32;
constexpr int32_t MIX_BENCH_FRAMES = 884;

// Steady voices are the common case; ramping voices restart their ramp every block; silent
// voices (zero targets, ramp ended) are only moved along; ping-pong voices turn round many
// times per block.
enum class MixBenchKind { Steady, Ramping, Silent, PingPong };

// A sample of noise-like frames whose loop ends at its last frame, with the guard frame set.
struct MixBenchSample {
    std::vector<int16_t> storage;
    Sample sample = {};
    MixBenchSample(uint32_t length, uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
        storage.resize(length + SAMPLE_GUARD_FRAMES);
        for (uint32_t i = 0; i < length; ++i) storage[i] = int16_t((i * 2654435761u) >> 17);
        sample.data = storage.data();
        sample.length = length;
        sample.loopType = loopType;
        sample.loopStart = loopStart;
        sample.loopLength = loopLength;
        storage[loopStart + loopLength] = loopType == LOOP_PINGPONG ? storage[loopStart + loopLength - 1] : storage[loopStart];
    }
};

inline void SetUpMixBenchVoices(Player& player, Sample& s, MixBenchKind kind) {
    std::memset(static_cast<void*>(player.voices), 0, sizeof player.voices);
    player.mixedChannels = MIX_BENCH_VOICES;   // as a song of 32 channels plays
    for (int i = 0; i < MIX_BENCH_VOICES; ++i) {
        MixVoice& v = player.voices[i];
        v.number = i;
        v.sample = &s;
        v.direction = DIRECTION_FORWARD;
        v.stepInt = kind == MixBenchKind::PingPong ? 2 : 0;
        v.stepFrac = 0x9E3779B9u + uint32_t(i) * 0x01000193u;   // about 0.62 frames, different per voice
        const int32_t gain = kind == MixBenchKind::Silent ? 0 : 100 + i;
        v.leftTarget = v.lastLeftTarget = gain;
        v.rightTarget = v.lastRightTarget = 255 - gain;
        if (kind == MixBenchKind::Silent) v.rightTarget = v.lastRightTarget = 0;
        v.leftLevel = v.leftTarget * 256;
        v.rightLevel = v.rightTarget * 256;
    }
}

// One timed step: the ramping voices get a new target, then the block is cleared and mixed.
inline void MixBenchBlock(Player& player, MixBenchKind kind, int32_t& flip, float* block) {
    if (kind == MixBenchKind::Ramping) {
        flip ^= 64;
        for (int i = 0; i < MIX_BENCH_VOICES; ++i) player.voices[i].leftTarget = 100 + flip;
    }
    std::memset(block, 0, 2 * MIX_BENCH_FRAMES * sizeof(float));
    MixVoices(&player, block, MIX_BENCH_FRAMES);
}
