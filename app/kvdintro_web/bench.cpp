// The page's benchmark: the same two measurements as the native `WholeFrame` and `Mix*`
// benchmarks (bench/scene_bench.cpp, bench/mixer_bench.cpp), with the same set-up, so the
// figures can stand side by side. A whole frame is one ComposeFrame from 20 s on (both clouds
// drawn, the heaviest frame), presented into a copy as the headless present does; the mixer is
// 32 voices mixed into a block of 884 frames, in voice-frames per second.
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvdintro_web/web_spine.h"
#include "bench/mixer_setup.h"
#include "platform/web/web_platform.h"
#include "scene/scene.h"
#include "video/pixel_format.h"

namespace {

constexpr double MEASURE_MS = 2000;
constexpr double BATCH_MS = 20;

struct WebBench {
    Platform platform{};
    std::vector<uint16_t> presented = std::vector<uint16_t>(FRAME_PIXELS);
    std::string report;
    int stage = 0;
};

WebBench& State() {
    static WebBench bench;
    return bench;
}

bool PresentCopy(const uint16_t* pixels, OutputMode) {
    std::memcpy(State().presented.data(), pixels, FRAME_PIXELS * sizeof(uint16_t));
    return true;
}

// Seconds per call of `work`: the best of many batches, as the native benchmarks' BestSeconds
// takes the best run (the machine's other work only ever makes a batch slower). The best batch
// must last 20 ms or more, so that the page's coarse clock (0.1 ms) costs at most half a per
// cent; batches stay short enough to fall between the machine's other work now and then.
template <typename Work>
double BestSecondsPerCall(Work work) {
    for (int i = 0; i < 20; ++i) work();   // lets the browser compile the hot code fully
    for (int calls = 1;; calls *= 2) {
        double best = 1e30;
        const double end = emscripten_performance_now() + MEASURE_MS;
        for (int batch = 0; batch < 20 || (emscripten_performance_now() < end && batch < 5000); ++batch) {
            const double start = emscripten_performance_now();
            for (int i = 0; i < calls; ++i) work();
            best = std::min(best, emscripten_performance_now() - start);
            if (best < BATCH_MS && batch >= 20) break;   // too short to time: more calls a batch
        }
        if (best >= BATCH_MS || calls >= (1 << 20)) return best / 1000.0 / calls;
    }
}

void Report(const char* line) {
    WebBench& b = State();
    b.report += line;
    b.report += '\n';
    std::printf("%s\n", line);
    WebReport(b.report.c_str());
}

void WholeFrame() {
    WebBench& b = State();
    b.platform = *WebPlatform();
    b.platform.presentFrame = PresentCopy;
    InstallPlatform(&b.platform);
    const SceneSettings settings = {44100, false, OutputMode::GdiWindowed};
    SceneState* scene = CreateScene();
    if (!scene) return;
    SceneSetup(*scene, settings);
    SeedFlames(scene->flames, 1);
    BeginSceneLoop(*scene, settings);
    // From 20 s on both clouds are drawn: the heaviest frame of the intro.
    int32_t ms = 20000;
    const double seconds = BestSecondsPerCall([&] { ComposeFrame(*scene, ms += 16); });
    // And the mean over 200 frames, for the frame budget.
    const double start = emscripten_performance_now();
    for (int i = 0; i < 200; ++i) ComposeFrame(*scene, ms += 16);
    DestroyScene(scene);
    const double meanMs = (emscripten_performance_now() - start) / 200;
    char line[160];
    std::snprintf(line, sizeof line, "WholeFrame best_ms=%.3f fps=%.1f mean_ms=%.3f", seconds * 1000, 1 / seconds, meanMs);
    Report(line);
}

// The flame pass alone, as the native FlamePassOnly: the frame's one compute-bound stage.
void FlamePassOnly() {
    std::vector<uint16_t> layer(FRAME_PIXELS, FLAME_EMPTY);
    for (int i = 0; i < FRAME_PIXELS; i += 75) layer[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    FlameState flames{};
    SeedFlames(flames, 3);
    const double seconds = BestSecondsPerCall([&] { FlamePass(flames, layer.data()); });
    char line[160];
    std::snprintf(line, sizeof line, "FlamePassOnly best_us=%.1f", seconds * 1e6);
    Report(line);
}

// --- The mixer, set up as the native Mix* benchmarks set it up ---

void Mix(const char* name, MixBenchKind kind, uint8_t loopType, uint32_t loopLength) {
    MixBenchSample s(65536, loopType, 65536 - loopLength, loopLength);
    static Player player;   // one player for all runs, as the native benchmark keeps
    SetUpMixBenchVoices(player, s.sample, kind);
    std::vector<float> block(2 * MIX_BENCH_FRAMES);
    int32_t flip = 0;
    const double seconds = BestSecondsPerCall([&] { MixBenchBlock(player, kind, flip, block.data()); });
    std::memset(static_cast<void*>(player.voices), 0, sizeof player.voices);
    char line[160];
    std::snprintf(line, sizeof line, "%s items_per_second=%.4gM/s", name, MIX_BENCH_VOICES * MIX_BENCH_FRAMES / seconds / 1e6);
    Report(line);
}

// One measurement per animation frame, so the page shows each figure as it comes.
EM_BOOL Step(double, void*) {
    WebBench& b = State();
    switch (b.stage++) {
    case 0: WholeFrame(); return EM_TRUE;
    case 1: FlamePassOnly(); return EM_TRUE;
    case 2: Mix("MixSteadyLongLoop", MixBenchKind::Steady, LOOP_FORWARD, 60000); return EM_TRUE;
    case 3: Mix("MixSteadyShortLoop", MixBenchKind::Steady, LOOP_FORWARD, 200); return EM_TRUE;
    case 4: Mix("MixRamping", MixBenchKind::Ramping, LOOP_FORWARD, 60000); return EM_TRUE;
    case 5: Mix("MixSilent", MixBenchKind::Silent, LOOP_FORWARD, 200); return EM_TRUE;
    case 6: Mix("MixPingPongShortLoop", MixBenchKind::PingPong, LOOP_PINGPONG, 100); return EM_TRUE;
    default: Report("done"); return EM_FALSE;
    }
}

}  // namespace

void StartWebBench() { emscripten_request_animation_frame_loop(Step, nullptr); }
