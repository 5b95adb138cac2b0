#pragma once
// Builds small MOD modules in memory for tests: describe the module in plain records, turn it
// into the file's bytes with BuildMod, load it with LoadModBytes. Defaults give a valid 4-channel
// "M.K." module with one empty pattern, so a test sets only what it is about; the "field"
// overrides write values that disagree with the data (damaged files).
//
//   ModModule m;                                        // M.K., 4 channels, one 64-row pattern
//   ModCellAt(m, 0, 0, 1) = {ProTrackerPeriod(24), 1, 0xC, 0x20};   // C-3, sample 1, volume 32
//   m.samples[0].data = std::vector<int8_t>(64, 50);
//   Song* song = LoadModBytes(player, BuildMod(m));
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/song.h"

struct ModCell {
    uint16_t period = 0;      // ProTracker period, 0 no note
    uint8_t sample = 0;       // 1..31
    uint8_t effect = 0;       // 0..F
    uint8_t parameter = 0;
};

struct ModSampleRecord {
    std::string name;
    std::vector<int8_t> data;                  // signed 8-bit PCM as stored
    std::optional<uint16_t> lengthWordsField;  // default data.size() / 2
    int8_t finetune = 0;                       // -8..7
    uint8_t volume = 64;
    uint16_t loopStartWords = 0;
    uint16_t loopLengthWords = 1;              // 1: no loop
};

struct ModModule {
    std::string name = "test";
    std::string signature = "M.K.";            // empty: a 15-sample Soundtracker file
    int channels = 4;
    bool pairedHalves = false;                 // write each pattern as two 4-channel halves (FLT8)
    uint8_t songLength = 1;
    uint8_t restart = 127;
    uint8_t orderTable[128] = {};
    std::vector<std::vector<ModCell>> patterns = std::vector<std::vector<ModCell>>(1);   // 64 x channels each
    std::vector<ModSampleRecord> samples = std::vector<ModSampleRecord>(31);             // 31, or 15
};

// ProTracker's finetune-0 periods of its three octaves, C-1 (index 0) to B-3 (index 35).
inline uint16_t ProTrackerPeriod(int index) {
    static const uint16_t periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                         428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                         214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    return periods[index];
}

// The cell at (row, channel); the pattern's cells are made on first use.
inline ModCell& ModCellAt(ModModule& m, int pattern, int row, int channel) {
    if (static_cast<int>(m.patterns.size()) <= pattern) m.patterns.resize(static_cast<size_t>(pattern) + 1);
    std::vector<ModCell>& cells = m.patterns[static_cast<size_t>(pattern)];
    if (cells.empty()) cells.resize(static_cast<size_t>(64 * m.channels));
    return cells[static_cast<size_t>(row * m.channels + channel)];
}

namespace mod_builder_detail {
inline void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutBig16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, (v >> 8) & 0xFF);
    Put8(out, v & 0xFF);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
inline void PutCell(std::vector<uint8_t>& out, const ModCell& c) {
    Put8(out, (c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
    Put8(out, c.period & 0xFF);
    Put8(out, ((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
    Put8(out, c.parameter);
}
}  // namespace mod_builder_detail

inline std::vector<uint8_t> BuildMod(const ModModule& m) {
    using namespace mod_builder_detail;
    std::vector<uint8_t> out;
    PutText(out, m.name, 20);
    for (const ModSampleRecord& s : m.samples) {
        PutText(out, s.name, 22);
        PutBig16(out, s.lengthWordsField.value_or(static_cast<uint16_t>(s.data.size() / 2)));
        Put8(out, static_cast<uint8_t>(s.finetune) & 0x0F);
        Put8(out, s.volume);
        PutBig16(out, s.loopStartWords);
        PutBig16(out, s.loopLengthWords);
    }
    Put8(out, m.songLength);
    Put8(out, m.restart);
    for (uint8_t order : m.orderTable) Put8(out, order);
    if (!m.signature.empty()) PutText(out, m.signature, 4);
    const ModCell empty;
    for (const std::vector<ModCell>& cells : m.patterns) {
        auto at = [&](int row, int channel) -> const ModCell& {
            size_t i = static_cast<size_t>(row * m.channels + channel);
            return i < cells.size() ? cells[i] : empty;
        };
        if (m.pairedHalves) {
            for (int half = 0; half < 2; ++half)
                for (int row = 0; row < 64; ++row)
                    for (int c = 0; c < 4; ++c) PutCell(out, at(row, half * 4 + c));
        } else {
            for (int row = 0; row < 64; ++row)
                for (int c = 0; c < m.channels; ++c) PutCell(out, at(row, c));
        }
    }
    for (const ModSampleRecord& s : m.samples)
        for (int8_t v : s.data) Put8(out, static_cast<uint8_t>(v));
    return out;
}

// Loads bytes through the player's memory path, as the intro does; null with the reason in
// LastLoadError on refusal.
inline Song* LoadModBytes(Player* player, const std::vector<uint8_t>& bytes) {
    return CreateSongFromMemory(player, bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
}
