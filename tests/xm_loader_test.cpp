// The XM loader: what it reads, what it derives, and what it does with damaged files. Modules are
// built in code (tests/xm_builder.h); the corpus copies in tests/data check real files and
// truncated or damaged versions of them. Leaks after a refused load show up under ASan.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/formats/reader.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"
#include "tests/song_checks.h"
#include "tests/xm_builder.h"

namespace {

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const uint8_t* Cell(const Song* song, int pattern, int row, int channel) {
    return song->patterns[pattern].cells + (static_cast<size_t>(row) * song->channelCount + channel) * 5;
}

void ExpectPlayable(const Song* song) {
    const char* problem = SongProblem(song);
    EXPECT_EQ(problem, nullptr) << problem;
}

// Bytes of memory a song holds in patterns and sample data.
int64_t SongBytes(const Song* song) {
    int64_t bytes = 0;
    for (int p = 0; p < song->patternCount; ++p) bytes += int64_t{song->patterns[p].rows} * song->channelCount * 5;
    for (int i = 0; i < song->instrumentCount; ++i) {
        for (int k = 0; k < song->instruments[i].sampleCount; ++k) {
            bytes += (int64_t{song->instruments[i].samples[k]->length} + SAMPLE_GUARD_FRAMES) * 2;
        }
    }
    return bytes;
}

XmModule ModuleWithPackedCells(std::vector<uint8_t> packed, uint16_t rows, uint16_t channels) {
    XmModule m;
    m.channelCount = channels;
    m.patterns[0].rows = rows;
    m.patterns[0].packedData = std::move(packed);
    return m;
}

std::vector<std::filesystem::path> ModulesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".xm") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every test loads through a fresh player, whose last load error it reads.
class XmLoader : public testing::Test {
protected:
    void TearDown() override { DestroyPlayer(player); }
    Player* player = CreatePlayer(nullptr);
};

}  // namespace

TEST_F(XmLoader, SignatureMustMatchByteForByte) {
    std::vector<uint8_t> good = BuildXm(XmModule{});
    Song* song = LoadXmBytes(player, good);
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    FreeSong(player, song);

    for (size_t at : {0u, 8u, 9u, 16u}) {
        std::vector<uint8_t> bad = good;
        bad[at] = at == 9 ? 'm' : static_cast<uint8_t>(bad[at] ^ 0x20);   // 'M' -> 'm', ' ' -> 0
        EXPECT_EQ(LoadXmBytes(player, bad), nullptr) << "byte " << at;
        EXPECT_NE(std::string(LastLoadError(player)).find("not a module"), std::string::npos);
    }
    EXPECT_EQ(LoadXmBytes(player, std::vector<uint8_t>(good.begin(), good.begin() + 16)), nullptr);
    EXPECT_EQ(LoadXmBytes(player, {}), nullptr);
}

TEST_F(XmLoader, DecodesPackedAndUnpackedCells) {
    // Two channels, three rows.
    std::vector<uint8_t> packed = {
        0x80,                           // empty
        0x83, 0x31, 0x01,               // note 49, instrument 1
        0x31, 0x02, 0x40, 0x0F, 0x06,   // unpacked: note 49, instrument 2, volume 0x40, speed 6
        0x9F, 0x61, 0x81, 0x10, 0x03, 0x7F,   // all five by mask: key-off, instrument 129 -> 0
        0x82, 0xFF,                     // instrument 255 -> 0
        0x88, 0x0C,                     // effect C with parameter 0 (parameter absent)
    };
    Song* song = LoadXmBytes(player, BuildXm(ModuleWithPackedCells(packed, 3, 2)));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    struct Case { int row, channel; uint8_t expected[5]; };
    const Case cases[] = {
        {0, 0, {0, 0, 0, 0, 0}},        {0, 1, {49, 1, 0, 0, 0}},         {1, 0, {49, 2, 0x40, 0x0F, 0x06}},
        {1, 1, {255, 0, 0x10, 3, 0x7F}}, {2, 0, {0, 0, 0, 0, 0}},         {2, 1, {0, 0, 0, 0x0C, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " channel " << c.channel);
        for (int f = 0; f < 5; ++f) EXPECT_EQ(Cell(song, 0, c.row, c.channel)[f], c.expected[f]) << "field " << f;
    }
    FreeSong(player, song);
}

TEST_F(XmLoader, NoteValuesBeyondTheKeyOffBecomeNoNote) {
    struct Case { uint8_t fileNote, stored; };
    const Case cases[] = {{1, 1}, {96, 96}, {97, NOTE_KEY_OFF}, {98, 0}, {127, 0}, {200, 0}, {254, 0}, {255, 255}};
    for (const Case& c : cases) {
        Song* song = LoadXmBytes(player, BuildXm(ModuleWithPackedCells({0x81, c.fileNote}, 1, 1)));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(Cell(song, 0, 0, 0)[0], c.stored) << int(c.fileNote);
        FreeSong(player, song);
    }
}

TEST_F(XmLoader, PatternCountComesFromTheOrderTable) {
    XmModule m;
    m.patterns.resize(17);
    m.songLength = 5;
    const uint8_t orders[] = {0, 20, 3, 16, 18};
    std::copy(std::begin(orders), std::end(orders), m.orderTable);
    m.orderTable[5] = 200;   // beyond the song length: not looked at
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_EQ(song->usedPatternCount, 21);
    EXPECT_EQ(song->patternCount, 21);
    for (int p = 17; p <= 20; ++p) {
        EXPECT_EQ(song->patterns[p].rows, 64);
        for (int c = 0; c < 64 * 4 * 5; ++c) ASSERT_EQ(song->patterns[p].cells[c], 0);
    }
    ExpectPlayable(song);
    FreeSong(player, song);

    // A song of no orders uses no pattern; the stored ones are still there.
    m.songLength = 0;
    song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 0);
    EXPECT_EQ(song->patternCount, 17);
    FreeSong(player, song);
}

TEST_F(XmLoader, EmptyAndZeroRowPatterns) {
    XmModule m;
    m.channelCount = 2;
    m.patterns.resize(3);
    m.patterns[0].rows = 32;                               // packed size 0: 32 empty rows
    m.patterns[1].rows = 0;                                // no rows at all
    m.patterns[2].rows = 1;
    m.patterns[2].packedData = {0x81, 0x31, 0x82, 0x02};   // read right after the two above
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_EQ(song->patterns[0].rows, 32);
    EXPECT_EQ(song->patterns[1].rows, 1);
    EXPECT_EQ(Cell(song, 1, 0, 0)[0], 0);
    EXPECT_EQ(Cell(song, 2, 0, 0)[0], 49);
    EXPECT_EQ(Cell(song, 2, 0, 1)[1], 2);

    // A 0-row pattern that claims data decodes none of it: the next pattern starts right there.
    m.patterns[1].packedSizeField = 4;
    FreeSong(player, song);
    song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Cell(song, 2, 0, 0)[0], 49);
    ExpectPlayable(song);
    FreeSong(player, song);
}

TEST_F(XmLoader, EightBitSamplesAreWidenedAndDeltaDecoded) {
    XmModule m;
    m.instruments.push_back(XmOneSampleInstrument({1, 1, 1}));
    m.instruments.push_back(XmOneSampleInstrument({0x7F, 0x02, 0xFF}));   // 127, -127 (wrapped), -128
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    const Sample* a = song->instruments[0].samples[0];
    ASSERT_EQ(a->length, 3u);
    EXPECT_EQ(a->bits, 16);
    EXPECT_EQ(a->data[0], 256);
    EXPECT_EQ(a->data[1], 512);
    EXPECT_EQ(a->data[2], 768);
    const Sample* b = song->instruments[1].samples[0];
    EXPECT_EQ(b->data[0], 127 * 256);
    EXPECT_EQ(b->data[1], -127 * 256);
    EXPECT_EQ(b->data[2], -128 * 256);
    ExpectPlayable(song);
    FreeSong(player, song);
}

TEST_F(XmLoader, SixteenBitSamplesAreHalvedAndOddLengthsRoundDown) {
    XmModule m;
    // Forward loop: length 10, loop 4 + 4 bytes -> 5 frames, loop 2 + 2.
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode16({100, -200, 300, -400, 500}), 0x11, 4, 4));
    // A 16-bit sample of 7 bytes: 3 frames; its seventh byte is read as the first of the next sample.
    XmInstrument odd;
    XmSample wide;
    wide.type = 0x10;
    wide.data = DeltaEncode16({1000, 2000, 3000});
    wide.data.push_back(5);
    XmSample narrow;
    narrow.data = {7, 1};
    odd.samples = {wide, narrow};
    m.instruments.push_back(odd);
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);

    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 5u);
    EXPECT_EQ(s->loopStart, 2u);
    EXPECT_EQ(s->loopLength, 2u);
    EXPECT_EQ(s->loopType, LOOP_FORWARD);
    // Frames 0..3 as stored; frame 4 lies behind the loop end, is never played and holds the
    // loop guard: the loop start frame, which plays next.
    const int16_t pcm[] = {100, -200, 300, -400, 300};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s->data[k], pcm[k]) << k;
    const Sample* w = song->instruments[1].samples[0];
    const Sample* n = song->instruments[1].samples[1];
    EXPECT_EQ(w->length, 3u);
    EXPECT_EQ(w->data[2], 3000);
    ASSERT_EQ(n->length, 2u);
    EXPECT_EQ(n->data[0], 5 * 256);         // the odd byte of the 16-bit sample
    EXPECT_EQ(n->data[1], (5 + 7) * 256);
    ExpectPlayable(song);
    FreeSong(player, song);
}

TEST_F(XmLoader, LoopTypesAndGuardFrames) {
    const std::vector<int8_t> pcm = {10, 20, 30, 40, 50, 60};
    struct Case {
        const char* what;
        uint8_t type;
        uint32_t loopStart, loopLength;   // bytes, as in the file
        uint8_t loopType;
        uint32_t expectStart, expectLength;
        int16_t guard;                    // frame loopStart + loopLength after loading
    };
    const Case cases[] = {
        {"forward", 1, 1, 3, LOOP_FORWARD, 1, 3, 20 * 256},
        {"ping-pong", 2, 1, 3, LOOP_PINGPONG, 1, 3, 40 * 256},
        {"both bits: ping-pong", 3, 2, 4, LOOP_PINGPONG, 2, 4, 0},   // ends at the sample end: frame 5 copied to 6
        {"forward of length 0", 1, 3, 0, LOOP_NONE, 0, 6, 0},
        {"no loop ignores the loop fields", 0, 2, 2, LOOP_NONE, 0, 6, 0},
        {"loop end beyond the sample", 1, 2, 100, LOOP_FORWARD, 2, 4, 30 * 256},
        {"loop start beyond the sample", 2, 6, 2, LOOP_NONE, 0, 6, 0},
        {"loop that would wrap 32 bits", 1, 1, 0xFFFFFFFF, LOOP_FORWARD, 1, 5, 20 * 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule m;
        m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8(pcm), c.type, c.loopStart, c.loopLength));
        Song* song = LoadXmBytes(player, BuildXm(m));
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        const Sample* s = song->instruments[0].samples[0];
        EXPECT_EQ(s->loopType, c.loopType);
        EXPECT_EQ(s->loopStart, c.expectStart);
        EXPECT_EQ(s->loopLength, c.expectLength);
        if (c.type == 3) { EXPECT_EQ(s->data[6], 60 * 256); }
        else { EXPECT_EQ(s->data[s->loopStart + s->loopLength], c.guard); }
        for (int k = 0; k < 6 && k < int(s->loopStart + s->loopLength); ++k) EXPECT_EQ(s->data[k], pcm[k] * 256);
        ExpectPlayable(song);
        FreeSong(player, song);
    }
}

TEST_F(XmLoader, InstrumentHeadersAndTheirDerivedValues) {
    XmModule m;
    XmInstrument ins = XmOneSampleInstrument({1, 2});
    ins.fadeout = 1024;
    ins.sampleMap[0] = 0;
    ins.sampleMap[95] = 20;   // 16 or more: silent, left to the sequencer
    ins.vibratoType = 1;
    ins.vibratoSweep = 2;
    ins.vibratoDepth = 3;
    ins.vibratoRate = 4;
    ins.volumeEnvelope = {{{0, 64}, {4, 32}, {8, 0}}, 3, 1, 0, 2, ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP};
    ins.panningEnvelope = {{{0, 32}}, 1, 0, 0, 0, ENVELOPE_ON};   // one point: no envelope
    m.instruments.push_back(ins);
    // An instrument without samples, its header padded to 40 bytes: skipped by its size.
    XmInstrument empty;
    empty.headerSizeField = 40;
    m.instruments.push_back(empty);
    XmInstrument big = XmOneSampleInstrument({3});
    big.fadeout = 0x8001;   // doubling keeps 16 bits
    m.instruments.push_back(big);

    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    const Instrument& a = song->instruments[0];
    // The fade-out is kept on the 65536 scale; a sample slot of 16 or more is left to the sequencer.
    EXPECT_EQ(a.fadeout, 2048);
    EXPECT_EQ(a.sampleMap[95], 20);
    EXPECT_EQ(a.volumeEnvelopeFlags, ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP);
    EXPECT_EQ(a.panningEnvelopeFlags, 0);
    EXPECT_EQ(a.sampleCount, 1);
    EXPECT_EQ(a.samples[1], &SilentSample);

    const Instrument& e = song->instruments[1];
    EXPECT_EQ(e.sampleCount, 0);
    for (const Sample* slot : e.samples) EXPECT_EQ(slot, &SilentSample);
    EXPECT_EQ(e.fadeout, 0);

    EXPECT_EQ(song->instruments[2].fadeout, 2);
    EXPECT_EQ(song->instruments[2].samples[0]->data[0], 3 * 256);
    ExpectPlayable(song);
    FreeSong(player, song);
}

TEST_F(XmLoader, NamesAreKeptAsPrintableText) {
    struct Case { std::string stored, kept; };
    const Case cases[] = {
        {"Tune\x01 one   ", "Tune? one"},               // control characters show as '?'; trailing spaces go
        {"12345678901234567890", "12345678901234567890"},   // all 20 bytes, stored without an end
        {"", ""},
        {"caf\xE9", "caf?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        XmModule m;
        m.name = c.stored;
        m.instruments.push_back(XmOneSampleInstrument({1}));
        Song* song = LoadXmBytes(player, BuildXm(m));
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        EXPECT_STREQ(song->name, c.kept.c_str());
        EXPECT_STREQ(song->trackerName, "kvd xm builder");
        EXPECT_STREQ(song->instruments[0].name, "instrument");
        EXPECT_STREQ(song->instruments[0].samples[0]->name, "sample");
        FreeSong(player, song);
    }
}

TEST_F(XmLoader, EnvelopeIndicesAreKeptWithinThePointsInUse) {
    struct Case {
        const char* what;
        uint8_t count, sustain, loopStart, loopEnd, flags;
        uint8_t expectCount, expectFlags;
    };
    const uint8_t all = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    const Case cases[] = {
        {"valid", 3, 1, 0, 2, all, 3, all},
        {"no points", 0, 0, 0, 0, all, 0, 0},
        {"one point", 1, 0, 0, 0, ENVELOPE_ON, 1, 0},
        {"more than 12 points", 200, 11, 0, 11, all, 12, all},
        {"sustain outside", 3, 3, 0, 2, all, 3, ENVELOPE_ON | ENVELOPE_LOOP},
        {"loop start outside", 3, 1, 7, 1, all, 3, ENVELOPE_ON | ENVELOPE_SUSTAIN},
        {"loop end outside", 3, 1, 0, 255, all, 3, ENVELOPE_ON | ENVELOPE_SUSTAIN},
        {"indices outside, flags off", 2, 9, 9, 9, ENVELOPE_ON, 2, ENVELOPE_ON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule m;
        XmInstrument ins = XmOneSampleInstrument({1});
        ins.volumeEnvelope = {{{0, 64}, {4, 32}, {8, 0}}, c.count, c.sustain, c.loopStart, c.loopEnd, c.flags};
        ins.panningEnvelope = ins.volumeEnvelope;
        m.instruments.push_back(ins);
        Song* song = LoadXmBytes(player, BuildXm(m));
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        const Instrument& a = song->instruments[0];
        EXPECT_EQ(a.volumePointCount, c.expectCount);
        EXPECT_EQ(a.volumeEnvelopeFlags, c.expectFlags);
        EXPECT_EQ(a.panningPointCount, c.expectCount);
        EXPECT_EQ(a.panningEnvelopeFlags, c.expectFlags);
        FreeSong(player, song);
    }
}

TEST_F(XmLoader, SeventeenSamplesFailWithWhatWasReadKeptForFreeSong) {
    XmModule m;
    m.instruments.push_back(XmOneSampleInstrument({1, 2, 3}));
    XmInstrument many = XmOneSampleInstrument({4});
    many.sampleCountField = 17;
    m.instruments.push_back(many);
    m.instruments.push_back(XmOneSampleInstrument({5}));
    std::vector<uint8_t> bytes = BuildXm(m);

    EXPECT_EQ(LoadXmBytes(player, bytes), nullptr);   // nothing left allocated: ASan's leak check
    EXPECT_NE(std::string(LastLoadError(player)).find("16 samples"), std::string::npos);

    // LoadXm itself keeps what it read: the instruments before, none of the failing one.
    ModuleFile* file = ModuleFileOpenMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_NE(file, nullptr);
    Song* song = static_cast<Song*>(calloc(1, sizeof(Song)));
    ModuleReader reader = OpenReader(player, file);
    EXPECT_FALSE(LoadXm(reader, song));
    ModuleFileClose(file);
    EXPECT_EQ(song->patternCount, 1);
    ASSERT_EQ(song->instrumentCount, 3);
    EXPECT_EQ(song->instruments[0].sampleCount, 1);
    EXPECT_EQ(song->instruments[0].samples[0]->data[2], 6 * 256);
    EXPECT_EQ(song->instruments[1].sampleCount, 0);
    EXPECT_EQ(song->instruments[2].sampleCount, 0);
    EXPECT_TRUE(FreeSong(player, song));
    EXPECT_FALSE(FreeSong(player, nullptr));

    many.sampleCountField = 16;   // 16 is the limit, not beyond it
    m.instruments[1] = many;
    song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_EQ(song->instruments[1].sampleCount, 16);
    ExpectPlayable(song);
    FreeSong(player, song);
}

TEST_F(XmLoader, RefusesCountsThePlayerCannotHold) {
    struct Case {
        const char* what;
        void (*damage)(XmModule&);
        bool loads;
    };
    const Case cases[] = {
        {"no channels", [](XmModule& m) { m.channelCount = 0; }, false},
        {"33 channels", [](XmModule& m) { m.channelCount = 33; }, false},
        {"65535 channels", [](XmModule& m) { m.channelCount = 0xFFFF; }, false},
        {"32 channels", [](XmModule& m) { m.channelCount = 32; }, true},
        {"song length 257", [](XmModule& m) { m.songLength = 257; }, false},
        {"song length 65535", [](XmModule& m) { m.songLength = 0xFFFF; }, false},
        {"song length 256", [](XmModule& m) { m.songLength = 256; }, true},
        {"257 patterns", [](XmModule& m) { m.patternCountField = 257; }, false},
        {"256 patterns, file ends early",
         [](XmModule& m) {
             m.instruments.clear();
             m.patternCountField = 256;
         },
         true},
        {"129 instruments", [](XmModule& m) { m.instrumentCountField = 129; }, false},
        {"65535 instruments", [](XmModule& m) { m.instrumentCountField = 0xFFFF; }, false},
        {"128 instruments, file ends early", [](XmModule& m) { m.instrumentCountField = 128; }, true},
        {"header size beyond the file", [](XmModule& m) { m.headerSize = 0xFFFFFFF0u; }, false},
        {"pattern of 1025 rows", [](XmModule& m) { m.patterns[0].rows = 1025; }, false},
        {"pattern of 1024 rows", [](XmModule& m) { m.patterns[0].rows = 1024; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule m;
        m.instruments.push_back(XmOneSampleInstrument({1, 2, 3}));
        c.damage(m);
        Song* song = LoadXmBytes(player, BuildXm(m));
        EXPECT_EQ(song != nullptr, c.loads) << LastLoadError(player);
        if (song) ExpectPlayable(song);
        FreeSong(player, song);
    }

    // A header size that reaches exactly the end of the file is still inside it.
    XmModule m;
    m.patterns.clear();
    m.songLength = 0;
    std::vector<uint8_t> bytes = BuildXm(m);
    ASSERT_EQ(bytes.size(), 60u + 276u);
    Song* song = LoadXmBytes(player, bytes);
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    FreeSong(player, song);
    bytes.pop_back();
    EXPECT_EQ(LoadXmBytes(player, bytes), nullptr);
}

TEST_F(XmLoader, ClampsHeaderValuesSoTheSongPlays) {
    struct Case { uint16_t songLength, restart, bpm; int16_t expectRestart, expectBpm; };
    const Case cases[] = {
        {4, 3, 125, 3, 125}, {4, 4, 125, 0, 125}, {4, 0xFFFF, 125, 0, 125}, {0, 0, 125, 0, 125},
        {1, 0, 0, 0, 32},    {1, 0, 31, 0, 32},   {1, 0, 32, 0, 32},        {1, 0, 255, 0, 255},
        {1, 0, 256, 0, 255}, {1, 0, 0xFFFF, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.songLength << " " << c.restart << " " << c.bpm);
        XmModule m;
        m.songLength = c.songLength;
        m.restartPosition = c.restart;
        m.bpm = c.bpm;
        Song* song = LoadXmBytes(player, BuildXm(m));
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        EXPECT_EQ(song->restartPosition, c.expectRestart);
        EXPECT_EQ(song->defaultBpm, c.expectBpm);
        EXPECT_EQ(song->defaultSpeed, 6);
        EXPECT_EQ(song->initialGlobalVolume, 64);
        EXPECT_EQ(song->format, SongFormat::XM);
        FreeSong(player, song);
    }
}

TEST_F(XmLoader, MemoryIsBoundedByTheFile) {
    // A sample that claims 4 GB holds what the file holds.
    XmModule m;
    XmInstrument ins = XmOneSampleInstrument({1, 1, 1, 1}, 1, 0, 0xFFFFFFF0u);
    ins.samples[0].lengthField = 0xFFFFFFF0u;
    m.instruments.push_back(ins);
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 4u);
    EXPECT_EQ(s->loopLength, 4u);
    EXPECT_EQ(s->data[3], 4 * 256);
    EXPECT_EQ(s->data[4], s->data[0]);
    ExpectPlayable(song);
    FreeSong(player, song);

    // A 16-bit sample cut in the middle of a frame: the half frame is dropped.
    m.instruments[0] = XmOneSampleInstrument({1, 0, 2, 0, 3}, 0x10);
    m.instruments[0].samples[0].lengthField = 100;
    song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 2u);
    EXPECT_EQ(song->instruments[0].samples[0]->data[1], 3);
    FreeSong(player, song);

    // The worst a small file can ask for: 256 patterns of 1024 rows and 32 channels without data,
    // 128 instruments of 16 samples claiming 4 GB each. The cells are bounded (40 MB); the
    // samples get nothing, as the file holds nothing for them.
    XmModule worst;
    worst.channelCount = 32;
    worst.patterns.assign(256, XmPattern{1024, {}, {}, {}});
    XmInstrument greedy;
    for (int k = 0; k < 16; ++k) {
        XmSample huge;
        huge.lengthField = 0xFFFFFFFFu;
        greedy.samples.push_back(huge);
    }
    worst.instruments.assign(128, greedy);
    std::vector<uint8_t> bytes = BuildXm(worst);
    song = LoadXmBytes(player, bytes);
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    // The first sample takes the rest of the file (the other instruments' headers) as its data.
    EXPECT_LE(SongBytes(song), 256 * 1024 * 32 * 5 + 2 * int64_t(bytes.size()) + 128 * 16 * 16);
    FreeSong(player, song);
    bytes.resize(1024);   // a 1 KB start of it
    song = LoadXmBytes(player, bytes);
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_LE(SongBytes(song), 256 * 1024 * 32 * 5);
    FreeSong(player, song);
}

TEST_F(XmLoader, ShortFilesReadAsZeros) {
    XmModule m;
    m.patterns[0].cells = XmEmptyCells(m);
    for (int row = 0; row < 64; ++row) XmCellAt(m, 0, row, 0) = {49, 1, 0x40, 0x0F, 3};
    m.instruments.push_back(XmOneSampleInstrument(std::vector<uint8_t>(100, 1)));
    std::vector<uint8_t> bytes = BuildXm(m);
    size_t patternStart = 60 + 276 + 9;

    // Cut inside the pattern data (8 bytes a row: 5 for channel 0, 1 for each empty channel): the
    // rows before the cut keep their cells, the rest are empty, and the instrument reads as none.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(patternStart + 8 * 10 + 2));
    Song* song = LoadXmBytes(player, cut);
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_EQ(Cell(song, 0, 9, 0)[0], 49);
    EXPECT_EQ(Cell(song, 0, 10, 0)[0], 49);   // note and instrument made it, the rest is zero
    EXPECT_EQ(Cell(song, 0, 10, 0)[2], 0);
    EXPECT_EQ(Cell(song, 0, 11, 0)[0], 0);
    EXPECT_EQ(song->instruments[0].sampleCount, 0);
    ExpectPlayable(song);
    FreeSong(player, song);

    // Cut inside the sample data: the sample has the frames the file holds.
    cut.assign(bytes.begin(), bytes.end() - 40);
    song = LoadXmBytes(player, cut);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 60u);
    EXPECT_EQ(song->instruments[0].samples[0]->data[59], 60 * 256);
    EXPECT_EQ(song->missingBytes, 40);   // what the sample header announced and the file lacks
    ExpectPlayable(song);
    FreeSong(player, song);

    // The whole file lacks nothing; one cut in the patterns lacks at least the rest of them.
    song = LoadXmBytes(player, bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->missingBytes, 0);
    FreeSong(player, song);
    cut.assign(bytes.begin(), bytes.begin() + static_cast<long>(patternStart + 8 * 10 + 2));
    song = LoadXmBytes(player, cut);
    ASSERT_NE(song, nullptr);
    EXPECT_GE(song->missingBytes, static_cast<int64_t>(64 * 8 - 8 * 10 - 2));
    FreeSong(player, song);
}

TEST_F(XmLoader, CreateSongReadsThroughTheRegisteredFileOperations) {
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    Song* song = CreateSong(player, KVD_TEST_DATA "/vor--mph.xm");
    ASSERT_NE(song, nullptr) << LastLoadError(player);
    EXPECT_EQ(song->channelCount, 8);
    EXPECT_EQ(song->songLength, 14);
    EXPECT_EQ(song->patternCount, 9);
    EXPECT_EQ(song->instrumentCount, 7);
    EXPECT_EQ(song->defaultSpeed, 9);
    EXPECT_EQ(song->defaultBpm, 125);
    EXPECT_EQ(song->flags, SONG_LINEAR_FREQUENCIES);
    FreeSong(player, song);
    EXPECT_EQ(CreateSong(player, KVD_TEST_DATA "/no-such-module.xm"), nullptr);
    EXPECT_EQ(CreateSong(player, KVD_TEST_DATA "/LICENSES.md"), nullptr);
    EXPECT_EQ(CreateSong(player, nullptr), nullptr);
}

// Real modules load and keep every promise; cut or damaged copies of them fail cleanly or load
// into a playable song (under ASan: never a read outside a buffer, never a leak).
TEST_F(XmLoader, CorpusModulesAndDamagedCopies) {
    std::vector<std::filesystem::path> files = ModulesIn(KVD_TEST_DATA);
    ASSERT_GE(files.size(), 4u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        Song* song = LoadXmBytes(player, bytes);
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        ExpectPlayable(song);
        FreeSong(player, song);

        for (size_t cut = 0; cut < bytes.size(); cut += cut < 400 ? 7 : 211) {
            std::vector<uint8_t> shortCopy(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            song = LoadXmBytes(player, shortCopy);
            if (song) ExpectPlayable(song);
            FreeSong(player, song);
        }
        uint32_t seed = 12345;
        for (int trial = 0; trial < 150; ++trial) {
            std::vector<uint8_t> damaged = bytes;
            for (int hit = 0; hit < 4; ++hit) {
                seed = seed * 1664525u + 1013904223u;
                // Most hits in the header and the first patterns and instruments, where counts live.
                size_t span = (seed >> 30) ? std::min<size_t>(damaged.size(), 2048) : damaged.size();
                size_t at = 17 + (seed >> 8) % (span - 17);
                damaged[at] = static_cast<uint8_t>(seed >> 16);
            }
            song = LoadXmBytes(player, damaged);
            if (song) ExpectPlayable(song);
            FreeSong(player, song);
        }
    }
}

// The full corpus beside the repository (or beside the folder of worktrees), when it is there.
TEST_F(XmLoader, SharedCorpusLoads) {
    std::vector<std::filesystem::path> files = ModulesIn(KVD_SOURCE_DIR "/../shared/xm-corpus");
    if (files.empty()) files = ModulesIn(KVD_SOURCE_DIR "/../../shared/xm-corpus");
    if (files.empty()) GTEST_SKIP() << "../shared/xm-corpus not present";
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        Song* song = LoadXmBytes(player, bytes);
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        ExpectPlayable(song);
        FreeSong(player, song);
        // Cut at 16 places spread over the file: each copy fails cleanly or loads.
        for (size_t part = 1; part < 16; ++part) {
            std::vector<uint8_t> shortCopy(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * part / 16));
            song = LoadXmBytes(player, shortCopy);
            if (song) ExpectPlayable(song);
            FreeSong(player, song);
        }
    }
}
