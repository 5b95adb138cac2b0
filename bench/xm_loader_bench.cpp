// Loading speed of the XM loader on a large module built in code: 32 channels, 64 full patterns
// of 64 rows, 32 instruments with a 64 KB 8-bit and a 64 KB 16-bit sample each (about 5 MB).
// bytes_per_second is the file's size over the load time (memory file copy included).
#include <benchmark/benchmark.h>

#include <vector>

#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/player.h"
#include "player/song.h"
#include "tests/xm_builder.h"

namespace {

std::vector<uint8_t> LargeModule() {
    XmModule m;
    m.channelCount = 32;
    m.songLength = 64;
    m.patterns.resize(64);
    for (int p = 0; p < 64; ++p) {
        m.orderTable[p] = static_cast<uint8_t>(p);
        m.patterns[p].cells = XmEmptyCells(m);
        for (size_t c = 0; c < m.patterns[p].cells.size(); ++c) {
            // A mix of full cells (stored unpacked) and note-only cells (packed).
            uint8_t note = static_cast<uint8_t>(1 + (c * 7 + p) % 96);
            m.patterns[p].cells[c] = (c % 3) ? XmCell{note, 1, 0, 0, 0} : XmCell{note, 2, 0x30, 4, 0x21};
        }
    }
    std::vector<int8_t> narrow(65536);
    std::vector<int16_t> wide(32768);
    for (size_t k = 0; k < narrow.size(); ++k) narrow[k] = static_cast<int8_t>(k * 37);
    for (size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<int16_t>(k * 1237);
    for (int i = 0; i < 32; ++i) {
        XmInstrument ins = XmOneSampleInstrument(DeltaEncode8(narrow), 1, 0, 65536);
        XmSample w;
        w.data = DeltaEncode16(wide);
        w.type = 0x12;
        w.loopStart = 1024;
        w.loopLength = 4096;
        ins.samples.push_back(w);
        m.instruments.push_back(ins);
    }
    return BuildXm(m);
}

void LoadLargeModule(benchmark::State& state) {
    std::vector<uint8_t> bytes = LargeModule();
    Player* player = CreatePlayer(nullptr);
    for (auto _ : state) {
        Song* song = CreateSongFromMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
        benchmark::DoNotOptimize(song);
        FreeSong(player, song);
    }
    DestroyPlayer(player);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(LoadLargeModule)->Unit(benchmark::kMillisecond);

}  // namespace
