#pragma once
// The memory-bandwidth floor that the hot loops are measured against: the time that memcpy or
// memset needs to move the same number of bytes, best of several runs, in bytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace bandwidth {

// Best time of one call of work(), over enough runs to fill about 50 ms.
template <typename Work>
double BestSeconds(Work work) {
    using Clock = std::chrono::steady_clock;
    double best = 1e9, spent = 0;
    for (int run = 0; run < 10000 && (spent < 0.05 || run < 20); ++run) {
        const auto start = Clock::now();
        work();
        benchmark::ClobberMemory();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

// Seconds for memcpy to read and write `bytes` bytes in all (bytes / 2 copied).
inline double CopySeconds(size_t bytes) {
    std::vector<char> src(bytes / 2, 1), dst(bytes / 2, 0);
    return BestSeconds([&] {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    });
}

// Seconds for memset to write `bytes` bytes.
inline double SetSeconds(size_t bytes) {
    std::vector<char> dst(bytes, 0);
    char value = 1;
    return BestSeconds([&] {
        std::memset(dst.data(), value++, dst.size());
        benchmark::DoNotOptimize(dst.data());
    });
}

// Puts the floor beside a benchmark's own figure, and the ratio of the two best times: 1.0 means
// the loop runs as fast as memcpy/memset moving the same bytes.
template <typename Work>
void ReportAgainstFloor(benchmark::State& state, double bytesPerIteration, double floorSeconds, Work work) {
    const double loopSeconds = BestSeconds(work);
    state.SetBytesProcessed(static_cast<int64_t>(bytesPerIteration * static_cast<double>(state.iterations())));
    state.counters["floor_B/s"] = benchmark::Counter(bytesPerIteration / floorSeconds,
                                                      benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["vs_floor"] = floorSeconds / loopSeconds;
}

}  // namespace bandwidth
