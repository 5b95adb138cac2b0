// The IT loader and what Impulse Tracker's songs play differently: the sample decompression
// against a reference encoder of its own (tests/it_builder.h) and on damaged streams; modules
// built in code for the header, channels, samples and damaged files; then tick by tick the
// new-note actions with their background notes, the duplicate check, past-note actions and
// envelope carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <complex>

#include "player/channel.h"
#include "player/driver.h"
#include "player/formats/formats.h"
#include "player/it_play.h"
#include "player/mixer.h"
#include "player/formats/it_pack.h"
#include "player/kvdplayer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/it_builder.h"
#include "tests/pass_rows.h"
#include "tests/song_checks.h"

namespace {

constexpr int16_t C5 = 60;   // the file's middle C

struct Loaded {
    Player* player = CreatePlayer(nullptr);
    Song* song = nullptr;
    explicit Loaded(const std::vector<uint8_t>& bytes) {
        song = CreateSongFromMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
        if (song) {
            SetOutputRate(player, 44100);
            ResetSongPlay(player, song);
        }
    }
    ~Loaded() {
        ReleaseSong(song);
        DestroyPlayer(player);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) SongTick(player, song);
    }
    int ActiveBackground() const {
        int n = 0;
        for (const BackgroundNote& b : player->background) n += b.active ? 1 : 0;
        return n;
    }
};

// Signals to compress: each frame's value within the sample's range.
std::vector<int32_t> Signal(int kind, size_t frames, bool wide) {
    std::vector<int32_t> out(frames);
    const int32_t top = wide ? 32767 : 127;
    uint32_t seed = 12345;
    for (size_t k = 0; k < frames; ++k) {
        switch (kind) {
            case 0: out[k] = 0; break;                                            // silence
            case 1: out[k] = static_cast<int32_t>(top * std::sin(k * 0.01)); break;   // smooth: narrow deltas
            case 2:                                                               // noise: every width
                seed = seed * 1103515245u + 12345u;
                out[k] = static_cast<int32_t>((seed >> 8) % (2u * top + 1)) - top;
                break;
            default: out[k] = (k / 7) % 2 ? top : -top - 1; break;                // the largest jumps
        }
    }
    return out;
}

// --- Decompression ---

TEST(ItPack, DecodesWhatTheReferenceEncoderWrote) {
    struct Case {
        bool wide;
        bool doubleDelta;
        int kind;
        size_t frames;   // past one block (32768 bytes of output) where it says so
    };
    const Case cases[] = {
        {false, false, 0, 100}, {false, false, 1, 5000}, {false, false, 2, 40000}, {false, false, 3, 300},
        {false, true, 1, 5000},  {false, true, 2, 40000}, {true, false, 1, 3000},   {true, false, 2, 20000},
        {true, false, 3, 500},   {true, true, 2, 20000},  {true, true, 1, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wide " << c.wide << " 2.15 " << c.doubleDelta << " kind " << c.kind);
        const std::vector<int32_t> pcm = Signal(c.kind, c.frames, c.wide);
        const std::vector<uint8_t> packed = ItCompress(pcm, c.wide, c.doubleDelta);
        std::vector<int16_t> decoded(c.frames, 0x5555);
        const int64_t used = DecompressItSample(packed.data(), static_cast<int64_t>(packed.size()), decoded.data(),
                                                static_cast<int64_t>(c.frames), c.wide, c.doubleDelta);
        EXPECT_EQ(used, static_cast<int64_t>(packed.size()));
        int wrong = 0;
        for (size_t k = 0; k < c.frames; ++k) {
            const int16_t expected = c.wide ? static_cast<int16_t>(pcm[k]) : static_cast<int16_t>(pcm[k] * 256);
            wrong += decoded[k] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Cut and scrambled streams: decoding stops inside the bytes it was given (the input is a heap
// block of exactly its size, so a sanitizer build sees any read past it) and writes no frame
// beyond the ones asked for.
TEST(ItPack, DamagedStreamsStayInsideTheirInput) {
    const std::vector<int32_t> pcm = Signal(2, 3000, true);
    const std::vector<uint8_t> packed = ItCompress(pcm, true, false);
    uint32_t seed = 99;
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> damaged = packed;
        const size_t cut = round % 2 ? damaged.size() * (round % 17) / 17 : damaged.size();
        damaged.resize(cut);
        for (int k = 0; k < 8 && !damaged.empty(); ++k) {
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = static_cast<uint8_t>(seed >> 24);
        }
        std::unique_ptr<uint8_t[]> input(new uint8_t[damaged.size() + 1]);
        std::copy(damaged.begin(), damaged.end(), input.get());
        std::vector<int16_t> out(3000 + 8, 0);
        out[3000] = 0x1234;
        const bool wide = round % 3 != 0;
        const int64_t used = DecompressItSample(input.get(), static_cast<int64_t>(damaged.size()), out.data(), 3000,
                                                wide, round % 5 == 0);
        EXPECT_LE(used, static_cast<int64_t>(damaged.size()));
        EXPECT_EQ(out[3000], 0x1234);
    }
}

// --- Loader ---

TEST(ItLoader, HeaderChannelsOrdersAndMessage) {
    ItModule m;
    m.name = "loader test";
    m.createdWith = 0x217;
    m.compatibleWith = 0x214;
    m.orders = {0, 254, 1, 255, 0};
    m.patterns.resize(2);
    m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
    m.patterns[0].push_back({3, 5, C5, 1, 40, 'M' - 64, 32});
    m.patterns[1].push_back({0, 9, C5, 1, -1, 'T' - 64, 0x60});
    m.channelPan[9] = 32 | 128;   // switched off: its notes are dropped, its effects play
    m.channelPan[5] = 64;
    m.channelVolume[5] = 20;
    m.samples.push_back(ItLoopedSample(100));
    m.message = "line one\rline two";
    Loaded l(BuildIt(m));
    ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
    EXPECT_EQ(SongProblem(l.song), nullptr);
    EXPECT_EQ(l.song->format, SongFormat::IT);
    EXPECT_STREQ(l.song->name, "loader test");
    EXPECT_STREQ(l.song->trackerName, "Impulse Tracker 2.14p3");
    EXPECT_EQ(l.song->channelCount, 3);
    const uint8_t* muted = l.song->patterns[1].cells + 2 * CELL_BYTES;
    EXPECT_EQ(muted[0], 0);
    EXPECT_EQ(muted[1], 0);
    EXPECT_EQ(muted[4], 0x60);
    EXPECT_EQ(l.song->songLength, 5);   // as the file lists them, markers too
    EXPECT_EQ(l.song->orderTable[1], 254);
    EXPECT_EQ(l.song->orderTable[2], 1);
    EXPECT_EQ(l.song->channelPanning[1], 255);
    EXPECT_EQ(l.song->channelVolume[1], 20);
    EXPECT_FALSE(l.song->instrumentMode);
    ASSERT_NE(l.song->message, nullptr);
    EXPECT_STREQ(l.song->message, "line one\nline two");
    const uint8_t* cell = l.song->patterns[0].cells + (3 * 3 + 1) * CELL_BYTES;
    EXPECT_EQ(cell[0], C5 + 1);
    EXPECT_EQ(cell[2], 41);   // the volume column's value plus one
}

TEST(ItLoader, SampleForms) {
    struct Case {
        const char* what;
        uint8_t flags;
        uint8_t convert;
        std::vector<uint8_t> data;
        uint32_t length;
        std::vector<int16_t> frames;
    };
    const std::vector<int32_t> ramp = {0, 10, -20, 127, -128, 5};
    const std::vector<uint8_t> packed8 = ItCompress(ramp, false, false);
    const std::vector<uint8_t> packed8Double = ItCompress(ramp, false, true);
    const std::vector<int32_t> wideRamp = {0, 1000, -32768, 32767, 7};
    const std::vector<uint8_t> packed16 = ItCompress(wideRamp, true, true);
    const Case cases[] = {
        {"8-bit signed", 1, 1, {0x00, 0x7F, 0x80}, 3, {0, 0x7F00, -0x8000}},
        {"8-bit unsigned", 1, 0, {0x80, 0xFF, 0x00}, 3, {0, 0x7F00, -0x8000}},
        {"16-bit signed", 1 | 2, 1, {0x34, 0x12, 0xFF, 0xFF}, 2, {0x1234, -1}},
        {"8-bit stereo, averaged", 1 | 4, 1, {0x10, 0x20, 0x30, 0x40}, 2, {0x2000, 0x3000}},
        {"8-bit deltas", 1, 1 | 4, {0x10, 0x10, 0xE0}, 3, {0x1000, 0x2000, 0}},
        {"compressed 8-bit", 1 | 8, 1, packed8, 6, {0, 10 * 256, -20 * 256, 127 * 256, -128 * 256, 5 * 256}},
        {"compressed 8-bit 2.15", 1 | 8, 1 | 4, packed8Double, 6, {0, 10 * 256, -20 * 256, 127 * 256, -128 * 256, 5 * 256}},
        {"compressed 16-bit 2.15", 1 | 2 | 8, 1 | 4, packed16, 5, {0, 1000, -32768, 32767, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        ItSample s;
        s.flags = c.flags;
        s.convert = c.convert;
        s.data = c.data;
        s.length = c.length;
        m.samples.push_back(s);
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        EXPECT_EQ(SongProblem(l.song), nullptr);
        const Sample& loaded = l.song->samples[0];
        ASSERT_EQ(loaded.length, c.frames.size());
        for (size_t k = 0; k < c.frames.size(); ++k) EXPECT_EQ(loaded.data[k], c.frames[k]) << "frame " << k;
    }
}

TEST(ItLoader, DamagedFilesAreRefusedOrKeepWhatTheyHold) {
    ItModule m;
    m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
    m.samples.push_back(ItLoopedSample(1000));
    const std::vector<uint8_t> whole = BuildIt(m);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;   // null: loads
        bool missing;
    };
    std::vector<uint8_t> manySamples = whole;
    manySamples[0x24] = 0x00;
    manySamples[0x25] = 0x10;   // 4096 samples
    std::vector<uint8_t> wildOffsets = whole;
    for (size_t k = 0xC0 + 2; k < 0xC0 + 2 + 8; ++k) wildOffsets[k] = 0xFF;   // sample and pattern offsets
    std::vector<uint8_t> noHeader = whole;
    for (size_t k = 0xC0 + 2; k < 0xC0 + 2 + 4; ++k) noHeader[k] = 0;   // the sample's offset: none
    ItModule noData = m;
    noData.samples[0].data.clear();   // 1000 frames stated, none in the file
    const Case cases[] = {
        {"sample data wholly missing", BuildIt(noData), nullptr, true},
        {"sample without a header", noHeader, nullptr, false},
        {"header cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), "the IT header is cut short", false},
        {"too many samples", manySamples, "there are more than 255 samples", false},
        {"sample data cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 500), nullptr, true},
        {"offsets past the end", wildOffsets, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l(c.bytes);
        if (c.error) {
            EXPECT_EQ(l.song, nullptr);
            EXPECT_STREQ(LastLoadError(l.player), c.error);
            continue;
        }
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        EXPECT_EQ(SongProblem(l.song), nullptr);
        EXPECT_EQ(l.song->missingBytes > 0, c.missing);
        l.Ticks(200);   // plays what it holds
    }
}

// Instruments of both formats: the 2.00 one and the one before it (a volume envelope of nodes,
// fade-out counted to 512, a duplicate check that is on or off).
TEST(ItLoader, InstrumentsOfBothFormats) {
    struct Case {
        uint16_t compatibleWith;
        uint16_t fadeout;
        uint16_t fadePerTick;   // of 65536
    };
    const Case cases[] = {{0x214, 32, 32 * 64}, {0x100, 32, 32 * 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.compatibleWith);
        ItModule m;
        m.compatibleWith = c.compatibleWith;
        ItInstrument ins;
        ins.name = "strings";
        ins.newNoteAction = NEW_NOTE_OFF;
        ins.duplicateCheck = DUPLICATE_NOTE;
        ins.fadeout = c.fadeout;
        ins.volume.flags = 1 | 2;
        ins.volume.points = {{64, 0}, {32, 10}, {0, 20}};
        ins.volume.loopStart = 1;
        ins.volume.loopEnd = 2;
        m.instruments.push_back(ins);
        m.samples.push_back(ItLoopedSample(100));
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        EXPECT_EQ(SongProblem(l.song), nullptr);
        ASSERT_TRUE(l.song->instrumentMode);
        const Instrument& loaded = l.song->instruments[0];
        EXPECT_STREQ(loaded.name, "strings");
        EXPECT_EQ(loaded.newNoteAction, NEW_NOTE_OFF);
        EXPECT_EQ(loaded.duplicateCheck, DUPLICATE_NOTE);
        EXPECT_EQ(loaded.fadeout, c.fadePerTick);
        const LoopedEnvelope& e = loaded.envelopes[ENVELOPE_VOLUME];
        EXPECT_EQ(e.flags, ENVELOPE_ON | ENVELOPE_LOOP);
        ASSERT_EQ(e.count, 3);
        EXPECT_EQ(e.points[1].x, 10);
        EXPECT_EQ(e.points[1].y, 32);
        EXPECT_EQ(e.loopStart, 1);
        EXPECT_EQ(e.loopEnd, 2);
        EXPECT_EQ(loaded.keyboardSamples[60], &l.song->samples[0]);
        EXPECT_EQ(loaded.keyboardNotes[60], 60);
    }
}

// A sample's sustain loop plays while the key is held; the key-off goes on with its normal loop,
// with instruments or without them (where the key-off does not cut the note either).
TEST(ItPlay, SustainLoopGivesWayOnKeyOff) {
    for (const bool instruments : {true, false}) {
        SCOPED_TRACE(instruments ? "instruments" : "samples");
        ItModule m;
        if (instruments) m.instruments.push_back(ItInstrument());
        ItSample s = ItLoopedSample(400);
        s.flags = 1 | 16 | 32;
        s.loopStart = 0;
        s.loopEnd = 400;
        s.sustainStart = 100;
        s.sustainEnd = 200;
        m.samples.push_back(s);
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, 255, 0, -1, 0, 0});   // note off
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        EXPECT_EQ(SongProblem(l.song), nullptr);
        const Sample& held = l.song->samples[0];
        ASSERT_NE(held.released, nullptr);
        EXPECT_EQ(held.loopStart, 100u);
        EXPECT_EQ(held.loopLength, 100u);
        EXPECT_EQ(held.released->loopStart, 0u);
        EXPECT_EQ(held.released->loopLength, 400u);
        l.Ticks(3);
        EXPECT_EQ(l.player->channels[0].voice->sample, &held);
        l.Ticks(6 + 60);
        EXPECT_EQ(l.player->channels[0].voice->sample, held.released);
        EXPECT_TRUE(l.player->channels[0].keyReleased);
        EXPECT_GT(l.player->channels[0].voice->volume, 0);   // still heard, at full volume
        EXPECT_EQ(l.player->channels[0].fadeoutVolume, 65536);
    }
}

// --- Channels ---

// Every one of the file's 64 channels plays. Notes on one channel past 32 in songs of 33, 48 and
// 64 used channels: its cell is there, the mix, its stem and its level have them (from its voice
// and its partner), and muting that channel (and no other) takes them out.
// Where Impulse Tracker's songs go and how long one pass lasts, in rows of 6 ticks at 125 BPM:
// a break's parameter is the row itself, in patterns of any length; an order entry naming a
// pattern that the file does not hold is passed over; a break that takes the song round past
// its end mark still goes to its row; a loop that has come round for the last time moves the
// channel's loop start to the row after it; a pattern delay repeats its row at the speed the
// whole row sets, and of two on one row the first counts.
TEST(ItPlay, FlowThroughOrdersBreaksAndLoops) {
    struct Case {
        const char* what;
        std::vector<uint8_t> orders;
        std::vector<std::vector<ItCell>> patterns;
        std::vector<uint16_t> rows;   // per pattern
        double passRows;
    };
    auto at = [](uint8_t row, uint8_t channel, char letter, uint8_t parameter) {
        return ItCell{row, channel, -1, 0, -1, static_cast<uint8_t>(letter - 64), parameter};
    };
    const Case cases[] = {
        {"C45 into 200 rows: row 69", {0, 1, 255}, {{at(0, 0, 'C', 0x45)}, {}}, {64, 200}, 1 + 131},
        {"C5A past 80 rows: row 0", {0, 1, 255}, {{at(0, 0, 'C', 0x5A)}, {}}, {64, 80}, 1 + 80},
        {"order of pattern 3 of two: passed over", {0, 3, 1, 255}, {{}, {}}, {64, 64}, 128},
        {"C30 past the end mark: row 48 of order 0", {0, 1, 255}, {{at(5, 0, 'C', 0)}, {at(3, 0, 'C', 0x30)}},
         {64, 64}, 6 + 4 + 16},
        {"SB0 SB1 then SB1: the second loop repeats from row 5", {0, 255},
         {{at(2, 0, 'S', 0xB0), at(4, 0, 'S', 0xB1), at(8, 0, 'S', 0xB1)}}, {64}, 5 + 3 + 4 + 4 + 55},
        // 12 ticks, then the delayed row's 3 x 3 and 61 rows of 3: 204 ticks.
        {"SE2 then A03 on row 2: the delay at speed 3", {0, 255}, {{at(2, 0, 'S', 0xE2), at(2, 1, 'A', 3)}}, {64}, 34},
        {"SEE then SE4 on one row: the first counts", {0, 255}, {{at(2, 0, 'S', 0xEE), at(2, 1, 'S', 0xE4)}}, {64},
         64 + 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.orders = c.orders;
        m.patterns = c.patterns;
        m.patternRows = c.rows;
        EXPECT_EQ(PassRowsAtDefaultSpeed(BuildIt(m)), c.passRows);
    }
}

TEST(ItPlay, ChannelsPastThirtyTwoPlay) {
    struct Case {
        int used;      // file channels 0..used - 1 hold something
        int channel;   // the one with a note
    };
    const Case cases[] = {{33, 32}, {48, 40}, {64, 63}};
    constexpr int32_t N = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.used << " channels, the note on " << c.channel);
        ItModule m;
        m.samples.push_back(ItLoopedSample(1000));
        for (int ch = 0; ch < c.used; ++ch) m.patterns[0].push_back({63, static_cast<uint8_t>(ch), -1, 0, -1, 'M' - 64, 64});
        // A second note a tick later moves the channel to its partner voice.
        m.speed = 1;
        m.patterns[0].push_back({0, static_cast<uint8_t>(c.channel), C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, static_cast<uint8_t>(c.channel), C5 + 7, 1, -1, 0, 0});
        const std::vector<uint8_t> bytes = BuildIt(m);
        struct Heard {
            std::vector<float> mix = std::vector<float>(2 * N);
            std::vector<float> stem = std::vector<float>(2 * N);   // the note's channel's
            int32_t stems = 0, level = 0;
        };
        const auto render = [&](uint64_t muted, PlayerStems stems) {
            Heard h;
            Player* player = CreatePlayer(nullptr);
            EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size())));
            PlayerSongInfo info = {};
            EXPECT_TRUE(PlayerGetSongInfo(player, &info));
            EXPECT_EQ(info.channelCount, c.used);
            PlayerCell cell = {};
            EXPECT_TRUE(PlayerGetCell(player, 0, 0, c.channel, &cell));
            EXPECT_EQ(cell.note, C5 + 1);
            PlayerSetMutedChannels(player, muted);
            PlayerSetStems(player, stems);
            EXPECT_TRUE(PlayerBeginRender(player, 44100));
            h.stems = PlayerStemCount(player);
            std::vector<float*> pointers(size_t(h.stems), nullptr);
            std::vector<std::vector<float>> other(size_t(h.stems), std::vector<float>(2 * N));
            for (int32_t k = 0; k < h.stems; ++k) pointers[size_t(k)] = k == c.channel ? h.stem.data() : other[size_t(k)].data();
            std::vector<int16_t> pcm(2 * N);
            EXPECT_EQ(PlayerRenderTo(player, pcm.data(), h.mix.data(), pointers.empty() ? nullptr : pointers.data(), N), N);
            h.level = PlayerChannelLevel(player, c.channel);
            DestroyPlayer(player);
            return h;
        };
        const uint64_t bit = uint64_t{1} << c.channel;
        const Heard plain = render(0, PlayerStems::None);
        float peak = 0;
        for (float v : plain.mix) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 1000.0f);
        EXPECT_GT(plain.level, 0);
        const Heard muted = render(bit, PlayerStems::None);
        for (float v : muted.mix) ASSERT_EQ(v, 0.0f);
        const Heard others = render(~bit, PlayerStems::None);
        EXPECT_EQ(others.mix, plain.mix);
        const Heard stems = render(0, PlayerStems::ByChannel);
        EXPECT_EQ(stems.stems, c.used);
        EXPECT_EQ(stems.stem, plain.mix);
    }
}

// --- New-note actions and background notes ---

ItModule InstrumentModule(uint8_t newNoteAction) {
    ItModule m;
    ItInstrument ins;
    ins.newNoteAction = newNoteAction;
    ins.fadeout = 256;
    ins.volume.flags = 1 | 4;   // on, sustain loop at its first point
    ins.volume.points = {{64, 0}, {32, 50}, {0, 100}};
    m.instruments.push_back(ins);
    m.samples.push_back(ItLoopedSample(2000));
    return m;
}

TEST(ItPlay, NewNoteActionsLeaveTheOldNoteSounding) {
    struct Case {
        uint8_t action;
        int background;      // background notes after the second note
        bool keyReleased;
        bool fading;
    };
    const Case cases[] = {
        {NEW_NOTE_CUT, 0, false, false},
        {NEW_NOTE_CONTINUE, 1, false, false},
        {NEW_NOTE_OFF, 1, true, false},   // the envelope goes on past its sustain, no fade yet
        {NEW_NOTE_FADE, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << int(c.action));
        ItModule m = InstrumentModule(c.action);
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, C5 + 7, 1, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(6 + 3);
        ASSERT_EQ(l.ActiveBackground(), c.background);
        if (c.background == 0) continue;
        const BackgroundNote& b = l.player->background[0];
        EXPECT_EQ(b.sourceChannel, 0);
        EXPECT_EQ(b.channel.noteIndex, C5);
        EXPECT_EQ(b.channel.keyReleased != 0, c.keyReleased);
        EXPECT_EQ(b.channel.fading != 0, c.fading);
        EXPECT_EQ(b.channel.fadeoutVolume < 65536, c.fading);
        EXPECT_NE(l.player->voices[FOREGROUND_VOICES].sample, nullptr);   // it still sounds
        EXPECT_EQ(l.player->channels[0].noteIndex, C5 + 7);
    }
}

// The duplicate check acts on the channel's background notes of the same instrument (the one the
// new note has just sent there included), S70 cuts them all, and a full set of background notes
// gives up its quietest one.
TEST(ItPlay, DuplicatesPastNotesAndTheQuietestGoFirst) {
    struct Case {
        const char* what;
        uint8_t duplicateCheck;
        std::vector<ItCell> cells;
        int ticks;
        int background;
    };
    const Case cases[] = {
        {"no check: both earlier notes sound", 0, {{0, 0, C5, 1}, {1, 0, C5, 1}, {2, 0, C5, 1}}, 13, 2},
        {"same note: each duplicate is cut", 1, {{0, 0, C5, 1}, {1, 0, C5, 1}, {2, 0, C5, 1}}, 13, 0},
        {"other notes: no duplicate", 1, {{0, 0, C5, 1}, {1, 0, C5 + 2, 1}, {2, 0, C5 + 4, 1}}, 13, 2},
        {"same instrument: duplicates", 3, {{0, 0, C5, 1}, {1, 0, C5 + 2, 1}, {2, 0, C5, 1}}, 13, 0},
        {"same note, one of two", 1, {{0, 0, C5, 1}, {1, 0, C5 + 2, 1}, {2, 0, C5 + 2, 1}}, 13, 1},
        {"S70 cuts the past notes", 0, {{0, 0, C5, 1}, {1, 0, C5, 1}, {2, 0, -1, 0, -1, 'S' - 64, 0x70}}, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m = InstrumentModule(NEW_NOTE_CONTINUE);
        m.instruments[0].duplicateCheck = c.duplicateCheck;
        m.patterns[0] = c.cells;
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(c.ticks);
        EXPECT_EQ(l.ActiveBackground(), c.background);
    }

    // More notes than places: every place is taken, and the quietest note (volume 1) gave way.
    ItModule m = InstrumentModule(NEW_NOTE_CONTINUE);
    m.speed = 1;
    for (uint8_t row = 0; row < 40; ++row) m.patterns[0].push_back({row, 0, C5, 1, static_cast<int16_t>(row == 3 ? 1 : 30), 0, 0});
    Loaded l(BuildIt(m));
    ASSERT_NE(l.song, nullptr);
    l.Ticks(40);
    EXPECT_EQ(l.ActiveBackground(), BACKGROUND_NOTES);
    for (const BackgroundNote& b : l.player->background) EXPECT_NE(b.channel.volume, 1);
}

// --- Effects ---

// One row of six ticks with one cell: what the effects leave behind.
TEST(ItPlay, EffectsTickByTick) {
    enum What { CHANNEL_VOLUME, GLOBAL_VOLUME, PANNING, TEMPO, VOLUME };
    struct Case {
        const char* what;
        int16_t volume;   // the volume column, -1 none
        char effect;
        uint8_t parameter;
        What read;
        int32_t expected;
    };
    const Case cases[] = {
        {"M20 sets the channel volume", -1, 'M', 0x20, CHANNEL_VOLUME, 32},
        {"N02 slides it down on the later ticks", -1, 'N', 0x02, CHANNEL_VOLUME, 64 - 5 * 2},
        {"NF2 slides it down once", -1, 'N', 0xF2, CHANNEL_VOLUME, 62},
        {"V40 sets the global volume of 128", -1, 'V', 0x40, GLOBAL_VOLUME, 64},
        {"W02 slides it down", -1, 'W', 0x02, GLOBAL_VOLUME, 128 - 5 * 2},
        {"WF3 slides it down once", -1, 'W', 0xF3, GLOBAL_VOLUME, 125},
        {"X40 pans", -1, 'X', 0x40, PANNING, 0x40},
        {"the volume column pans over 0..64", 128 + 16, 0, 0, PANNING, 64},
        {"P02 slides right", -1, 'P', 0x02, PANNING, 128 + 5 * 2 * 4},
        {"T12 slides the tempo up", -1, 'T', 0x12, TEMPO, 125 + 5 * 2},
        {"D02 slides the volume down", 32, 'D', 0x02, VOLUME, 32 - 5 * 2},
        {"D23 does nothing", 32, 'D', 0x23, VOLUME, 32},
        {"DF2 slides down once", 32, 'D', 0xF2, VOLUME, 30},
        {"SC0 cuts on tick 1 as SC1", -1, 'S', 0xC0, VOLUME, 0},
        {"SD0 plays the note on tick 1 as SD1", 32, 'S', 0xD0, VOLUME, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.samples.push_back(ItLoopedSample(2000));
        m.patterns[0].push_back({0, 0, C5, 1, c.volume, static_cast<uint8_t>(c.effect ? c.effect - 64 : 0), c.parameter});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(6);
        const ChannelState& ch = l.player->channels[0];
        const int32_t values[] = {ch.channelVolume, l.player->play.globalVolume, ch.panning, l.player->play.bpm, ch.volume};
        EXPECT_EQ(values[c.read], c.expected);
    }
}

// The tremor counts down the ticks of its on and off phases and runs on across notes (rows 2 and
// 6 bring new notes): a new time (I32 on row 4) takes effect at the next change of phase.
TEST(ItPlay, TremorPhasesRunOnAcrossNotes) {
    struct Case {
        const char* what;
        uint16_t flags;
        const char* sounding;   // a row a word, # sounding, . silenced
    };
    const Case cases[] = {
        {"exact times", 9, "##.##. ##.##. ##.##. ##.##. ###..# ##..## #..###"},
        {"old effects", 9 | 16, "###..# ##..## #..### ..###. .####. ..#### ...###"},
    };
    const uint8_t parameters[7] = {0x21, 0x21, 0x21, 0x00, 0x32, 0x00, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.flags = c.flags;
        m.samples.push_back(ItLoopedSample(2000));
        for (uint8_t row = 0; row < 7; ++row) {
            const bool note = row == 0 || row == 2 || row == 6;
            m.patterns[0].push_back({row, 0, int16_t(note ? C5 : -1), uint8_t(note ? 1 : 0), -1, 'I' - 64, parameters[row]});
        }
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        std::string got;
        for (int t = 0; t < 42; ++t) {
            if (t > 0 && t % 6 == 0) got += ' ';
            l.Ticks(1);
            const ChannelState& ch = l.player->channels[0];
            got += ch.volume + ch.volumeDelta > 0 ? '#' : '.';
        }
        EXPECT_EQ(got, c.sounding);
    }
}

// Tremor's times tick by tick (1 sounding, 0 silenced): a time of 0 is one tick, also after
// other times, and I00 with nothing remembered is one on, one off; old effects count x + 1 and
// y + 1.
TEST(ItPlay, TremorTimes) {
    struct Case {
        const char* what;
        uint16_t flags;
        uint8_t first, then;      // Ixy on row 0, then on rows 1 and 2
        int32_t sounding[18];
    };
    const Case cases[] = {
        {"I05", 9, 0x05, 0x05, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {"I40", 9, 0x40, 0x40, {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1}},
        {"I00 first", 9, 0x00, 0x00, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"I00 first, old effects", 9 | 16, 0x00, 0x00, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        {"I23 then I00 keeps it", 9, 0x23, 0x00, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0}},
        {"I11, old effects", 9 | 16, 0x11, 0x11, {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.flags = c.flags;
        m.samples.push_back(ItLoopedSample(2000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 'I' - 64, c.first});
        m.patterns[0].push_back({1, 0, -1, 0, -1, 'I' - 64, c.then});
        m.patterns[0].push_back({2, 0, -1, 0, -1, 'I' - 64, c.then});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        std::vector<int32_t> got;
        for (int t = 0; t < 18; ++t) {
            l.Ticks(1);
            const ChannelState& ch = l.player->channels[0];
            got.push_back(ch.volume + ch.volumeDelta > 0 ? 1 : 0);
        }
        EXPECT_EQ(got, std::vector<int32_t>(std::begin(c.sounding), std::end(c.sounding)));
    }
}

// A tone portamento where nothing sounds (the note's sample has ended) plays its note as a new
// one, from the sample's start at the note's own pitch; where the note still sounds it glides.
TEST(ItPlay, TonePortamentoOnASilentChannelPlaysItsNote) {
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "sample ended" : "still sounding");
        ItModule m;
        m.samples.push_back(ItLoopedSample(2000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, C5 + 12, 0, -1, 'G' - 64, 0x01});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(6);
        MixVoice* voice = l.player->channels[0].voice;
        const int32_t period = l.player->channels[0].period;
        if (ended) voice->sample = nullptr;   // as the mixer leaves a voice whose sample has ended
        l.Ticks(1);
        voice = l.player->channels[0].voice;
        if (ended) EXPECT_EQ(l.player->channels[0].period, l.player->channels[0].notePeriod);
        else EXPECT_EQ(l.player->channels[0].period, period);
        EXPECT_EQ(voice->sample, &l.song->samples[0]);
    }
}

// The global volume slide remembers its parameter per channel: W00 on channel 1 repeats channel
// 1's W04 (down 4 on each later tick), not channel 2's later W40.
TEST(ItPlay, GlobalVolumeSlideRemembersPerChannel) {
    ItModule m;
    m.globalVolume = 64;
    m.samples.push_back(ItLoopedSample(2000));
    m.patterns[0].push_back({0, 1, -1, 0, -1, 'W' - 64, 0x04});
    m.patterns[0].push_back({1, 2, -1, 0, -1, 'W' - 64, 0x40});
    m.patterns[0].push_back({2, 1, -1, 0, -1, 'W' - 64, 0x00});
    Loaded l(BuildIt(m));
    ASSERT_NE(l.song, nullptr);
    const int32_t expected[3] = {64 - 5 * 4, 64 - 5 * 4 + 5 * 4, 64 - 5 * 4};
    for (int row = 0; row < 3; ++row) {
        l.Ticks(6);
        EXPECT_EQ(l.player->play.globalVolume, expected[row]) << "row " << row;
    }
}

// With Amiga slides a portamento up that takes the period to 0 or below stops the note (C-8 is
// period 107; F40 slides by 256 on each later tick); the channel keeps its volume, so the next
// note without an instrument number is heard.
TEST(ItPlay, PortamentoUpPastTheTopCuts) {
    ItModule m;
    m.flags = 1;
    m.samples.push_back(ItLoopedSample(2000));
    m.patterns[0].push_back({0, 0, 96, 1, -1, 'F' - 64, 0x40});
    m.patterns[0].push_back({1, 0, C5, 0, -1, 0, 0});
    Loaded l(BuildIt(m));
    ASSERT_NE(l.song, nullptr);
    l.Ticks(1);
    EXPECT_NE(l.player->channels[0].voice->sample, nullptr);
    l.Ticks(1);
    EXPECT_EQ(l.player->channels[0].voice->sample, nullptr);
    EXPECT_EQ(l.player->channels[0].volume, 64);
    l.Ticks(5);
    EXPECT_EQ(l.player->channels[0].voice->sample, &l.song->samples[0]);
    EXPECT_GT(l.player->channels[0].voice->volume, 0);
}

// With linear slides a note sounds at its sample's C-5 rate itself, moved by whole octaves and
// semitones exactly (the rate is not rounded to the nearest 1/128 semitone or to whole hertz).
TEST(ItPlay, LinearPitchComesFromTheRate) {
    struct Case {
        uint32_t c5Speed;
        int16_t note;
        double hz;
    };
    const Case cases[] = {
        {8363, C5, 8363.0}, {10000, C5, 10000.0}, {10000, C5 + 12, 20000.0},
        {44100, C5 - 12, 22050.0}, {12345, C5 + 7, 12345.0 * 1.4983070768766815},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c5Speed << " Hz, note " << c.note);
        ItModule m;
        ItSample s = ItLoopedSample(1000);
        s.c5Speed = c.c5Speed;
        m.samples.push_back(s);
        m.patterns[0].push_back({0, 0, c.note, 1, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(1);
        const MixVoice* v = l.player->channels[0].voice;
        const double hz = (v->stepInt + std::ldexp(v->stepFrac, -32)) * 44100.0;
        EXPECT_NEAR(hz, c.hz, 0.01);
    }
}

// E, F and G with Amiga slides (periods) and linear ones, with and without compatible Gxx: each
// effect row is followed by three rows without one, on which the voice plays at the rate given
// (within 0.2 %, as the Amiga periods round). E and F share their memory; G shares it too unless
// compatible Gxx keeps it apart, which only the F00 after G00 shows.
TEST(ItPlay, PortamentoSlidesAmigaAndLinear) {
    struct Step {
        char effect;
        uint8_t parameter;
        int16_t note;             // -1 none
        double hz[2][2];          // [linear][compatible Gxx]: the sample's rate
    };
    const Step steps[] = {
        {0, 0, C5, {{8363, 8363}, {8363, 8363}}},
        {'E', 0x08, -1, {{7648, 7648}, {7239, 7239}}},
        {'F', 0x10, -1, {{9223, 9223}, {9662, 9662}}},
        {'E', 0xF4, -1, {{9128, 9128}, {9523, 9523}}},   // fine: once
        {'F', 0xF2, -1, {{9175, 9175}, {9592, 9592}}},
        {'E', 0xE8, -1, {{9128, 9128}, {9523, 9523}}},   // extra fine: a quarter
        {'F', 0xE3, -1, {{9145, 9145}, {9549, 9549}}},
        {'E', 0x00, -1, {{9128, 9128}, {9523, 9523}}},   // the shared memory: E3 extra fine
        {'G', 0x08, C5 + 7, {{10163, 10163}, {11003, 11003}}},
        {'G', 0x00, -1, {{11463, 11463}, {12531, 12531}}},
        {'F', 0x00, -1, {{13146, 11490}, {14476, 12564}}},   // 08 from G, or E3 from E00
        {'G', 0x40, C5 - 5, {{6265, 6265}, {6265, 6265}}},
    };
    for (int linear = 0; linear < 2; ++linear) {
        for (int compatible = 0; compatible < 2; ++compatible) {
            SCOPED_TRACE(testing::Message() << (linear ? "linear" : "Amiga") << (compatible ? ", compatible Gxx" : ""));
            ItModule m;
            m.flags = static_cast<uint16_t>(1 | (linear ? 8 : 0) | (compatible ? 32 : 0));
            m.samples.push_back(ItLoopedSample(1000));
            for (size_t k = 0; k < std::size(steps); ++k) {
                const Step& s = steps[k];
                m.patterns[0].push_back({static_cast<uint8_t>(4 * k), 0, s.note, static_cast<uint8_t>(k == 0 ? 1 : 0), -1,
                                         static_cast<uint8_t>(s.effect ? s.effect - 64 : 0), s.parameter});
            }
            Loaded l(BuildIt(m));
            ASSERT_NE(l.song, nullptr);
            int ticks = 0;
            for (size_t k = 0; k < std::size(steps); ++k) {
                SCOPED_TRACE(testing::Message() << "row " << 4 * k);
                l.Ticks((4 * int(k) + 2) * 6 - ticks);   // into the second row after the effect's
                ticks = (4 * int(k) + 2) * 6;
                const MixVoice* v = l.player->channels[0].voice;
                const double hz = (v->stepInt + std::ldexp(v->stepFrac, -32)) * 44100.0;
                const double expected = steps[k].hz[linear][compatible];
                EXPECT_NEAR(hz, expected, expected * 0.002);
            }
        }
    }
}

// The vibratos and the arpeggio, read from the voice's rate after some ticks as a ratio to the
// plain note's (C-5 at 8363 Hz): the vibrato raises the pitch first under either slides and
// lowers it first under old effects; S31's ramp starts at its top and falls, S32's square is
// its top for half the cycle and nothing for the other; the volume column's vibrato is H0x;
// the arpeggio steps whole semitones however the instrument's keyboard maps the note.
TEST(ItPlay, VibratoWavesAndArpeggio) {
    struct Case {
        const char* what;
        uint16_t flags;           // 1 stereo, 8 linear slides, 16 old effects
        ItCell cells[4];          // unused ones on row 63 with nothing
        int ticks;
        double low, high;         // the rate's ratio to 8363 Hz
    };
    const ItCell none = {63, 0, -1, 0, -1, 0, 0};
    const Case cases[] = {
        {"H48 rises first, linear", 1 | 8, {{0, 0, C5, 1, -1, 'H' - 64, 0x48}, none, none, none}, 2, 1.008, 1.014},
        {"H48 rises first, Amiga", 1, {{0, 0, C5, 1, -1, 'H' - 64, 0x48}, none, none, none}, 2, 1.004, 1.02},
        {"H48 falls first, old effects, linear", 1 | 8 | 16, {{0, 0, C5, 1, -1, 'H' - 64, 0x48}, none, none, none}, 3, 0.95, 0.996},
        {"H48 falls first, old effects, Amiga", 1 | 16, {{0, 0, C5, 1, -1, 'H' - 64, 0x48}, none, none, none}, 3, 0.95, 0.996},
        {"the ramp starts at its top", 1 | 8,
         {{0, 0, C5, 1, -1, 'S' - 64, 0x31}, {1, 0, -1, 0, -1, 'H' - 64, 0x48}, none, none}, 7, 1.027, 1.031},
        {"the ramp falls to its bottom", 1 | 8,
         {{0, 0, C5, 1, -1, 'S' - 64, 0x31}, {1, 0, -1, 0, -1, 'H' - 64, 0x48}, {2, 0, -1, 0, -1, 'H' - 64, 0x48},
          {3, 0, -1, 0, -1, 'H' - 64, 0x48}},
         6 + 13, 0.983, 0.988},
        {"the square's first half is its top", 1 | 8,
         {{0, 0, C5, 1, -1, 'S' - 64, 0x32}, {1, 0, -1, 0, -1, 'H' - 64, 0x48}, none, none}, 7, 1.027, 1.031},
        {"the square's second half is nothing", 1 | 8,
         {{0, 0, C5, 1, -1, 'S' - 64, 0x32}, {1, 0, -1, 0, -1, 'H' - 64, 0x48}, {2, 0, -1, 0, -1, 'H' - 64, 0x48}, none},
         6 + 9, 0.9995, 1.0005},
        {"the volume column's vibrato 8 is H's depth 8", 1 | 8,
         {{0, 0, C5, 1, -1, 'H' - 64, 0x40}, {1, 0, -1, 0, 203 + 8, 0, 0}, none, none}, 7, 1.017, 1.023},
        {"J37 with Amiga slides: three semitones", 1, {{0, 0, C5, 1, -1, 'J' - 64, 0x37}, none, none, none}, 2, 1.186, 1.192},
        {"J37 with Amiga slides: seven semitones", 1, {{0, 0, C5, 1, -1, 'J' - 64, 0x37}, none, none, none}, 3, 1.494, 1.502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.flags = c.flags;
        m.samples.push_back(ItLoopedSample(2000));
        for (const ItCell& cell : c.cells) m.patterns[0].push_back(cell);
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(c.ticks);
        const MixVoice* v = l.player->channels[0].voice;
        const double ratio = (v->stepInt + std::ldexp(v->stepFrac, -32)) * 44100.0 / 8363.0;
        EXPECT_GE(ratio, c.low);
        EXPECT_LE(ratio, c.high);
    }
}

// The header's panning separation narrows the voices' positions towards the centre.
TEST(ItPlay, PanningSeparation) {
    struct Case {
        uint8_t separation;
        uint8_t pan;    // X
        int32_t voice;  // the voice's panning
    };
    const Case cases[] = {{128, 0x00, 0}, {64, 0x00, 64}, {0, 0xFF, 128}, {64, 0xFF, 191}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.separation) << " " << int(c.pan));
        ItModule m;
        m.separation = c.separation;
        m.samples.push_back(ItLoopedSample(1000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 'X' - 64, c.pan});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(2);
        EXPECT_EQ(l.player->channels[0].voice->panning, c.voice);
    }
}

// The header's mixing volume scales every voice together with the global volume: 128 is full
// (twice the level of a full note in the other formats), 0 silence.
TEST(ItPlay, MixingVolumeScalesTheMix) {
    struct Case {
        uint8_t mixingVolume;
        uint8_t globalVolume;
        int32_t voice;   // the voice's gain 0..255
    };
    const Case cases[] = {{128, 128, 255}, {64, 128, 128}, {48, 128, 96}, {128, 64, 128}, {48, 64, 48}, {0, 128, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mixing " << int(c.mixingVolume) << " global " << int(c.globalVolume));
        ItModule m;
        m.mixingVolume = c.mixingVolume;
        m.globalVolume = c.globalVolume;
        m.samples.push_back(ItLoopedSample(1000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(2);
        EXPECT_EQ(l.player->channels[0].voice->volume, c.voice);
    }
}

// --- Envelopes ---

// Carry: a new note of the same instrument goes on from where the last one's envelope was.
TEST(ItPlay, EnvelopeCarry) {
    struct Case {
        bool carry;
        uint8_t secondInstrument;
        int tickAfter;   // the volume envelope's position after the second row's six ticks
    };
    const Case cases[] = {{false, 1, 6}, {true, 1, 12}, {true, 0, 12}, {true, 2, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "carry " << c.carry << " instrument " << int(c.secondInstrument));
        ItModule m = InstrumentModule(NEW_NOTE_CUT);
        m.instruments[0].volume.flags = static_cast<uint8_t>(1 | (c.carry ? 8 : 0));
        m.instruments.push_back(m.instruments[0]);
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, C5, c.secondInstrument, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(12);
        EXPECT_EQ(l.player->channels[0].envelopeTicks[ENVELOPE_VOLUME], c.tickAfter);
        // The value follows the position: 64 down to 32 over the first 50 ticks.
        EXPECT_EQ(l.player->channels[0].volumeEnvValue, 64 - 32 * (c.tickAfter - 1) / 50);
    }
}

// The pitch envelope glides between its points in finer steps than its half semitones: from
// -32 to +32 over 20 ticks it stands at -28.8 (-14.4 semitones) on tick 1 and -25.6 on tick 2.
TEST(ItPlay, PitchEnvelopeGlidesBetweenPoints) {
    struct Case {
        int ticks;
        double semitones;
    };
    const Case cases[] = {{1, -16.0}, {2, -14.4}, {3, -12.8}, {11, 0.0}, {21, 16.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks");
        ItModule m;
        ItInstrument ins;
        ins.pitch.flags = 1;
        ins.pitch.points = {{-32, 0}, {32, 20}};
        m.instruments.push_back(ins);
        m.samples.push_back(ItLoopedSample(2000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(c.ticks);
        const MixVoice* v = l.player->channels[0].voice;
        const double hz = (v->stepInt + std::ldexp(v->stepFrac, -32)) * 44100.0;
        const double expected = 8363.0 * std::exp2(c.semitones / 12.0);
        EXPECT_NEAR(hz, expected, expected * 0.001);
    }
}

// A cut note is over: an instrument number alone on a later row starts nothing, a note does.
TEST(ItPlay, InstrumentNumberAloneDoesNotRestartACutNote) {
    struct Case {
        int16_t thirdRowNote;
        bool sounding;
    };
    const Case cases[] = {{-1, false}, {C5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thirdRowNote);
        ItModule m = InstrumentModule(NEW_NOTE_CUT);
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, 254, 0, -1, 0, 0});
        m.patterns[0].push_back({2, 0, c.thirdRowNote, 1, -1, 0, 0});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr);
        l.Ticks(14);
        EXPECT_EQ(l.player->channels[0].voice->volume > 0, c.sounding);
    }
}

// Tone portamento with an instrument number: under "compatible Gxx" (flag 32) the gliding note's
// envelopes start again and a key-off and fade-out are undone; otherwise the note goes on as it
// was. Without an instrument number nothing restarts either way.
TEST(ItPlay, PortamentoInstrumentRestartsEnvelopesUnderCompatibleGxx) {
    struct Case {
        bool compatible;
        uint8_t instrument;    // on the portamento row
        bool keyOff;           // on row 2
        int32_t envelopeTick;  // the volume envelope's position 3 ticks into row 4
        bool keyReleased;
        int32_t fadeoutVolume;
    };
    const Case cases[] = {
        {false, 1, false, 27, false, 65536}, {true, 1, false, 3, false, 65536}, {true, 0, false, 27, false, 65536},
        {false, 1, true, 27, true, 65536 - 15 * 512}, {true, 1, true, 3, false, 65536},
        {true, 0, true, 27, true, 65536 - 15 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "compatible " << c.compatible << " instrument " << int(c.instrument)
                                        << " key off " << c.keyOff);
        ItModule m;
        if (c.compatible) m.flags |= 32;
        ItInstrument ins;
        ins.fadeout = 8;   // 512 of 65536 a tick
        ins.volume.flags = 1 | 2;
        ins.volume.points = {{64, 0}, {0, 100}};
        ins.volume.loopStart = 0;
        ins.volume.loopEnd = 1;   // a loop: the key-off fades the note out
        m.instruments.push_back(ins);
        m.samples.push_back(ItLoopedSample(2000));
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        if (c.keyOff) m.patterns[0].push_back({2, 0, 255, 0, -1, 0, 0});
        m.patterns[0].push_back({4, 0, C5 + 2, c.instrument, -1, 'G' - 64, 0x10});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(4 * 6 + 3);
        const ChannelState& ch = l.player->channels[0];
        EXPECT_EQ(ch.envelopeTicks[ENVELOPE_VOLUME], c.envelopeTick);
        EXPECT_EQ(ch.keyReleased != 0, c.keyReleased);
        EXPECT_EQ(ch.fadeoutVolume, c.fadeoutVolume);
        EXPECT_EQ(ch.noteIndex, C5);   // the portamento glides: the note stays
    }
}

// Tone portamento with an instrument number, without "compatible Gxx": when the instrument's
// sample for the row's note (or the note playing) is not the one sounding, that sample takes
// over the gliding note from its start, at the pitch the glide has reached; under compatible
// Gxx, without an instrument number, or with the same sample, the note keeps its sample and
// place. Instrument 1 plays sample 1 but for D-5 (sample 2); instrument 2 plays sample 2.
TEST(ItPlay, PortamentoInstrumentSwitchesTheSample) {
    struct Case {
        const char* what;
        bool compatible;
        bool instruments;      // instrument mode; else sample mode (no keyboard split)
        int16_t note;          // on the portamento row
        uint8_t instrument;
        int sample;            // sounding after the row: 1 or 2
    };
    const Case cases[] = {
        {"another instrument, no note", false, true, -1, 2, 2},
        {"the same instrument, a note of its other sample", false, true, C5 + 2, 1, 2},
        {"the same instrument and sample", false, true, C5 + 4, 1, 1},
        {"a note of the other sample without an instrument number", false, true, C5 + 2, 0, 1},
        {"another instrument under compatible Gxx", true, true, C5 + 4, 2, 1},
        {"another sample in sample mode", false, false, C5 + 4, 2, 2},
        {"another sample in sample mode, compatible Gxx", true, false, C5 + 4, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItModule m;
        m.flags = static_cast<uint16_t>(1 | 8 | (c.instruments ? 4 : 0) | (c.compatible ? 32 : 0));
        m.samples = {ItLoopedSample(4000), ItLoopedSample(3000)};
        if (c.instruments) {
            ItInstrument first, second;
            first.keyboard.assign(120, 1);
            first.keyboard[C5 + 2] = 2;
            second.sample = 2;
            m.instruments = {first, second};
        }
        m.patterns[0].push_back({0, 0, C5, 1, -1, 0, 0});
        m.patterns[0].push_back({1, 0, c.note, c.instrument, -1, 'G' - 64, 0x08});
        Loaded l(BuildIt(m));
        ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
        l.Ticks(6);
        MixVoice* voice = l.player->channels[0].voice;
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(voice->sample, &l.song->samples[0]);
        voice->positionInt = 1000;   // as if mixed that far
        const int32_t period = l.player->channels[0].period;
        l.Ticks(1);
        voice = l.player->channels[0].voice;
        EXPECT_EQ(voice->sample, &l.song->samples[c.sample - 1]);
        EXPECT_EQ(voice->positionInt, c.sample == 1 ? 1000u : 0u);
        EXPECT_EQ(l.player->channels[0].period, period);   // the glide goes on from its pitch
        EXPECT_EQ(l.player->channels[0].playedSample, voice->sample);
    }
}

// --- The filter ---

// The filter's gain at frequency hz: a / (1 - b z^-1 - c z^-2) on the unit circle.
double FilterGain(const MixVoice& v, double hz, uint32_t rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * 3.141592653589793 * hz / rate);
    return std::abs(double(v.filterA) / (1.0 - double(v.filterB) * z1 - double(v.filterC) * z1 * z1));
}

// The cutoff sits at the same frequency at every output rate; low frequencies pass, high ones
// are damped by the cutoff, resonance lifts the gain around it, and cutoff 127 without
// resonance is no filter.
TEST(ItFilter, SameResponseAtEveryRate) {
    struct Case {
        int16_t cutoff;
        int16_t resonance;
        bool filtered;
        double lowGain;    // at 50 Hz
        double highGain;   // at 5000 Hz, at most
    };
    const Case cases[] = {
        {127, 0, false, 1.0, 1.0},
        {40, 0, true, 1.0, 0.05},    // about 400 Hz
        {80, 0, true, 1.0, 0.6},     // about 4 kHz
        {40, 100, true, 1.0, 0.05},
    };
    Instrument instrument = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " resonance " << c.resonance);
        ChannelState channel = {};
        channel.filterCutoff = c.cutoff;
        channel.filterResonance = c.resonance;
        double first = -1;
        for (uint32_t rate : {22050u, 44100u, 48000u, 96000u}) {
            MixVoice v = {};
            SetVoiceFilter(&v, &channel, &instrument, rate, true);
            EXPECT_EQ(v.filtered, c.filtered);
            if (!c.filtered) continue;
            EXPECT_NEAR(FilterGain(v, 50, rate), c.lowGain, 0.05);
            EXPECT_LE(FilterGain(v, 5000, rate), c.highGain);
            const double atCutoff = FilterGain(v, 110.0 * std::exp2(0.25 + c.cutoff / 24.0), rate);
            if (first < 0) first = atCutoff;
            EXPECT_NEAR(atCutoff, first, 0.02 * first);   // the same at every rate
        }
    }
    // Resonance lifts the response at the cutoff.
    ChannelState plain = {}, resonant = {};
    plain.filterCutoff = resonant.filterCutoff = 60;
    resonant.filterResonance = 120;
    MixVoice a = {}, b = {};
    SetVoiceFilter(&a, &plain, &instrument, 44100, true);
    SetVoiceFilter(&b, &resonant, &instrument, 44100, true);
    const double hz = 110.0 * std::exp2(0.25 + 60 / 24.0);
    EXPECT_GT(FilterGain(b, hz, 44100), 2 * FilterGain(a, hz, 44100));
}

// At 44100 Hz: the response's power over a band of frequencies (+-19 %, in the steps of a 4096
// point transform), in dB, as measured on renders of noise through the filter.
TEST(ItFilter, ResponseOverBands) {
    struct Case {
        int16_t cutoff;
        int16_t resonance;
        double band;   // Hz, its middle
        double db;
    };
    const Case cases[] = {
        {40, 0, 800, -10.7},  {80, 0, 1600, -3.8},   {80, 0, 3200, -15.5}, {100, 0, 3200, -6.5},
        {120, 0, 6400, -9.6}, {60, 60, 800, 8.2},    {90, 60, 1600, 8.7},  {110, 60, 3200, 7.2},
        {90, 120, 1600, 16.3}, {110, 120, 3200, 15.2}, {110, 120, 12800, -21.2},
    };
    const Instrument instrument = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " resonance " << c.resonance << " at " << c.band);
        ChannelState channel = {};
        channel.filterCutoff = c.cutoff;
        channel.filterResonance = c.resonance;
        MixVoice v = {};
        SetVoiceFilter(&v, &channel, &instrument, 44100, true);
        double power = 0;
        int bins = 0;
        for (int k = 1; k < 2048; ++k) {
            const double hz = k * 44100.0 / 4096;
            if (hz < c.band / 1.19 || hz >= c.band * 1.19) continue;
            power += FilterGain(v, hz, 44100) * FilterGain(v, hz, 44100);
            ++bins;
        }
        EXPECT_NEAR(10 * std::log10(power / bins), c.db, 0.5);
    }
}

// The filter envelope scales the cutoff by its value 0..64 over 64 (the file's -32..32: from
// nothing up to the cutoff itself): the filter is the one of that cutoff.
TEST(ItFilter, EnvelopeScalesTheCutoff) {
    struct Case {
        int16_t cutoff;
        int32_t envelope;   // 0..64
        int16_t heard;
    };
    const Case cases[] = {{127, 48, 95}, {127, 32, 63}, {80, 16, 20}, {100, 64, 100}, {90, 0, 0}};
    Instrument filterEnvelope = {};
    filterEnvelope.envelopes[ENVELOPE_PITCH].flags = ENVELOPE_ON | ENVELOPE_FILTER;
    const Instrument plain = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " envelope " << c.envelope);
        ChannelState withEnvelope = {}, without = {};
        withEnvelope.filterCutoff = c.cutoff;
        withEnvelope.envelopeOn[ENVELOPE_PITCH] = true;
        withEnvelope.pitchEnvValue = c.envelope;
        without.filterCutoff = c.heard;
        MixVoice a = {}, b = {};
        SetVoiceFilter(&a, &withEnvelope, &filterEnvelope, 44100, true);
        SetVoiceFilter(&b, &without, &plain, 44100, true);
        ASSERT_TRUE(a.filtered);
        EXPECT_EQ(a.filterA, b.filterA);
        EXPECT_EQ(a.filterB, b.filterB);
        EXPECT_EQ(a.filterC, b.filterC);
    }
}

// Through the mixer: a filtered voice of a steady level settles on the unfiltered level (the
// low-pass passes what does not change), and a voice that alternates every frame is damped.
TEST(ItFilter, FilteredVoicesMix) {
    struct Case {
        int16_t second;   // the sample alternates between 8000 and this
        double ratio;     // filtered over unfiltered, at the end of the block
        double tolerance;
    };
    const Case cases[] = {{8000, 1.0, 0.01}, {-8000, 0.0, 0.02}};
    for (const Case& c : cases) {
        std::vector<int16_t> data(64 + SAMPLE_GUARD_FRAMES, 0);
        for (int k = 0; k < 64; ++k) data[k] = k % 2 ? c.second : 8000;
        data[64] = data[0];
        Sample s = {};
        s.data = data.data();
        s.length = 64;
        s.loopType = LOOP_FORWARD;
        s.loopLength = 64;
        s.bits = 16;
        float out[2][2 * 4096] = {};
        for (int filtered = 0; filtered < 2; ++filtered) {
            Player* player = CreatePlayer(nullptr);
            ResetVoices(player);
            MixVoice& v = player->voices[0];
            v.sample = &s;
            v.volume = 255;
            v.leftTarget = v.rightTarget = 255;
            v.leftLevel = v.rightLevel = 255 * 256;
            ChannelState channel = {};
            channel.filterCutoff = filtered ? 50 : 127;
            Instrument instrument = {};
            SetVoiceFilter(&v, &channel, &instrument, 44100, true);
            MixVoices(player, out[filtered], 4096);
            DestroyPlayer(player);
        }
        const double plain = std::fabs(out[0][2 * 4095] + out[0][2 * 4094]) / 2;
        const double filteredLevel = std::fabs(out[1][2 * 4095] + out[1][2 * 4094]) / 2;
        const double steady = c.second == 8000 ? plain : 8000.0;
        EXPECT_NEAR(filteredLevel / steady, c.ratio, c.tolerance);
    }
}

}  // namespace
