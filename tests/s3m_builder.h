#pragma once
// Builds small S3M modules in memory for tests: describe the module in plain records, turn it
// into the file's bytes with BuildS3m. Defaults give a valid Scream Tracker 3.20 module of four
// stereo channels (left, right, left, right), one empty pattern and no instruments, so a test
// sets only what it is about. Parapointers and sizes are worked out; the overrides write values
// that disagree with the data (damaged files).
//
//   S3mModule m;
//   m.patterns[0].push_back({0, 1, 0x40, 1, -1, 'D' - 64, 0x0F});   // row 0, channel 1: C-4, instrument 1, D0F
//   m.samples.push_back(S3mUnsignedSample({128, 200, 255, 200, 128, 56}));
//   std::vector<uint8_t> bytes = BuildS3m(m);
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct S3mCell {
    uint8_t row = 0;
    uint8_t channel = 0;       // file channel 0..31
    uint8_t note = 255;        // octave << 4 | semitone; 254 note cut; 255 none
    uint8_t instrument = 0;
    int16_t volume = -1;       // -1: none
    uint8_t effect = 0;        // letter - 64 (A = 1); 0: none
    uint8_t parameter = 0;
};

struct S3mSample {
    uint8_t type = 1;                  // 1 sample, 2 and up AdLib, 0 empty
    std::vector<uint8_t> data;         // as stored in the file
    std::optional<uint32_t> lengthField;   // frames; default from data, flags and format
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint8_t volume = 64;
    uint8_t flags = 0;                 // 1 loop, 2 stereo, 4 16-bit
    uint32_t c2spd = 8363;
    uint8_t packing = 0;
    bool internalFields = true;        // fill the fields Scream Tracker fills while playing
    std::string name = "sample";
};

struct S3mModule {
    std::string name = "test";
    uint16_t flags = 0;
    uint16_t version = 0x1320;
    uint16_t sampleFormat = 2;         // 1 signed, 2 unsigned
    uint8_t globalVolume = 64;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t masterVolume = 0xB0;       // bit 7: stereo
    uint8_t ultraClick = 16;
    uint8_t defaultPanning = 0;        // 0xFC: the pan table follows
    uint8_t panTable[32] = {};
    uint8_t channels[32] = {0, 8, 1, 9, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                            255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> orders = {0, 255};
    std::vector<std::vector<S3mCell>> patterns = std::vector<std::vector<S3mCell>>(1);
    std::vector<S3mSample> samples;
    std::vector<std::optional<uint16_t>> patternPointerFields;      // per pattern; default the real one
    std::vector<std::optional<uint16_t>> instrumentPointerFields;   // per sample; default the real one
};

// 8-bit unsigned data from signed values, as trackers store S3M samples by default.
inline std::vector<uint8_t> S3mUnsigned8(const std::vector<int8_t>& pcm) {
    std::vector<uint8_t> out;
    for (int8_t v : pcm) out.push_back(static_cast<uint8_t>(v + 128));
    return out;
}

inline S3mSample S3mLoopedSample(uint32_t frames, uint32_t c2spd = 8363) {
    S3mSample s;
    for (uint32_t k = 0; k < frames; ++k) s.data.push_back(static_cast<uint8_t>(k * 37));
    s.flags = 1;
    s.loopStart = 0;
    s.loopEnd = frames;
    s.c2spd = c2spd;
    return s;
}

namespace s3m_builder_detail {
inline void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, v & 0xFF);
    Put8(out, (v >> 8) & 0xFF);
}
inline void Put16At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void Put32At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16At(out, at, v & 0xFFFF);
    Put16At(out, at + 2, v >> 16);
}
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}
inline void Align(std::vector<uint8_t>& out) {
    while (out.size() % 16) out.push_back(0);
}
}  // namespace s3m_builder_detail

inline std::vector<uint8_t> BuildS3m(const S3mModule& m) {
    using namespace s3m_builder_detail;
    std::vector<uint8_t> out;
    PutText(out, m.name, 28);
    Put8(out, 0x1A);
    Put8(out, 16);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(m.orders.size()));
    Put16(out, static_cast<uint32_t>(m.samples.size()));
    Put16(out, static_cast<uint32_t>(m.patterns.size()));
    Put16(out, m.flags);
    Put16(out, m.version);
    Put16(out, m.sampleFormat);
    PutText(out, "SCRM", 4);
    Put8(out, m.globalVolume);
    Put8(out, m.speed);
    Put8(out, m.tempo);
    Put8(out, m.masterVolume);
    Put8(out, m.ultraClick);
    Put8(out, m.defaultPanning);
    while (out.size() < 64) Put8(out, 0);
    for (uint8_t c : m.channels) Put8(out, c);
    for (uint8_t o : m.orders) Put8(out, o);
    const size_t instrumentPointers = out.size();
    for (size_t i = 0; i < m.samples.size(); ++i) Put16(out, 0);
    const size_t patternPointers = out.size();
    for (size_t i = 0; i < m.patterns.size(); ++i) Put16(out, 0);
    if (m.defaultPanning == 0xFC)
        for (uint8_t p : m.panTable) Put8(out, p);

    std::vector<size_t> headers;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        Align(out);
        headers.push_back(out.size());
        const size_t pointer = out.size() / 16;
        auto field = i < m.instrumentPointerFields.size() ? m.instrumentPointerFields[i] : std::nullopt;
        Put16At(out, instrumentPointers + 2 * i, field.value_or(static_cast<uint16_t>(pointer)));
        out.resize(out.size() + 80, 0);
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        Align(out);
        const size_t start = out.size();
        auto field = p < m.patternPointerFields.size() ? m.patternPointerFields[p] : std::nullopt;
        Put16At(out, patternPointers + 2 * p, field.value_or(static_cast<uint16_t>(start / 16)));
        Put16(out, 0);
        for (int row = 0; row < 64; ++row) {
            for (const S3mCell& c : m.patterns[p]) {
                if (c.row != row) continue;
                uint8_t what = c.channel & 31;
                if (c.note != 255 || c.instrument != 0) what |= 32;
                if (c.volume >= 0) what |= 64;
                if (c.effect != 0) what |= 128;
                Put8(out, what);
                if (what & 32) {
                    Put8(out, c.note);
                    Put8(out, c.instrument);
                }
                if (what & 64) Put8(out, static_cast<uint32_t>(c.volume));
                if (what & 128) {
                    Put8(out, c.effect);
                    Put8(out, c.parameter);
                }
            }
            Put8(out, 0);
        }
        Put16At(out, start, static_cast<uint32_t>(out.size() - start));
    }
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const S3mSample& s = m.samples[i];
        Align(out);
        const size_t data = out.size();
        out.insert(out.end(), s.data.begin(), s.data.end());
        const size_t h = headers[i];
        const uint32_t frameBytes = (s.flags & 4 ? 2 : 1) * (s.flags & 2 ? 2 : 1);
        out[h] = s.type;
        out[h + 13] = static_cast<uint8_t>((data / 16) >> 16);
        Put16At(out, h + 14, static_cast<uint32_t>((data / 16) & 0xFFFF));
        Put32At(out, h + 16, s.lengthField.value_or(static_cast<uint32_t>(s.data.size() / frameBytes)));
        Put32At(out, h + 20, s.loopStart);
        Put32At(out, h + 24, s.loopEnd);
        out[h + 28] = s.volume;
        out[h + 30] = s.packing;
        out[h + 31] = s.flags;
        Put32At(out, h + 32, s.c2spd);
        if (s.internalFields) out[h + 40] = 1;
        for (size_t k = 0; k < 28 && k < s.name.size(); ++k) out[h + 48 + k] = static_cast<uint8_t>(s.name[k]);
        out[h + 76] = 'S';
        out[h + 77] = 'C';
        out[h + 78] = 'R';
        out[h + 79] = 'S';
    }
    return out;
}
