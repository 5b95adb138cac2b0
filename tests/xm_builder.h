#pragma once
// Builds small XM modules in memory for tests: describe the module in plain records, turn it into
// the file's bytes with BuildXm, load it with LoadXmBytes. Defaults give a valid module, so a test
// sets only what it is about; the "field" overrides write values that disagree with the data
// (damaged files). Sample data is given as stored in the file, i.e. delta-coded: DeltaEncode8
// and DeltaEncode16 turn PCM values into that form.
//
//   XmModule m;                                   // 4 channels, one 64-row pattern, speed 6, 125 bpm
//   m.patterns[0].cells = XmEmptyCells(m);        // or leave empty: stored as an empty pattern
//   XmCellAt(m, 0, 0, 1) = {49, 1, 0, 0, 0};      // C-4 with instrument 1 on row 0, channel 1
//   m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8({0, 64, 127, 64, 0, -64}), 1));
//   Song* song = LoadXmBytes(player, BuildXm(m));
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "player/formats/formats.h"
#include "player/song.h"

struct XmCell {
    uint8_t note = 0;         // 1..96, 97 key-off
    uint8_t instrument = 0;   // 1..128
    uint8_t volume = 0;       // volume-column command
    uint8_t effect = 0;
    uint8_t parameter = 0;
};

struct XmPattern {
    uint16_t rows = 64;
    std::vector<XmCell> cells;          // rows x channels, row after row; empty: packed size 0
    std::vector<uint8_t> packedData;    // when not empty, written instead of cells, as they stand
    std::optional<uint16_t> packedSizeField;   // written packed size; default the real one
};

struct XmSample {
    std::vector<uint8_t> data;          // the bytes as stored in the file (delta-coded)
    std::optional<uint32_t> lengthField;   // length in bytes; default data.size()
    uint32_t loopStart = 0;             // bytes
    uint32_t loopLength = 0;            // bytes
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;                   // bit 0 forward loop, bit 1 ping-pong, bit 4 16-bit
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmEnvelopeData {
    EnvelopePoint points[MAX_ENVELOPE_POINTS] = {};
    uint8_t pointCount = 0;
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;                  // ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP
};

struct XmInstrument {
    std::vector<XmSample> samples;
    std::optional<uint16_t> sampleCountField;   // written number of samples; default samples.size()
    std::optional<uint32_t> headerSizeField;    // default 263, or 29 without samples
    uint8_t sampleMap[96] = {};
    XmEnvelopeData volumeEnvelope;
    XmEnvelopeData panningEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;               // as in the file (the loader doubles it)
};

struct XmModule {
    std::string name = "test";
    uint32_t headerSize = 276;
    uint16_t songLength = 1;
    uint16_t restartPosition = 0;
    uint16_t channelCount = 4;
    std::optional<uint16_t> patternCountField;      // default patterns.size()
    std::optional<uint16_t> instrumentCountField;   // default instruments.size()
    uint16_t flags = SONG_LINEAR_FREQUENCIES;
    uint16_t speed = 6;
    uint16_t bpm = 125;
    uint8_t orderTable[256] = {};
    std::vector<XmPattern> patterns = std::vector<XmPattern>(1);
    std::vector<XmInstrument> instruments;
};

// --- Building blocks ---

inline std::vector<XmCell> XmEmptyCells(const XmModule& m, uint16_t rows = 64) {
    return std::vector<XmCell>(static_cast<size_t>(rows) * m.channelCount);
}

// The cell at (row, channel) of a pattern whose cells have been filled in (XmEmptyCells).
inline XmCell& XmCellAt(XmModule& m, int pattern, int row, int channel) {
    return m.patterns[pattern].cells[static_cast<size_t>(row) * m.channelCount + channel];
}

inline std::vector<uint8_t> DeltaEncode8(const std::vector<int8_t>& pcm) {
    std::vector<uint8_t> out;
    uint8_t last = 0;
    for (int8_t v : pcm) {
        out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(v) - last));
        last = static_cast<uint8_t>(v);
    }
    return out;
}

inline std::vector<uint8_t> DeltaEncode16(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out;
    uint16_t last = 0;
    for (int16_t v : pcm) {
        uint16_t d = static_cast<uint16_t>(static_cast<uint16_t>(v) - last);
        out.push_back(static_cast<uint8_t>(d & 0xFF));
        out.push_back(static_cast<uint8_t>(d >> 8));
        last = static_cast<uint16_t>(v);
    }
    return out;
}

// An instrument with one sample that every note plays; type as in XmSample.
inline XmInstrument XmOneSampleInstrument(std::vector<uint8_t> data, uint8_t type = 0, uint32_t loopStart = 0,
                                          uint32_t loopLength = 0) {
    XmInstrument ins;
    XmSample s;
    s.data = std::move(data);
    s.type = type;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    ins.samples.push_back(s);
    return ins;
}

// --- The file ---

namespace xm_builder_detail {
inline void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, v & 0xFF);
    Put8(out, (v >> 8) & 0xFF);
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// FastTracker 2's packing: a mask byte and the fields present, or the five bytes as they stand
// when all five are present.
inline void PackCell(std::vector<uint8_t>& out, const XmCell& c) {
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    bool all = c.note < 0x80;
    for (uint8_t f : fields) all = all && f != 0;
    if (all) {
        for (uint8_t f : fields) Put8(out, f);
        return;
    }
    uint8_t mask = 0x80;
    for (int i = 0; i < 5; ++i) {
        if (fields[i]) mask = static_cast<uint8_t>(mask | (1 << i));
    }
    Put8(out, mask);
    for (uint8_t f : fields) {
        if (f) Put8(out, f);
    }
}

inline void PutEnvelopePoints(std::vector<uint8_t>& out, const XmEnvelopeData& e) {
    for (const EnvelopePoint& p : e.points) {
        Put16(out, p.x);
        Put16(out, p.y);
    }
}
}  // namespace xm_builder_detail

inline std::vector<uint8_t> BuildXm(const XmModule& m) {
    using namespace xm_builder_detail;
    std::vector<uint8_t> out;
    PutText(out, "Extended Module: ", 17);
    PutText(out, m.name, 20);
    Put8(out, 0x1A);
    PutText(out, "kvd xm builder", 20);
    Put16(out, 0x0104);
    Put32(out, m.headerSize);
    Put16(out, m.songLength);
    Put16(out, m.restartPosition);
    Put16(out, m.channelCount);
    Put16(out, m.patternCountField.value_or(static_cast<uint16_t>(m.patterns.size())));
    Put16(out, m.instrumentCountField.value_or(static_cast<uint16_t>(m.instruments.size())));
    Put16(out, m.flags);
    Put16(out, m.speed);
    Put16(out, m.bpm);
    for (uint8_t order : m.orderTable) Put8(out, order);
    // A header size other than 276 moves the patterns; pad or cut the header to match.
    out.resize(60 + static_cast<size_t>(m.headerSize) > out.size() ? 60 + m.headerSize : out.size());
    if (m.headerSize < 276) out.resize(60 + m.headerSize);

    for (const XmPattern& p : m.patterns) {
        std::vector<uint8_t> packed = p.packedData;
        if (packed.empty()) {
            for (const XmCell& c : p.cells) PackCell(packed, c);
        }
        Put32(out, 9);
        Put8(out, 0);
        Put16(out, p.rows);
        Put16(out, p.packedSizeField.value_or(static_cast<uint16_t>(packed.size())));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const XmInstrument& ins : m.instruments) {
        uint16_t sampleCount = ins.sampleCountField.value_or(static_cast<uint16_t>(ins.samples.size()));
        uint32_t headerSize = ins.headerSizeField.value_or(sampleCount ? 263u : 29u);
        size_t start = out.size();
        Put32(out, headerSize);
        PutText(out, "instrument", 22);
        Put8(out, 0);
        Put16(out, sampleCount);
        if (sampleCount) {
            Put32(out, 40);
            for (uint8_t slot : ins.sampleMap) Put8(out, slot);
            PutEnvelopePoints(out, ins.volumeEnvelope);
            PutEnvelopePoints(out, ins.panningEnvelope);
            Put8(out, ins.volumeEnvelope.pointCount);
            Put8(out, ins.panningEnvelope.pointCount);
            for (const XmEnvelopeData* e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
                Put8(out, e->sustainPoint);
                Put8(out, e->loopStart);
                Put8(out, e->loopEnd);
            }
            Put8(out, ins.volumeEnvelope.flags);
            Put8(out, ins.panningEnvelope.flags);
            Put8(out, ins.vibratoType);
            Put8(out, ins.vibratoSweep);
            Put8(out, ins.vibratoDepth);
            Put8(out, ins.vibratoRate);
            Put16(out, ins.fadeout);
        }
        // The header runs to its stated size; the loader seeks there before the sample headers.
        if (out.size() < start + headerSize) out.resize(start + headerSize);
        else if (out.size() > start + headerSize && sampleCount == 0) out.resize(start + headerSize);
        for (const XmSample& s : ins.samples) {
            Put32(out, s.lengthField.value_or(static_cast<uint32_t>(s.data.size())));
            Put32(out, s.loopStart);
            Put32(out, s.loopLength);
            Put8(out, s.volume);
            Put8(out, static_cast<uint8_t>(s.finetune));
            Put8(out, s.type);
            Put8(out, s.panning);
            Put8(out, static_cast<uint8_t>(s.relativeNote));
            Put8(out, 0);
            PutText(out, "sample", 22);
        }
        for (const XmSample& s : ins.samples) out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return out;
}

// Loads module bytes through the player's memory file; null when the loader refuses them.
inline Song* LoadXmBytes(Player* player, const std::vector<uint8_t>& bytes) {
    return CreateSongFromMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
}
