// The mixer's speed in voice-frames per second (items_per_second): 32 voices mixed into a block
// of 884 frames (20 ms at 44100 Hz), as FillBlock does between two ticks. Steady voices are the
// common case; ramping voices restart their ramp every block; silent voices (zero targets, ramp
// ended) are only moved along; ping-pong voices turn round many times per block. MixNearest ..
// MixSinc give each interpolation kernel's speed on the steady voices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/mixer_setup.h"

namespace {

constexpr int VOICES = MIX_BENCH_VOICES;
constexpr int32_t FRAMES = MIX_BENCH_FRAMES;
using Kind = MixBenchKind;

void MixBlock(benchmark::State& state, Kind kind, uint8_t loopType, uint32_t loopLength) {
    MixBenchSample s(65536, loopType, 65536 - loopLength, loopLength);
    static Player player;   // one player for all runs: a benchmark's fixture needs no fresh one
    SetUpMixBenchVoices(player, s.sample, kind);
    std::vector<float> block(2 * FRAMES);
    int32_t flip = 0;
    for (auto _ : state) {
        MixBenchBlock(player, kind, flip, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES * FRAMES);
}

void MixSteadyLongLoop(benchmark::State& state) { MixBlock(state, Kind::Steady, LOOP_FORWARD, 60000); }
void MixSteadyShortLoop(benchmark::State& state) { MixBlock(state, Kind::Steady, LOOP_FORWARD, 200); }
void MixRamping(benchmark::State& state) { MixBlock(state, Kind::Ramping, LOOP_FORWARD, 60000); }
void MixSilent(benchmark::State& state) { MixBlock(state, Kind::Silent, LOOP_FORWARD, 200); }
void MixPingPongShortLoop(benchmark::State& state) { MixBlock(state, Kind::PingPong, LOOP_PINGPONG, 100); }

// Each interpolation kernel on the steady voices of the long loop: what --interpolation costs.
void MixInterpolated(benchmark::State& state, MixInterpolation interpolation) {
    MixBenchSample s(65536, LOOP_FORWARD, 65536 - 60000, 60000);
    static Player player;
    SetUpMixBenchVoices(player, s.sample, Kind::Steady);
    player.taps.interpolation = interpolation;
    std::vector<float> block(2 * FRAMES);
    int32_t flip = 0;
    for (auto _ : state) {
        MixBenchBlock(player, Kind::Steady, flip, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    player.taps.interpolation = MixInterpolation::Linear;
    state.SetItemsProcessed(int64_t(state.iterations()) * VOICES * FRAMES);
}

void MixNearest(benchmark::State& state) { MixInterpolated(state, MixInterpolation::Nearest); }
void MixLinear(benchmark::State& state) { MixInterpolated(state, MixInterpolation::Linear); }
void MixCubic(benchmark::State& state) { MixInterpolated(state, MixInterpolation::Cubic); }
void MixSinc(benchmark::State& state) { MixInterpolated(state, MixInterpolation::Sinc); }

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
BENCHMARK(MixNearest);
BENCHMARK(MixLinear);
BENCHMARK(MixCubic);
BENCHMARK(MixSinc);
BENCHMARK(ConvertBlock);
