// One whole frame of the intro (composition through PresentWithTrail into the headless present)
// on one core, against the memory-bandwidth floor for the same number of full-frame passes.
// A frame makes six of them: background fill, flame layer reset, flame pass, merge, trail mix
// and the present's copy; the floor is six memcpy calls of one frame (614400 bytes each way).
#include <benchmark/benchmark.h>

#include <vector>

#include "allocation_count.h"
#include "bandwidth.h"
#include "platform/headless/headless.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

constexpr int FULL_FRAME_PASSES = 6;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A full-size 8-bit bitmap with a varied picture, for when the program's own are not linked in.
void AddStandIn(const char* name, int width, int height, uint8_t ink) {
    if (CurrentPlatform().findResource && CurrentPlatform().findResource("BITMAP", name)) return;
    static std::vector<std::vector<uint8_t>> keep;
    std::vector<uint8_t> dib;
    const int stride = (width + 3) & ~3;
    Put(dib, 40, 4); Put(dib, static_cast<uint32_t>(width), 4); Put(dib, static_cast<uint32_t>(height), 4);
    Put(dib, 1, 2); Put(dib, 8, 2); Put(dib, 0, 4); Put(dib, static_cast<uint32_t>(stride * height), 4);
    Put(dib, 0, 4); Put(dib, 0, 4); Put(dib, 0, 4); Put(dib, 0, 4);
    for (int i = 0; i < 256; ++i) Put(dib, i == 0 ? 0x00F0F0F0u : static_cast<uint32_t>(i * 0x010307), 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x) dib.push_back(static_cast<uint8_t>(((x * 7 + y * 3) % 5 == 0) ? 0 : ink ? ink : (x ^ y)));
    keep.push_back(dib);
    HeadlessAddResource("BITMAP", name, keep.back().data(), static_cast<uint32_t>(keep.back().size()));
}

void WholeFrame(benchmark::State& state) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetMessageEcho(false);
    AddStandIn("IDB_KVD", 396, 256, 0);
    AddStandIn("IDB_KVDOVER", 360, 55, 0);
    AddStandIn("IDB_FONT", 320, 200, 15);
    AddStandIn("IDB_FIGURES", 110, 30, 15);
    const SceneSettings settings = {44100, false, OutputMode::GdiWindowed};
    HeadlessSetTickMs(0);
    SceneState* scene = CreateScene();
    if (!scene) {
        state.SkipWithError("no memory for a scene");
        return;
    }
    SceneSetup(*scene, settings);
    SeedFlames(scene->flames, 1);
    BeginSceneLoop(*scene, settings);
    // From 20 s on both clouds are drawn: the heaviest frame of the intro.
    int32_t ms = 20000;
    auto frame = [&] { ComposeFrame(*scene, ms += 16); };
    frame();   // the first frame may size the headless present's copy
    const uint64_t allocationsBefore = AllocationCount();
    for (auto _ : state) frame();
    state.counters["allocs_per_frame"] =
        static_cast<double>(AllocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    const double loopSeconds = bandwidth::BestSeconds(frame);
    const double floorSeconds = FULL_FRAME_PASSES * bandwidth::CopySeconds(2 * FRAME_PIXELS * 2);
    state.counters["fps"] = 1 / loopSeconds;
    state.counters["floor_fps"] = 1 / floorSeconds;
    state.counters["vs_floor"] = floorSeconds / loopSeconds;
    DestroyScene(scene);
}
BENCHMARK(WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The flame pass alone: the frame's one compute-bound stage (a random draw or two per pixel),
// with the widest vectors the processor has, and with each width on its own (/0 the 128-bit
// baseline, the width of the browser's SIMD; /1 AVX2; /2 AVX-512). A width the processor lacks
// is skipped.
void FlamePassWith(benchmark::State& state, bool widest, FlameInstructionSet set) {
    std::vector<uint16_t> layer(FRAME_PIXELS, FLAME_EMPTY);
    for (int i = 0; i < FRAME_PIXELS; i += 75) layer[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    FlameState flames{};
    SeedFlames(flames, 3);
    if (!widest && !FlamePassOn(set, flames, layer.data())) {
        state.SkipWithError("not on this processor");
        return;
    }
    auto pass = [&] {
        if (widest) FlamePass(flames, layer.data());
        else FlamePassOn(set, flames, layer.data());
        benchmark::DoNotOptimize(layer.data());
    };
    for (auto _ : state) pass();
    state.SetItemsProcessed(state.iterations() * 460 * 620);
    state.counters["best_us"] = 1e6 * bandwidth::BestSeconds(pass);
}
void FlamePassOnly(benchmark::State& state) { FlamePassWith(state, true, FlameInstructionSet::Baseline); }
void FlamePassWidth(benchmark::State& state) {
    FlamePassWith(state, false, static_cast<FlameInstructionSet>(state.range(0)));
}
BENCHMARK(FlamePassOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(FlamePassWidth)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
