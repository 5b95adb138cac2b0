// The mixer's speed in voice-frames per second (items_per_second): 32 voices mixed into a block
// of 884 frames (20 ms at 44100 Hz), as FillBlock does between two ticks. Steady voices are the
// common case; ramping voices restart their ramp every block; silent voices (zero targets, ramp
// ended) are only moved along; ping-pong voices turn round many times per block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

constexpr int VOICES = 32;
constexpr int32_t FRAMES = 884;

struct BenchSample {
    std::vector<int16_t> storage;
    Sample sample = {};
    BenchSample(uint32_t length, uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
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

enum class Kind { Steady, Ramping, Silent, PingPong };

void SetUpVoices(Player& player, Sample& s, Kind kind) {
    std::memset(static_cast<void*>(player.voices), 0, sizeof player.voices);
    for (int i = 0; i < VOICES; ++i) {
        MixVoice& v = player.voices[i];
        v.number = i;
        v.sample = &s;
        v.direction = DIRECTION_FORWARD;
        v.stepInt = kind == Kind::PingPong ? 2 : 0;
        v.stepFrac = 0x9E3779B9u + uint32_t(i) * 0x01000193u;   // about 0.62 frames, different per voice
        const int32_t gain = kind == Kind::Silent ? 0 : 100 + i;
        v.leftTarget = v.lastLeftTarget = gain;
        v.rightTarget = v.lastRightTarget = 255 - gain;
        if (kind == Kind::Silent) v.rightTarget = v.lastRightTarget = 0;
        v.leftLevel = v.leftTarget * 256;
        v.rightLevel = v.rightTarget * 256;
    }
}

void MixBlock(benchmark::State& state, Kind kind, uint8_t loopType, uint32_t loopLength) {
    BenchSample s(65536, loopType, 65536 - loopLength, loopLength);
    static Player player;   // one player for all runs: a benchmark's fixture needs no fresh one
    SetUpVoices(player, s.sample, kind);
    std::vector<float> block(2 * FRAMES);
    int32_t flip = 0;
    for (auto _ : state) {
        if (kind == Kind::Ramping) {
            flip ^= 64;
            for (int i = 0; i < VOICES; ++i) player.voices[i].leftTarget = 100 + flip;
        }
        std::memset(block.data(), 0, block.size() * sizeof(float));
        MixVoices(&player, block.data(), FRAMES);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES * FRAMES);
}

void MixSteadyLongLoop(benchmark::State& state) { MixBlock(state, Kind::Steady, LOOP_FORWARD, 60000); }
void MixSteadyShortLoop(benchmark::State& state) { MixBlock(state, Kind::Steady, LOOP_FORWARD, 200); }
void MixRamping(benchmark::State& state) { MixBlock(state, Kind::Ramping, LOOP_FORWARD, 60000); }
void MixSilent(benchmark::State& state) { MixBlock(state, Kind::Silent, LOOP_FORWARD, 200); }
void MixPingPongShortLoop(benchmark::State& state) { MixBlock(state, Kind::PingPong, LOOP_PINGPONG, 100); }

void ConvertBlock(benchmark::State& state) {
    std::vector<float> block(2 * FRAMES);
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(int(i * 97 % 80000) - 40000) + 0.5f;
    std::vector<int16_t> pcm(2 * FRAMES);
    for (auto _ : state) {
        ConvertToPcm16(pcm.data(), block.data(), FRAMES);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
}

}  // namespace

BENCHMARK(MixSteadyLongLoop);
BENCHMARK(MixSteadyShortLoop);
BENCHMARK(MixRamping);
BENCHMARK(MixSilent);
BENCHMARK(MixPingPongShortLoop);
BENCHMARK(ConvertBlock);
