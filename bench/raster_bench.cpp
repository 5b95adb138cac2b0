// The raster hot loops against the memory-bandwidth floor: the trail mix (two frames read, one
// written) and a full-frame fill (one frame written). vs_floor is the loop's speed as a
// fraction of memcpy/memset moving the same bytes; 1.0 is as fast as memory allows.
#include <benchmark/benchmark.h>

#include <vector>

#include "bandwidth.h"
#include "raster/raster.h"

namespace {

constexpr double FRAME_BYTES = FRAME_PIXELS * 2.0;

void TrailMix(benchmark::State& state) {
    std::vector<uint16_t> frame(FRAME_PIXELS), trail(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; ++i) frame[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    auto mix = [&] {
        MixTrail(trail.data(), frame.data(), FRAME_PIXELS / 2);
        benchmark::DoNotOptimize(trail.data());
    };
    for (auto _ : state) {
        mix();
        benchmark::ClobberMemory();
    }
    const double traffic = 3 * FRAME_BYTES;   // frame and trail read, trail written
    bandwidth::ReportAgainstFloor(state, traffic, bandwidth::CopySeconds(static_cast<size_t>(traffic)), mix);
}
BENCHMARK(TrailMix);

void FullFrameFill(benchmark::State& state) {
    std::vector<uint16_t> frame(FRAME_PIXELS);
    uint16_t colour = 0xF7BE;
    auto fill = [&] {
        FillFrame(frame.data(), colour++);
        benchmark::DoNotOptimize(frame.data());
    };
    for (auto _ : state) {
        fill();
        benchmark::ClobberMemory();
    }
    bandwidth::ReportAgainstFloor(state, FRAME_BYTES, bandwidth::SetSeconds(static_cast<size_t>(FRAME_BYTES)), fill);
}
BENCHMARK(FullFrameFill);

}  // namespace
