// Start-up and text costs of the resources and the glyph atlas: loading a bitmap through its
// temporary file, building a shade table, and drawing the scene's longest text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/headless/headless.h"
#include "raster/glyph_atlas.h"
#include "resources/bitmap.h"
#include "video/pixel_format.h"

namespace {

const char FONT_LAYOUT[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,:;/-+'!?()\"* ";
const char CREDITS[] =
    "this little code was written by pildek who was helped by the little zorp which was loudly sounded by "
    "fandu. we are all living in a computer. in this world defined as a scene. hello. we love u all.";

void Install() {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetMessageEcho(false);
}

// The logo: extraction to the private directory, decoding, deletion (102440 bytes).
void BM_LoadLogoBitmap(benchmark::State& state) {
    Install();
    for (auto _ : state) {
        IndexedImage image;
        benchmark::DoNotOptimize(LoadBitmapResource(PlatformModuleHandle(), "IDB_KVD", image));
        FreeIndexedImage(image);
    }
    CleanupTempDir();
    state.SetBytesProcessed(state.iterations() * 102440);
}
BENCHMARK(BM_LoadLogoBitmap)->Unit(benchmark::kMicrosecond);

// 8192 packings per image.
void BM_BuildShadeTable(benchmark::State& state) {
    Install();
    IndexedImage image;
    LoadBitmapResource(PlatformModuleHandle(), "IDB_KVD", image);
    static ShadeTable table;
    for (auto _ : state) {
        BuildShadeTable(image, table);
        benchmark::DoNotOptimize(table);
    }
    FreeIndexedImage(image);
    CleanupTempDir();
}
BENCHMARK(BM_BuildShadeTable)->Unit(benchmark::kMicrosecond);

// The credits ticker (196 glyphs of 4 x 11), fully inside the frame and mostly outside it.
void BM_DrawCredits(benchmark::State& state) {
    Install();
    GlyphAtlas font("IDB_FONT");
    const char* rows[] = {FONT_LAYOUT, nullptr};
    font.LayoutRows(rows, 4, 11);
    std::vector<uint16_t> frame(640 * 480, 0xFFFF);
    const uint16_t ink[16] = {};
    const int32_t x = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        font.DrawString(frame.data(), ink, 640, CREDITS, x, 200);
        benchmark::DoNotOptimize(frame.data());
    }
    CleanupTempDir();
    state.SetItemsProcessed(state.iterations() * (sizeof CREDITS - 1));
}
BENCHMARK(BM_DrawCredits)->Arg(0)->Arg(-700)->Unit(benchmark::kNanosecond);

}  // namespace
