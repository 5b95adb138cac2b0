/*
 * BuildIt turns an ItModule into file bytes front to back. The fixed header, the orders and a
 * zeroed table of instrument, sample and pattern offsets come first, and each later block patches
 * its own offset into that table with Put32At as it is appended. Sample data goes last, after
 * every pattern, so each sample header's data offset at 0x48 is patched at the end from the
 * positions kept in sampleHeaders. ItCompress stands apart from BuildIt: it feeds deltas through
 * Fits and ChangeWidth into a BitWriter, and a test stores its output in ItSample::data with flag
 * 8 set.
 */
#pragma once
// Builds small IT modules in memory for tests: describe the module in plain records, turn it into
// the file's bytes with BuildIt. Defaults give a valid Impulse Tracker 2.14 module in sample mode
// with one empty 64-row pattern, so a test sets only what it is about. Offsets and sizes are
// worked out. Also a reference encoder of the format's sample compression (ItCompress), written
// from the format's description, to check the player's decoder against.
//
//   ItModule m;
//   m.patterns[0].push_back({0, 0, 61, 1, -1, 0, 0});   // row 0, channel 0: C-5 (60 + 1), sample 1
//   m.samples.push_back(ItLoopedSample(1000));
//   std::vector<uint8_t> bytes = BuildIt(m);
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One pattern entry. BuildIt writes only the parts that are set (a note of 0 or more, a nonzero
// instrument, a volume of 0 or more, a nonzero effect), so the defaults make an empty cell.
struct ItCell {
    uint8_t row = 0;
    // Only the low six bits reach the file, so channel 64 would land on channel 0.
    uint8_t channel = 0;       // file channel 0..63
    int16_t note = -1;         // -1 none; else the file's 0..119, 254 cut, 255 off, 246 fade
    uint8_t instrument = 0;
    int16_t volume = -1;       // -1: none; else the file's volume column 0..212
    uint8_t effect = 0;        // letter - 64 (A = 1); 0: none
    uint8_t parameter = 0;
};

// BuildIt copies data into the file as given and writes length separately without comparing the
// two, so a test can state frames that the file does not hold.
struct ItSample {
    std::vector<uint8_t> data;     // as stored in the file
    uint32_t length = 0;           // frames
    uint8_t flags = 1;             // 1 data, 2 16-bit, 4 stereo, 8 compressed, 16 loop, 32 sustain loop, 64/128 ping-pong
    uint8_t convert = 1;           // 1 signed, 4 delta (2.15 compression)
    uint32_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    uint32_t c5Speed = 8363;
    uint8_t volume = 64;
    uint8_t globalVolume = 64;
    uint8_t panning = 32;          // bit 7: the sample sets the panning
    std::string name = "sample";
};

// The 2.00 layout stores up to 25 nodes, each as the value followed by a 16-bit tick; the older
// layout stores up to 24, each as the tick's low byte followed by the value.
struct ItEnvelopeBytes {
    uint8_t flags = 0;             // 1 on, 2 loop, 4 sustain loop, 8 carry, 128 filter
    std::vector<std::pair<int8_t, uint16_t>> points;   // value, tick
    uint8_t loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
};

struct ItInstrument {
    std::string name = "instrument";
    uint8_t newNoteAction = 0;
    uint8_t duplicateCheck = 0;
    uint8_t duplicateAction = 0;
    uint16_t fadeout = 0;
    uint8_t globalVolume = 128;
    uint8_t defaultPanning = 128;   // bit 7: none
    uint8_t filterCutoff = 0;       // bit 7: set
    uint8_t filterResonance = 0;
    // Used for all 120 notes, and for the notes past keyboard's end when keyboard is shorter.
    uint8_t sample = 1;             // every note plays this sample, unchanged
    std::vector<uint8_t> keyboard;  // when not empty: the sample of each note from C-0 on (others: sample)
    ItEnvelopeBytes volume, panning, pitch;
};

struct ItModule {
    std::string name = "test";
    uint16_t createdWith = 0x214;
    uint16_t compatibleWith = 0x214;
    // BuildIt adds bit 4 itself whenever instruments is not empty.
    uint16_t flags = 1 | 8;         // stereo, linear slides; 4 instruments
    uint8_t globalVolume = 128;
    uint8_t mixingVolume = 48;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t separation = 128;
    uint8_t channelPan[64] = {};
    uint8_t channelVolume[64] = {};
    // Pattern 0 followed by 255, the end mark.
    std::vector<uint8_t> orders = {0, 255};
    // One pattern with no cells, so 64 empty rows, since patternRows is empty.
    std::vector<std::vector<ItCell>> patterns = std::vector<std::vector<ItCell>>(1);
    std::vector<uint16_t> patternRows = {};    // per pattern; default 64
    std::vector<ItSample> samples;
    std::vector<ItInstrument> instruments;
    // When set, the header's special field gets bit 1, and the text is stored right after the
    // offset table with a terminating zero.
    std::string message;
    // Every channel starts at panning 32 and volume 64, which member initializers could only give
    // by listing all 64 values.
    ItModule() {
        for (int c = 0; c < 64; ++c) {
            channelPan[c] = 32;
            channelVolume[c] = 64;
        }
    }
};

namespace it_builder_detail {
// All multi-byte values are little-endian: Put16(0x1234) appends 0x34 and then 0x12.
inline void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    Put8(out, v & 0xFF);
    Put8(out, v >> 8);
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Overwrites bytes already reserved; this fills in offsets and lengths that are known only after
// later blocks are written.
inline void Put16At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32At(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    Put16At(out, at, v & 0xFFFF);
    Put16At(out, at + 2, v >> 16);
}
// Writes exactly size bytes: longer text is cut and shorter text is padded with zeros, so a name
// that fills the field has no terminator.
inline void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) Put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Bits written lowest first, as the decoder reads them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    // used == 8 means no byte has room, so the first Write starts a new byte; Write(5, 3) on an
    // empty writer leaves bytes {0x05} and used 3.
    int used = 8;
    void Write(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << used);
            ++used;
        }
    }
};

// Whether delta d is a plain value at width w: not one of the width's escape codes.
inline bool Fits(int32_t d, int w, bool wide) {
    // Widths 1 to 6 give up only their most negative value, so width 3 holds -3..3. Widths from 7
    // up to full - 1 give up escapes values at each end, so 8-bit width 7 holds -60..59.
    const int full = wide ? 17 : 9;
    const int escapes = wide ? 8 : 4;
    if (w == full) return true;
    const int32_t half = 1 << (w - 1);
    if (w < 7) return d > -half && d < half;
    return d >= -half + escapes && d < half - escapes;
}

// Writes a change from width from to width to.
inline void ChangeWidth(BitWriter& b, int from, int to, bool wide) {
    const int full = wide ? 17 : 9;
    // Below width 7 the escape is the pattern that Fits leaves out, followed by the new width in 3
    // bits (4 when wide), counted without the old width: going from 3 to 5 writes 4 and then 3.
    if (from < 7) {
        b.Write(1u << (from - 1), from);
        b.Write(static_cast<uint32_t>(to < from ? to - 1 : to - 2), wide ? 4 : 3);
    } else if (from < full) {
        const uint32_t border = ((wide ? 0xFFFFu : 0xFFu) >> (full - from)) - (wide ? 8 : 4);
        b.Write(border + static_cast<uint32_t>(to < from ? to : to - 1), from);
    } else {
        // At the full width a set top bit marks the change and the low bits hold the new width
        // minus one: switching 8-bit data to width 3 writes 0x102 in 9 bits.
        b.Write((1u << (full - 1)) | static_cast<uint32_t>(to - 1), full);
    }
}
}  // namespace it_builder_detail

// Compresses one channel's frames (8-bit samples: values -128..127) in blocks of 32768 bytes of
// output, each delta written at the narrowest width that holds it.
inline std::vector<uint8_t> ItCompress(const std::vector<int32_t>& frames, bool wide, bool doubleDelta) {
    using namespace it_builder_detail;
    std::vector<uint8_t> out;
    // 32768 8-bit or 16384 16-bit frames per block; each block starts afresh from the full width
    // with a previous value of 0.
    const size_t blockFrames = wide ? 16384 : 32768;
    const int full = wide ? 17 : 9;
    for (size_t start = 0; start < frames.size(); start += blockFrames) {
        BitWriter b;
        int width = full;
        int32_t previous = 0, previousDelta = 0;
        for (size_t k = start; k < frames.size() && k < start + blockFrames; ++k) {
            const int32_t mask = wide ? 0xFFFF : 0xFF;
            // Deltas wrap to the sample's width, so 8-bit 0 followed by -20 gives 236.
            int32_t delta = (frames[k] - previous) & mask;
            // The 2.15 form codes the change of the delta: frames 0, 10, -20 give deltas 0, 10,
            // 226 and double deltas 0, 10, 216.
            if (doubleDelta) delta = (delta - previousDelta) & mask;
            previousDelta = (frames[k] - previous) & mask;
            previous = frames[k];
            // Turns the masked value back into a signed one, so 8-bit 216 becomes -40.
            const int32_t signedDelta = delta >= (mask + 1) / 2 ? delta - (mask + 1) : delta;
            // Widths are tried from 1 up: a delta of 10 fails widths 1 to 4 and fits width 5.
            int needed = 1;
            while (!Fits(signedDelta, needed, wide)) ++needed;
            if (needed != width) {
                ChangeWidth(b, width, needed, wide);
                width = needed;
            }
            // At the full width the top bit is the escape's: a delta fills the sample's bits only.
            const int valueBits = width == full ? full - 1 : width;
            // Masking to the value bits writes a negative delta in two's complement, so -3 at
            // width 5 is written as 29.
            b.Write(static_cast<uint32_t>(signedDelta) & ((1u << valueBits) - 1), width);
        }
        // Each block is preceded by its length in bytes, as a 16-bit value.
        Put16(out, static_cast<uint32_t>(b.bytes.size()));
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    return out;
}

inline ItSample ItLoopedSample(uint32_t frames) {
    ItSample s;
    // Bytes of k * 37 mod 256, which are 0 only at every 256th frame, looped over the whole length
    // by flags 1 | 16.
    for (uint32_t k = 0; k < frames; ++k) s.data.push_back(static_cast<uint8_t>(k * 37));
    s.length = frames;
    s.flags = 1 | 16;
    s.loopEnd = frames;
    return s;
}

inline std::vector<uint8_t> BuildIt(const ItModule& m) {
    using namespace it_builder_detail;
    std::vector<uint8_t> out;
    PutText(out, "IMPM", 4);
    PutText(out, m.name, 26);
    Put16(out, 0x1004);
    Put16(out, static_cast<uint32_t>(m.orders.size()));
    Put16(out, static_cast<uint32_t>(m.instruments.size()));
    Put16(out, static_cast<uint32_t>(m.samples.size()));
    Put16(out, static_cast<uint32_t>(m.patterns.size()));
    Put16(out, m.createdWith);
    Put16(out, m.compatibleWith);
    // Bit 4, instrument mode, depends only on instruments being non-empty and is added to whatever
    // flags holds.
    Put16(out, m.flags | (m.instruments.empty() ? 0 : 4));
    Put16(out, m.message.empty() ? 0 : 1);
    Put8(out, m.globalVolume);
    Put8(out, m.mixingVolume);
    Put8(out, m.speed);
    Put8(out, m.tempo);
    Put8(out, m.separation);
    Put8(out, 0);
    // The message length counts the terminating zero; its offset is patched at messageField once
    // it is known.
    Put16(out, static_cast<uint32_t>(m.message.size() + 1));
    const size_t messageField = out.size();
    Put32(out, 0);
    Put32(out, 0);
    for (uint8_t p : m.channelPan) Put8(out, p);
    for (uint8_t v : m.channelVolume) Put8(out, v);
    for (uint8_t o : m.orders) Put8(out, o);
    // The fixed header is 0xC0 bytes and the orders follow, so with the default two orders this
    // table starts at 0xC2. It holds 4 bytes per instrument, then per sample, then per pattern,
    // and each entry stays zero until field reaches it.
    const size_t offsets = out.size();
    out.resize(out.size() + 4 * (m.instruments.size() + m.samples.size() + m.patterns.size()), 0);
    size_t field = offsets;
    if (!m.message.empty()) {
        Put32At(out, messageField, static_cast<uint32_t>(out.size()));
        PutText(out, m.message, m.message.size() + 1);
    }
    for (const ItInstrument& ins : m.instruments) {
        Put32At(out, field, static_cast<uint32_t>(out.size()));
        field += 4;
        const size_t h = out.size();
        // Each instrument takes 554 bytes, zero-filled so that unwritten fields read 0.
        out.resize(h + 554, 0);
        std::memcpy(&out[h], "IMPI", 4);
        if (m.compatibleWith < 0x200) {
            // The format before 2.00: one volume envelope of (tick, value) nodes ended by 255.
            out[h + 0x11] = static_cast<uint8_t>(ins.volume.flags & 7);
            out[h + 0x12] = ins.volume.loopStart;
            out[h + 0x13] = ins.volume.loopEnd;
            out[h + 0x14] = ins.volume.sustainStart;
            out[h + 0x15] = ins.volume.sustainEnd;
            Put16At(out, h + 0x18, ins.fadeout);
            out[h + 0x1A] = ins.newNoteAction;
            // The older layout stores only on or off, so any nonzero duplicateCheck becomes 1.
            out[h + 0x1B] = ins.duplicateCheck ? 1 : 0;
            for (size_t k = 0; k < 26 && k < ins.name.size(); ++k) out[h + 0x20 + k] = static_cast<uint8_t>(ins.name[k]);
            // Both layouts map note n to itself along with a sample number, so the keyboard never
            // transposes.
            for (int n = 0; n < 120; ++n) {
                out[h + 0x40 + 2 * n] = static_cast<uint8_t>(n);
                out[h + 0x41 + 2 * n] = ins.sample;
            }
            size_t k = 0;
            for (; k < ins.volume.points.size() && k < 24; ++k) {
                out[h + 0x1F8 + 2 * k] = static_cast<uint8_t>(ins.volume.points[k].second);
                out[h + 0x1F9 + 2 * k] = static_cast<uint8_t>(ins.volume.points[k].first);
            }
            // k stops at 24 nodes or at the list's end, and this 255 ends the node list.
            out[h + 0x1F8 + 2 * k] = 255;
            continue;
        }
        out[h + 0x11] = ins.newNoteAction;
        out[h + 0x12] = ins.duplicateCheck;
        out[h + 0x13] = ins.duplicateAction;
        Put16At(out, h + 0x14, ins.fadeout);
        out[h + 0x17] = 60;
        out[h + 0x18] = ins.globalVolume;
        out[h + 0x19] = ins.defaultPanning;
        for (size_t k = 0; k < 26 && k < ins.name.size(); ++k) out[h + 0x20 + k] = static_cast<uint8_t>(ins.name[k]);
        out[h + 0x3A] = ins.filterCutoff;
        out[h + 0x3B] = ins.filterResonance;
        for (int n = 0; n < 120; ++n) {
            out[h + 0x40 + 2 * n] = static_cast<uint8_t>(n);
            // Notes past keyboard's size fall back to sample.
            out[h + 0x41 + 2 * n] = size_t(n) < ins.keyboard.size() ? ins.keyboard[size_t(n)] : ins.sample;
        }
        const ItEnvelopeBytes* envelopes[3] = {&ins.volume, &ins.panning, &ins.pitch};
        for (int e = 0; e < 3; ++e) {
            // The volume, panning and pitch envelopes sit 82 bytes apart, starting at 0x130.
            const size_t at = h + 0x130 + 82 * e;
            const ItEnvelopeBytes& env = *envelopes[e];
            out[at] = env.flags;
            out[at + 1] = static_cast<uint8_t>(env.points.size());
            out[at + 2] = env.loopStart;
            out[at + 3] = env.loopEnd;
            out[at + 4] = env.sustainStart;
            out[at + 5] = env.sustainEnd;
            // Each node takes 3 bytes: the value, then its tick as a 16-bit value.
            for (size_t k = 0; k < env.points.size() && k < 25; ++k) {
                out[at + 6 + 3 * k] = static_cast<uint8_t>(env.points[k].first);
                Put16At(out, at + 7 + 3 * k, env.points[k].second);
            }
        }
    }
    // Kept so that the data offset at 0x48 in each header can be filled in once the data's place
    // is known, after all patterns.
    std::vector<size_t> sampleHeaders;
    for (const ItSample& s : m.samples) {
        Put32At(out, field, static_cast<uint32_t>(out.size()));
        field += 4;
        const size_t h = out.size();
        sampleHeaders.push_back(h);
        // Each sample header takes 80 bytes, zero-filled; its data offset at 0x48 stays 0 until
        // the final loop.
        out.resize(h + 80, 0);
        std::memcpy(&out[h], "IMPS", 4);
        out[h + 0x11] = s.globalVolume;
        out[h + 0x12] = s.flags;
        out[h + 0x13] = s.volume;
        for (size_t k = 0; k < 26 && k < s.name.size(); ++k) out[h + 0x14 + k] = static_cast<uint8_t>(s.name[k]);
        out[h + 0x2E] = s.convert;
        out[h + 0x2F] = s.panning;
        Put32At(out, h + 0x30, s.length);
        Put32At(out, h + 0x34, s.loopStart);
        Put32At(out, h + 0x38, s.loopEnd);
        Put32At(out, h + 0x3C, s.c5Speed);
        Put32At(out, h + 0x40, s.sustainStart);
        Put32At(out, h + 0x44, s.sustainEnd);
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        Put32At(out, field, static_cast<uint32_t>(out.size()));
        field += 4;
        // Missing entries in patternRows mean 64 rows.
        const int rows = p < m.patternRows.size() ? m.patternRows[p] : 64;
        const size_t start = out.size();
        // The 8-byte pattern header holds the packed length (patched below), the row count and
        // four zero bytes.
        Put16(out, 0);
        Put16(out, static_cast<uint32_t>(rows));
        Put32(out, 0);
        // Each row scans every cell, so cells may come in any order; cells on rows at or past rows
        // are never written.
        for (int row = 0; row < rows; ++row) {
            for (const ItCell& c : m.patterns[p]) {
                if (c.row != row) continue;
                uint8_t mask = 0;
                if (c.note >= 0) mask |= 1;
                if (c.instrument) mask |= 2;
                if (c.volume >= 0) mask |= 4;
                if (c.effect) mask |= 8;
                // The channel byte is channel + 1 with bit 128 set, so every cell writes a fresh
                // mask byte that uses only bits 1, 2, 4 and 8.
                Put8(out, static_cast<uint32_t>((c.channel & 63) + 1) | 128);
                Put8(out, mask);
                if (mask & 1) Put8(out, static_cast<uint32_t>(c.note));
                if (mask & 2) Put8(out, c.instrument);
                if (mask & 4) Put8(out, static_cast<uint32_t>(c.volume));
                if (mask & 8) {
                    Put8(out, c.effect);
                    Put8(out, c.parameter);
                }
            }
            // A zero byte ends each row, empty rows included, so an empty 64-row pattern packs to
            // 64 bytes.
            Put8(out, 0);
        }
        // The length counts only the bytes after the 8-byte header.
        Put16At(out, start, static_cast<uint32_t>(out.size() - start - 8));
    }
    // Sample data is appended after all patterns, in sample order.
    for (size_t i = 0; i < m.samples.size(); ++i) {
        Put32At(out, sampleHeaders[i] + 0x48, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), m.samples[i].data.begin(), m.samples[i].data.end());
    }
    return out;
}
