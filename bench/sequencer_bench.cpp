// Cost of one tick of the sequencer (SongTick) on a busy 32-channel module built in code: a note
// with an enveloped, auto-vibrato instrument on every channel of every row, and a different
// effect per channel (vibrato, arpeggio, slides, tremolo, retrigger...). At 125 bpm a tick is
// 20 ms of sound, so the time per tick is the sequencer's share of the audio thread's budget.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "player/driver.h"
#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/xm_builder.h"

namespace {

std::vector<uint8_t> BusyModule() {
    const XmCell effects[] = {{0, 0, 0, 4, 0x47}, {0, 0, 0, 0, 0x37}, {0, 0, 0, 10, 0x01}, {0, 0, 0, 7, 0x48},
                              {0, 0, 0, 1, 0x02}, {0, 0, 0, 27, 0x12}, {0, 0, 0x74, 25, 0x10}, {0, 0, 0, 29, 0x11}};
    XmModule m;
    m.channelCount = 32;
    m.patterns[0].cells = XmEmptyCells(m);
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 32; ++c) {
            XmCell cell = effects[(row + c) % 8];
            cell.note = static_cast<uint8_t>(25 + (row * 5 + c) % 48);
            cell.instrument = 1;
            XmCellAt(m, 0, row, c) = cell;
        }
    }
    std::vector<int8_t> wave(2048);
    for (size_t k = 0; k < wave.size(); ++k) wave[k] = static_cast<int8_t>(k * 5);
    XmInstrument ins = XmOneSampleInstrument(DeltaEncode8(wave), 1, 0, 2048);
    ins.volumeEnvelope.pointCount = 3;
    ins.volumeEnvelope.flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    ins.volumeEnvelope.sustainPoint = 1;
    ins.volumeEnvelope.points[0] = {0, 64};
    ins.volumeEnvelope.points[1] = {200, 32};
    ins.volumeEnvelope.points[2] = {300, 0};
    ins.panningEnvelope = ins.volumeEnvelope;
    ins.vibratoDepth = 8;
    ins.vibratoRate = 16;
    ins.vibratoSweep = 20;
    m.instruments.push_back(ins);
    return BuildXm(m);
}

void SongTickBusy32Channels(benchmark::State& state) {
    std::vector<uint8_t> bytes = BusyModule();
    Player* player = CreatePlayer(nullptr);
    Song* song = CreateSongFromMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!song) {
        state.SkipWithError("module did not load");
        DestroyPlayer(player);
        return;
    }
    ResetSongPlay(player, song);
    for (auto _ : state) {
        SongTick(player, song);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    FreeSong(player, song);
    DestroyPlayer(player);
}
BENCHMARK(SongTickBusy32Channels);

}  // namespace
