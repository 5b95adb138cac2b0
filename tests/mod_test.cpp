// The MOD loader on modules built in code (tests/mod_builder.h) and on the corpus copy in
// tests/data, and the ways the Amiga trackers play that the song's behaviour switches select:
// one table of cases per switch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/driver.h"
#include "player/effects.h"
#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/mod_builder.h"
#include "tests/song_checks.h"

namespace {

class ModTest : public testing::Test {
protected:
    void TearDown() override {
        FreeSong(player, song);
        DestroyPlayer(player);
    }
    // Loads the bytes into song (freeing the last one); the song must keep every promise.
    Song* Load(const std::vector<uint8_t>& bytes) {
        FreeSong(player, song);
        song = LoadModBytes(player, bytes);
        if (song) {
            const char* problem = SongProblem(song);
            EXPECT_EQ(problem, nullptr) << problem;
        }
        return song;
    }
    const uint8_t* Cell(int pattern, int row, int channel) const {
        return song->patterns[pattern].cells + (row * song->channelCount + channel) * CELL_BYTES;
    }
    // Starts the song as starting playback at 44100 Hz would.
    void Begin() {
        SetOutputRate(player, 44100);
        ResetSongPlay(player, song);
    }
    Player* player = CreatePlayer(nullptr);
    Song* song = nullptr;
};

// A module with one sample of 1000 frames, so that notes sound.
ModModule OneSampleModule() {
    ModModule m;
    m.samples[0].data = std::vector<int8_t>(1000, 40);
    m.samples[0].loopStartWords = 0;
    m.samples[0].loopLengthWords = 500;
    return m;
}

// --- The loader ---

TEST_F(ModTest, SignaturesGiveChannelsAndTracker) {
    struct Case {
        const char* signature;
        int channels;   // 0: refused
        const char* tracker;
    };
    const Case cases[] = {
        {"M.K.", 4, "ProTracker"},  {"M!K!", 4, "ProTracker"},   {"M&K!", 4, "NoiseTracker"},
        {"FLT4", 4, "Startrekker"}, {"FLT8", 8, "Startrekker"},  {"1CHN", 1, "FastTracker"},
        {"6CHN", 6, "FastTracker"}, {"9CHN", 9, "FastTracker"},  {"10CH", 10, "FastTracker"},
        {"32CH", 32, "FastTracker"}, {"CD81", 8, "Octalyser"},   {"OKTA", 8, "Octalyser"},
        {"TDZ3", 3, "TakeTracker"}, {"33CH", 0, nullptr},        {"09CH", 0, nullptr},
        {"0CHN", 0, nullptr},       {"M.K ", 0, nullptr},        {"m.k.", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        ModModule m = OneSampleModule();
        m.signature = c.signature;
        m.channels = c.channels > 0 ? c.channels : 4;
        m.pairedHalves = std::string(c.signature) == "FLT8";
        Load(BuildMod(m));
        if (c.channels == 0) {
            EXPECT_EQ(song, nullptr);
            continue;
        }
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        EXPECT_EQ(song->format, SongFormat::MOD);
        EXPECT_EQ(song->channelCount, c.channels);
        EXPECT_STREQ(song->trackerName, c.tracker);
        EXPECT_EQ(song->instrumentCount, 31);
        EXPECT_EQ(song->missingBytes, 0);
    }
}

// Periods become the XM notes of the same pitch; sample numbers take both nibbles; effects and
// parameters stay as stored.
TEST_F(ModTest, CellsDecodeToNotesOfTheSamePitch) {
    struct Case {
        uint16_t period;
        uint8_t note;
    };
    const Case cases[] = {
        {0, 0},     {856, 37}, {428, 49}, {214, 61}, {113, 72}, {453, 48},   // C-1, C-2 (8363 Hz), C-3, B-3
        {1712, 25}, {57, 84},  {430, 49}, {4095, 10},                        // beyond the three octaves, near misses
    };
    ModModule m = OneSampleModule();
    int row = 0;
    for (const Case& c : cases) ModCellAt(m, 0, row++, 2) = {c.period, 0x1F, 0xE, 0xA5};
    ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        const uint8_t* cell = Cell(0, row++, 2);
        EXPECT_EQ(cell[0], c.note);
        EXPECT_EQ(cell[1], 31);
        EXPECT_EQ(cell[2], 0);
        EXPECT_EQ(cell[3], 0xE);
        EXPECT_EQ(cell[4], 0xA5);
    }
}

TEST_F(ModTest, SamplesBecomeOneSampleInstruments) {
    ModModule m;
    m.samples[0] = {"lead", {0, 64, 127, -128, -1, 5}, std::nullopt, -8, 70, 0, 1};
    m.samples[1] = {"pad", std::vector<int8_t>(100, 3), std::nullopt, 7, 32, 10, 20};
    m.samples[2] = {"bytes", std::vector<int8_t>(100, 3), std::nullopt, 0, 32, 40, 20};   // start in bytes
    m.samples[3] = {"long", std::vector<int8_t>(100, 3), std::nullopt, 0, 32, 10, 200};   // loop past the end
    ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
    const Sample* lead = song->instruments[0].samples[0];
    EXPECT_STREQ(song->instruments[0].name, "lead");
    EXPECT_EQ(lead->length, 6u);
    const int16_t pcm[] = {0, 64 << 8, 127 << 8, -128 * 256, -256, 5 << 8};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(lead->data[k], pcm[k]) << k;
    EXPECT_EQ(lead->loopType, LOOP_NONE);   // one word: no loop
    EXPECT_EQ(lead->finetune, -128);
    EXPECT_EQ(lead->volume, 64);
    EXPECT_NEAR(lead->middleCRate, 7822, 5);   // a semitone below the PAL Amiga's 8287 Hz
    const Sample* pad = song->instruments[1].samples[0];
    EXPECT_EQ(pad->loopType, LOOP_FORWARD);
    EXPECT_EQ(pad->loopStart, 20u);
    EXPECT_EQ(pad->loopLength, 40u);
    EXPECT_EQ(pad->finetune, 112);
    EXPECT_EQ(song->instruments[2].samples[0]->loopStart, 40u);   // 40 words lie past 100 bytes: bytes
    EXPECT_EQ(song->instruments[3].samples[0]->loopLength, 80u);  // cut at the sample's end
    EXPECT_EQ(song->instruments[4].samples[0]->length, 0u);       // empty slots stay in place
    EXPECT_EQ(song->instruments[30].sampleCount, 1);
}

// Trackers store every pattern up to the highest entry of the whole order table, played or not.
TEST_F(ModTest, PatternCountFollowsTheWholeOrderTable) {
    ModModule m = OneSampleModule();
    m.songLength = 2;
    m.orderTable[0] = 1;
    m.orderTable[1] = 0;
    m.orderTable[5] = 3;   // beyond the song length, yet stored
    m.patterns.resize(4);
    ModCellAt(m, 3, 0, 0) = {428, 1, 0, 0};
    ModCellAt(m, 1, 63, 3) = {214, 1, 0xC, 0x10};
    ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
    EXPECT_EQ(song->storedPatternCount, 4);
    EXPECT_EQ(song->patternCount, 4);
    EXPECT_EQ(song->usedPatternCount, 2);
    EXPECT_EQ(Cell(1, 63, 3)[0], 61);
    EXPECT_EQ(Cell(3, 0, 0)[0], 49);
    // The samples follow all four patterns.
    EXPECT_EQ(song->instruments[0].samples[0]->data[0], 40 << 8);
}

// Startrekker's 8 channels: each pattern is two 4-channel halves, and the order table counts halves.
TEST_F(ModTest, PairedHalvesMakeOneEightChannelPattern) {
    ModModule m = OneSampleModule();
    m.signature = "FLT8";
    m.channels = 8;
    m.pairedHalves = true;
    m.songLength = 2;
    m.orderTable[0] = 2;
    m.orderTable[1] = 0;
    m.patterns.resize(2);
    ModCellAt(m, 1, 5, 1) = {428, 1, 0, 0};
    ModCellAt(m, 1, 5, 6) = {214, 2, 0, 0};
    ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
    EXPECT_EQ(song->orderTable[0], 1);
    EXPECT_EQ(song->orderTable[1], 0);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(Cell(1, 5, 1)[0], 49);
    EXPECT_EQ(Cell(1, 5, 6)[0], 61);
    EXPECT_EQ(Cell(1, 5, 6)[1], 2);
    EXPECT_EQ(song->instruments[0].samples[0]->data[0], 40 << 8);
}

// Bytes that are not a module, and 15-sample files told by their header alone.
TEST_F(ModTest, FifteenSampleFilesAreToldFromOtherBytes) {
    ModModule st = OneSampleModule();
    st.signature.clear();
    st.samples.resize(15);
    st.restart = 120;   // Soundtracker's tempo byte
    ModCellAt(st, 0, 0, 0) = {428, 1, 0, 0};
    std::vector<uint8_t> good = BuildMod(st);
    ASSERT_NE(Load(good), nullptr) << LastLoadError(player);
    EXPECT_STREQ(song->trackerName, "Soundtracker");
    EXPECT_EQ(song->instrumentCount, 15);
    EXPECT_EQ(song->channelCount, 4);
    EXPECT_EQ(Cell(0, 0, 0)[0], 49);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 1000u);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> refused;
    uint32_t seed = 99;
    for (size_t size : {600u, 1084u, 3000u, 70000u}) {
        std::vector<uint8_t> noise(size);
        for (uint8_t& b : noise) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        refused.push_back({"random bytes", noise});
    }
    std::string text;
    while (text.size() < 5000) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
    refused.push_back({"text", std::vector<uint8_t>(text.begin(), text.end())});
    std::string upper;
    while (upper.size() < 5000) upper += "ALL WORK AND NO PLAY 12345 ";
    refused.push_back({"capital text", std::vector<uint8_t>(upper.begin(), upper.end())});
    auto damaged = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    refused.push_back({"volume 65", damaged(20 + 25, 65)});
    refused.push_back({"finetune byte 0x10", damaged(20 + 24, 0x10)});
    refused.push_back({"song length 0", damaged(470, 0)});
    refused.push_back({"song length 129", damaged(470, 129)});
    refused.push_back({"order entry 128", damaged(472 + 100, 128)});
    refused.push_back({"name of control bytes", [&] {
                           std::vector<uint8_t> b = good;
                           for (int i = 0; i < 8; ++i) b[20 + 30 * i] = 1;
                           return b;
                       }()});
    refused.push_back({"patterns the file cannot hold", damaged(472, 5)});
    std::vector<uint8_t> silent = damaged(20 + 22, 0);
    silent[20 + 23] = 0;
    refused.push_back({"no sample has data", silent});
    refused.push_back({"empty", {}});
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.bytes), nullptr);
    }
}

// A file that ends early loads what it holds and says how much it lacked.
TEST_F(ModTest, ShortFileLoadsWhatItHolds) {
    ModModule m = OneSampleModule();
    m.songLength = 2;
    m.orderTable[1] = 1;
    m.patterns.resize(2);
    ModCellAt(m, 1, 0, 0) = {428, 1, 0, 0};
    ModCellAt(m, 1, 63, 3) = {428, 1, 0, 0};
    m.samples[1].data = std::vector<int8_t>(200, -3);
    const std::vector<uint8_t> whole = BuildMod(m);
    const size_t patternsEnd = 1084 + 2 * 1024;
    ASSERT_EQ(whole.size(), patternsEnd + 1200);
    struct Case {
        size_t cut;               // bytes kept
        uint32_t firstLength;     // frames of sample 1 loaded
        uint32_t secondLength;
        uint8_t lastNote;         // pattern 1, row 63, channel 3
    };
    const Case cases[] = {
        {whole.size(), 1000, 200, 49},
        {whole.size() - 50, 1000, 150, 49},
        {patternsEnd + 999, 999, 0, 49},
        {patternsEnd, 0, 0, 49},
        {patternsEnd - 4, 0, 0, 0},
        {1084 + 1024 + 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ASSERT_NE(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.cut))), nullptr)
            << LastLoadError(player);
        EXPECT_EQ(song->missingBytes, static_cast<int64_t>(whole.size() - c.cut));
        EXPECT_EQ(song->patternCount, 2);
        EXPECT_EQ(song->instruments[0].samples[0]->length, c.firstLength);
        EXPECT_EQ(song->instruments[1].samples[0]->length, c.secondLength);
        EXPECT_EQ(Cell(1, 63, 3)[0], c.lastNote);
        EXPECT_EQ(Cell(1, 0, 0)[0], 49);
    }
    // Shorter than the header: without its signature it is no module.
    EXPECT_EQ(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + 1083)), nullptr);
}

// Counts out of range are brought into range, never trusted.
TEST_F(ModTest, DamagedCountsStayWithinTheSong) {
    struct Case {
        const char* what;
        uint8_t songLength;
        uint8_t firstOrder;
        uint8_t restart;
        int16_t wantLength;
        int32_t wantPatterns;
        int16_t wantRestart;
    };
    const Case cases[] = {
        {"length 0 plays one order", 0, 0, 127, 1, 1, 0},
        {"length 200 is cut to 128", 200, 0, 127, 128, 1, 0},
        {"order 255 is an empty pattern", 1, 255, 127, 1, 256, 0},
        {"restart inside the song", 3, 0, 2, 3, 1, 2},
        {"restart past the song", 3, 0, 3, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = OneSampleModule();
        m.songLength = c.songLength;
        m.orderTable[0] = c.firstOrder;
        m.restart = c.restart;
        m.samples[1] = {"", std::vector<int8_t>(10, 1), uint16_t{40000}, 0, 200, 0, 1};   // longer than the file
        ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
        EXPECT_EQ(song->songLength, c.wantLength);
        EXPECT_EQ(song->patternCount, c.wantPatterns);
        EXPECT_EQ(song->restartPosition, c.wantRestart);
        EXPECT_EQ(song->instruments[1].samples[0]->volume, 64);
        EXPECT_GT(song->missingBytes, 0);
    }
}

// The corpus copy: a short ProTracker tune from a Debian game package.
TEST_F(ModTest, CorpusModuleLoadsAndPlaysItsLength) {
    std::ifstream in(KVD_TEST_DATA "/circuslinux-data--hiscreen.mod", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), 2120u);
    ASSERT_NE(Load(bytes), nullptr) << LastLoadError(player);
    EXPECT_STREQ(song->trackerName, "ProTracker");
    EXPECT_EQ(song->channelCount, 4);
    EXPECT_EQ(song->songLength, 1);
    EXPECT_EQ(song->missingBytes, 0);
    FreeSong(player, song);
    song = nullptr;
    ASSERT_TRUE(PlayerLoadMemory(player, bytes.data(), static_cast<int64_t>(bytes.size())));
    // One pattern of 64 rows at speed 6 and 125 bpm: 7.68 seconds.
    EXPECT_NEAR(PlayerPassSeconds(player), 7.68, 0.01);
    // Cut and damaged copies load into songs that keep every promise, or are refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 37) Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    uint32_t seed = 777;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> damaged = bytes;
        for (int hit = 0; hit < 3; ++hit) {
            seed = seed * 1664525u + 1013904223u;
            damaged[(seed >> 8) % 1084] = static_cast<uint8_t>(seed >> 24);   // the header, where the counts live
        }
        if (Load(damaged)) {
            Begin();
            for (int t = 0; t < 200; ++t) SongTick(player, song);
        }
    }
}

// --- The ways of playing that the song's switches select ---

// A loaded song played tick by tick.
class ModPlayTest : public ModTest {
protected:
    // Plays the row tick and every later tick of one row.
    void PlayRow() {
        do SongTick(player, song);
        while (player->play.tick != 0);
    }
    // Loads m, sets the song's switches to behaviour and starts it.
    void Start(const ModModule& m, uint64_t behaviour) {
        ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
        song->behaviour = behaviour;
        Begin();
    }
};

// MODs' samples carry no panning: the channels sit left, right, right, left and stay there when
// a note picks an instrument. Without the switch, the sample's centre panning takes over.
TEST_F(ModPlayTest, ChannelsKeepTheirSideWhereSamplesHaveNoPanning) {
    ModModule m = OneSampleModule();
    for (int c = 0; c < 4; ++c) ModCellAt(m, 0, 0, c) = {428, 1, 0, 0};
    struct Case {
        uint32_t behaviour;
        int32_t panning[4];
    };
    const Case cases[] = {
        {PLAY_SAMPLE_PANNING_FIXED, {0, 255, 255, 0}},
        {0, {128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Start(m, c.behaviour);
        PlayRow();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(player->channels[i].panning, c.panning[i]) << i;
            EXPECT_EQ(player->channels[i].voice->panning, c.panning[i]) << i;
        }
    }
}

// F00: the MOD loader's choice plays on at the same speed; the stopping way ends the song on the
// row and takes it round to the restart position, which ends the pass there.
TEST_F(ModPlayTest, SpeedZeroPlaysOnOrStops) {
    ModModule m = OneSampleModule();
    m.songLength = 2;
    m.orderTable[1] = 1;
    m.patterns.resize(2);
    ModCellAt(m, 0, 2, 1) = {0, 0, 0xF, 0x00};
    struct Case {
        uint32_t behaviour;
        int32_t speedAfter;
        int32_t orderAfter;
        int32_t rowAfter;
        double passSeconds;
    };
    const Case cases[] = {
        {PLAY_SPEED_ZERO_IGNORED, 6, 0, 3, 2 * 64 * 0.12},
        {PLAY_SPEED_ZERO_STOPS, 6, 0, 0, 3 * 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        Start(m, c.behaviour);
        for (int row = 0; row < 4; ++row) PlayRow();
        EXPECT_EQ(player->play.speed, c.speedAfter);
        EXPECT_EQ(player->sequencer.playedOrder, c.orderAfter);
        EXPECT_EQ(player->sequencer.playedRow, c.rowAfter);

        ASSERT_TRUE(PlayerLoadMemory(player, BuildMod(m).data(), static_cast<int64_t>(BuildMod(m).size())));
        player->song->behaviour = c.behaviour;
        EXPECT_NEAR(PlayerPassSeconds(player), c.passSeconds, 0.01);
    }
}

// ProTracker keeps no slide parameter: a 0 slides by nothing, where FastTracker 2 goes on with
// the last one. Row 0 slides with a parameter, row 1 with 0.
TEST_F(ModPlayTest, SlidesWithoutMemoryStopOnZero) {
    struct Case {
        const char* what;
        uint8_t effect;
        uint8_t parameter;   // row 0's; row 1 has the low or high nibble cleared to 0 alike
        uint8_t zero;
        bool volume;         // measures the volume, else the period
    };
    const Case cases[] = {
        {"1xx", 0x1, 0x03, 0x00, false}, {"2xx", 0x2, 0x03, 0x00, false}, {"Axy", 0xA, 0x02, 0x00, true},
        {"6xy", 0x6, 0x20, 0x00, true},  {"E1x", 0xE, 0x13, 0x10, false}, {"E2x", 0xE, 0x23, 0x20, false},
        {"EAx", 0xE, 0xA3, 0xA0, true},  {"EBx", 0xE, 0xB3, 0xB0, true},
    };
    for (const Case& c : cases) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (memory ? " with memory" : " without memory"));
            ModModule m = OneSampleModule();
            m.samples[0].volume = 32;
            ModCellAt(m, 0, 0, 0) = {428, 1, c.effect, c.parameter};
            ModCellAt(m, 0, 1, 0) = {0, 0, c.effect, c.zero};
            Start(m, memory ? 0 : PLAY_SLIDES_WITHOUT_MEMORY);
            const ChannelState& ch = player->channels[0];
            auto value = [&] { return c.volume ? ch.volume : ch.period; };
            SongTick(player, song);   // row 0's row tick sets the note
            int32_t start = c.effect == 0xE ? (c.volume ? 32 : 1712) : value();
            for (int t = 1; t < 6; ++t) SongTick(player, song);
            int32_t first = value() - start;
            PlayRow();
            int32_t second = value() - start - first;
            EXPECT_NE(first, 0);
            EXPECT_EQ(second, memory ? first : 0);
        }
    }
}

// ProTracker's portamentos end at its three octaves, B-3 (113) and C-1 (856), four times those
// in the player's periods; FastTracker 2's go on.
TEST_F(ModPlayTest, PortamentosStayWithinThreeOctaves) {
    struct Case {
        uint8_t effect;
        uint8_t parameter;
        uint16_t startPeriod;
        int32_t limited;     // period after three rows with the limits
        bool beyond;         // without them the period passes the limit (up: below it)
    };
    const Case cases[] = {
        {0x1, 0xFF, 214, 4 * 113, true}, {0x2, 0xFF, 428, 4 * 856, false},
        {0xE, 0x1F, 120, 4 * 113, true}, {0xE, 0x2F, 856, 4 * 856, false},
    };
    for (const Case& c : cases) {
        for (bool limits : {true, false}) {
            SCOPED_TRACE(std::to_string(c.effect) + "/" + std::to_string(c.parameter) + (limits ? " limited" : ""));
            ModModule m = OneSampleModule();
            ModCellAt(m, 0, 0, 0) = {c.startPeriod, 1, c.effect, c.parameter};
            for (int row = 1; row < 3; ++row) ModCellAt(m, 0, row, 0) = {0, 0, c.effect, c.parameter};
            Start(m, limits ? PLAY_PERIODS_WITHIN_THREE_OCTAVES : 0);
            for (int row = 0; row < 3; ++row) PlayRow();
            const int32_t period = player->channels[0].period;
            if (limits) EXPECT_EQ(period, c.limited);
            else if (c.beyond) EXPECT_LT(period, c.limited);
            else EXPECT_GT(period, c.limited);
        }
    }
}

// The pitch: ProTracker's C-2 (period 428) sounds at the PAL Amiga's 8287 Hz; FastTracker 2's
// clock gives 8363 Hz for the same period (8362 in whole hertz).
TEST_F(ModPlayTest, PeriodsSoundAtTheChosenClock) {
    struct Case {
        uint32_t behaviour;
        uint64_t hz;
    };
    const Case cases[] = {{PLAY_PAL_AMIGA_CLOCK, 8287}, {0, 8362}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 1, 0, 0};
        Start(m, c.behaviour);
        PlayRow();
        const MixVoice* v = player->channels[0].voice;
        const uint64_t hz = (uint64_t{v->stepInt} * 44100) + ((uint64_t{v->stepFrac} * 44100) >> 32);
        EXPECT_NEAR(static_cast<double>(hz), static_cast<double>(c.hz), 1.0);
    }
}

// E5x in ProTracker's way: x is a signed finetune in eighths of a semitone and the row's own
// note takes it, so the note sounds as it would from a sample of that finetune. Without the
// switch the row's note keeps the sample's tuning.
TEST_F(ModPlayTest, FinetuneEffectTunesTheRowsNote) {
    for (int8_t x : {1, 7, 8, 15}) {
        SCOPED_TRACE(static_cast<int>(x));
        ModModule tuned = OneSampleModule();
        tuned.samples[0].finetune = static_cast<int8_t>(x > 7 ? x - 16 : x);
        ModCellAt(tuned, 0, 0, 0) = {428, 1, 0, 0};
        Start(tuned, PLAY_PAL_AMIGA_CLOCK);
        PlayRow();
        const int32_t expected = player->channels[0].period;

        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 1, 0xE, static_cast<uint8_t>(0x50 | x)};
        Start(m, PLAY_PAL_AMIGA_CLOCK | PLAY_FINETUNE_SIGNED_EIGHTHS);
        PlayRow();
        EXPECT_EQ(player->channels[0].period, expected);
        Start(m, PLAY_PAL_AMIGA_CLOCK);
        PlayRow();
        EXPECT_EQ(player->channels[0].period, 4 * 428);
    }
}

// The Amiga trackers keep the finetune per channel: an instrument number brings the sample's, and
// E5x changes it for that channel's notes (a note alone included) until the next instrument
// number; the sample itself, and other channels playing it, stay as they were. Without the switch
// E5x tunes the sample from then on, on every channel. Row 0 (channel 0): C-2 with E57; then each
// row one cell, and the period of the channel that plays it.
TEST_F(ModPlayTest, FinetuneBelongsToTheChannel) {
    struct Step {
        int channel;
        ModCell cell;
        bool tuned[2];   // [per channel]: sounds with the +7 finetune
    };
    const Step steps[] = {
        {0, {428, 0, 0, 0}, {true, true}},      // a note alone keeps the channel's finetune
        {1, {428, 1, 0, 0}, {true, false}},     // another channel: the sample's own
        {0, {428, 1, 0, 0}, {true, false}},     // an instrument number brings the sample's back
    };
    for (int perChannel = 0; perChannel < 2; ++perChannel) {
        SCOPED_TRACE(perChannel ? "per channel" : "per sample");
        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 1, 0xE, 0x57};
        for (int k = 0; k < 3; ++k) ModCellAt(m, 0, k + 1, steps[k].channel) = steps[k].cell;
        const uint64_t behaviour = PLAY_PAL_AMIGA_CLOCK | PLAY_FINETUNE_SIGNED_EIGHTHS | (perChannel ? PLAY_FINETUNE_PER_CHANNEL : 0);
        Start(m, behaviour);
        PlayRow();
        const int32_t tuned = player->channels[0].period;
        ASSERT_LT(tuned, 4 * 428);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k + 1);
            PlayRow();
            EXPECT_EQ(player->channels[steps[k].channel].period, steps[k].tuned[perChannel] ? tuned : 4 * 428);
        }
    }
}

// What the loader chooses: the Amiga ways for the Amiga trackers' files, FastTracker's for its own.
TEST_F(ModTest, LoaderChoosesTheWaysOfTheFilesTracker) {
    const uint64_t amiga = PLAY_SAMPLE_PANNING_FIXED | PLAY_SPEED_ZERO_IGNORED | PLAY_PAL_AMIGA_CLOCK |
                           PLAY_PATTERN_DELAY_AT_ROW_SPEED | PLAY_CHANNELS_START_WITHOUT_INSTRUMENT |
                           PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS | PLAY_SLIDES_WITHOUT_MEMORY | PLAY_PERIODS_WITHIN_THREE_OCTAVES | PLAY_VIBRATO_LOWERS_FIRST |
                           PLAY_VIBRATO_RESTS_ON_ROW_TICK | PLAY_OFFSET_PAST_END_PLAYS_LOOP |
                           PLAY_NOTE_DELAY_ZERO_PLAYS | PLAY_FINETUNE_SIGNED_EIGHTHS | PLAY_NOTE_CUT_ZERO_AT_ONCE |
                           PLAY_FINETUNE_PER_CHANNEL;
    const uint64_t fastTracker = PLAY_SAMPLE_PANNING_FIXED | PLAY_SPEED_ZERO_IGNORED | PLAY_PAL_AMIGA_CLOCK |
                                 PLAY_PATTERN_DELAY_AT_ROW_SPEED | PLAY_CHANNELS_START_WITHOUT_INSTRUMENT |
                                 PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS;
    struct Case {
        const char* signature;
        int channels;
        uint64_t behaviour;
    };
    const Case cases[] = {{"M.K.", 4, amiga}, {"FLT4", 4, amiga}, {"", 4, amiga}, {"6CHN", 6, fastTracker}, {"16CH", 16, fastTracker}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        ModModule m = OneSampleModule();
        m.signature = c.signature;
        m.channels = c.channels;
        if (m.signature.empty()) m.samples.resize(15);
        ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);
        EXPECT_EQ(song->behaviour, c.behaviour);
    }
}

// ProTracker's vibrato adds the wave to the period, so its first half-wave lowers the pitch, and
// acts on the later ticks only: the row tick sounds the plain note. Row 0: C-2 with 448, row 1: 400.
TEST_F(ModPlayTest, VibratoDirectionAndRowTick) {
    struct Case {
        uint32_t behaviour;
        int tick2Sign;        // sign of the period offset on row 0's tick 2 (wave position 4)
        bool rowTickPlain;    // row 1's row tick has no offset
    };
    const Case cases[] = {
        {PLAY_VIBRATO_LOWERS_FIRST | PLAY_VIBRATO_RESTS_ON_ROW_TICK, +1, true},
        {PLAY_VIBRATO_LOWERS_FIRST, +1, false},
        {PLAY_VIBRATO_RESTS_ON_ROW_TICK, -1, true},
        {0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 1, 0x4, 0x48};
        ModCellAt(m, 0, 1, 0) = {0, 0, 0x4, 0x00};
        Start(m, c.behaviour);
        const ChannelState& ch = player->channels[0];
        for (int t = 0; t < 3; ++t) SongTick(player, song);
        EXPECT_EQ(ch.periodDelta > 0 ? 1 : (ch.periodDelta < 0 ? -1 : 0), c.tick2Sign);
        for (int t = 3; t < 7; ++t) SongTick(player, song);   // to row 1's row tick
        ASSERT_EQ(player->sequencer.playedRow, 1);
        EXPECT_EQ(ch.periodDelta == 0, c.rowTickPlain) << ch.periodDelta;
        EXPECT_EQ(ch.period, 1712);
    }
}

// 9xx past the sample's end: ProTracker goes on to the loop (a sample without one plays nothing
// to hear: its last frame); FastTracker 2 stops the note.
TEST_F(ModPlayTest, SampleOffsetPastTheEnd) {
    struct Case {
        const char* what;
        uint32_t behaviour;
        bool looped;
        uint8_t parameter;
        bool sounds;
        uint64_t position;
    };
    const Case cases[] = {
        {"looped, past the end", PLAY_OFFSET_PAST_END_PLAYS_LOOP, true, 0x10, true, 200},
        {"no loop, past the end", PLAY_OFFSET_PAST_END_PLAYS_LOOP, false, 0x10, true, 999},
        {"within the sample", PLAY_OFFSET_PAST_END_PLAYS_LOOP, true, 0x02, true, 512},
        {"past the end, note stops", 0, true, 0x10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = OneSampleModule();
        m.samples[0].loopStartWords = c.looped ? 100 : 0;
        m.samples[0].loopLengthWords = c.looped ? 400 : 1;
        ModCellAt(m, 0, 0, 0) = {428, 1, 0x9, c.parameter};
        Start(m, c.behaviour);
        SongTick(player, song);
        const MixVoice* v = player->channels[0].voice;
        EXPECT_EQ(v->sample != nullptr, c.sounds);
        if (c.sounds) {
            EXPECT_EQ(v->positionInt, c.position);
        }
    }
}

// A channel has no instrument until a cell names one: its first note without an instrument
// number plays nothing, and an instrument number alone on a later row (which sets the volume)
// does not make that note heard. Row 0: a note alone; row 1: instrument 1 alone.
TEST_F(ModPlayTest, NoteBeforeAnyInstrumentStaysSilent) {
    struct Case {
        uint64_t behaviour;
        bool sounds;
    };
    const Case cases[] = {{PLAY_CHANNELS_START_WITHOUT_INSTRUMENT, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 0, 0, 0};
        ModCellAt(m, 0, 1, 0) = {0, 1, 0, 0};
        Start(m, c.behaviour);
        PlayRow();
        PlayRow();
        const MixVoice* v = player->channels[0].voice;
        EXPECT_EQ(v->sample != nullptr && v->sample->length > 0 && v->volume > 0, c.sounds);
    }
}

// A row of tremolo moves the volume on its later ticks; on the row after it the volume is the
// one the tremolo moved around again, as every tracker but FastTracker 2 plays it (which keeps
// the last tick's offset). Row 0: a note at the sample's volume 40; row 1: 73F; row 2: nothing.
TEST_F(ModPlayTest, TremoloOffsetEndsWithItsRows) {
    struct Case {
        uint64_t behaviour;
        bool backToForty;
    };
    const Case cases[] = {{PLAY_TREMOLO_OFFSET_ENDS_WITH_ITS_ROWS, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        ModModule m = OneSampleModule();
        m.samples[0].volume = 40;
        ModCellAt(m, 0, 0, 0) = {428, 1, 0, 0};
        ModCellAt(m, 0, 1, 0) = {0, 0, 0x7, 0x3F};
        Start(m, c.behaviour);
        PlayRow();
        PlayRow();
        SongTick(player, song);   // row 2's row tick
        EXPECT_EQ(player->channels[0].volume == 40, c.backToForty) << player->channels[0].volume;
    }
}

// ED0 and EC0: ProTracker runs its E commands on every tick, the row tick too, so an ED0 note
// plays at once and an EC0 cuts the note at once. FastTracker 2's delay of 0 never comes, so the
// note is not played, and its cut of 0 cuts nothing. Row 0 has a note with the command and
// nothing else sounds.
TEST_F(ModPlayTest, NoteDelayAndCutOfZero) {
    struct Case {
        uint8_t command;
        uint64_t behaviour;
        bool sounds;
    };
    const Case cases[] = {{0xD0, PLAY_NOTE_DELAY_ZERO_PLAYS, true}, {0xD0, 0, false},
                          {0xC0, PLAY_NOTE_CUT_ZERO_AT_ONCE, false}, {0xC0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.command) << " " << c.behaviour);
        ModModule m = OneSampleModule();
        ModCellAt(m, 0, 0, 0) = {428, 1, 0xE, c.command};
        Start(m, c.behaviour);
        PlayRow();
        const MixVoice* v = player->channels[0].voice;
        EXPECT_EQ(v->sample != nullptr && v->volume > 0, c.sounds);
    }
}

// Where ProTracker and FastTracker 2 agree, MODs play through the XM engine's own ways: Dxy's
// row is decimal, Bxx and then Dxy on one row go to Dxy's row of Bxx's order, E6x repeats from the
// channel's E60 row x more times, and a pattern ends the song's pass where it runs out.
TEST_F(ModPlayTest, JumpsBreaksAndLoopsPlayTheProTrackerRows) {
    struct Cell {
        int order;   // pattern (the order table plays 0, 1, 2)
        int row;
        int channel;
        uint8_t effect;
        uint8_t parameter;
    };
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        std::vector<std::pair<int, int>> rows;   // (order, row) of the first row ticks
    };
    const Case cases[] = {
        {"D15 breaks to row 15", {{0, 1, 0, 0xD, 0x15}}, {{0, 0}, {0, 1}, {1, 15}, {1, 16}}},
        {"B02 then D03 on one row", {{0, 1, 0, 0xB, 0x02}, {0, 1, 3, 0xD, 0x03}}, {{0, 0}, {0, 1}, {2, 3}}},
        // The jump sets the row to 0 after the break has set it, as ProTracker's jump does.
        {"D03 then B02 on one row", {{0, 1, 0, 0xD, 0x03}, {0, 1, 3, 0xB, 0x02}}, {{0, 0}, {0, 1}, {2, 0}}},
        {"E60 and E62", {{0, 1, 2, 0xE, 0x60}, {0, 2, 2, 0xE, 0x62}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"D64 is past the pattern: row 0", {{0, 0, 0, 0xD, 0x64}}, {{0, 0}, {1, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = OneSampleModule();
        m.songLength = 3;
        m.orderTable[1] = 1;
        m.orderTable[2] = 2;
        m.patterns.resize(3);
        for (const Cell& cell : c.cells) ModCellAt(m, cell.order, cell.row, cell.channel) = {0, 0, cell.effect, cell.parameter};
        ASSERT_NE(Load(BuildMod(m)), nullptr) << LastLoadError(player);   // with the loader's own switches
        Begin();
        std::vector<std::pair<int, int>> played;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            PlayRow();
            played.emplace_back(player->sequencer.playedOrder, player->sequencer.playedRow);
        }
        EXPECT_EQ(played, c.rows);
    }
}

// A pass ends where a row comes again, except where a pattern loop brings it back: a loop that
// repeats inside another one (channel 1's E61 inside channel 0's) keeps the rows up to the outer
// loop's end in the pass, as both passes of the outer loop play them. Two loop ends that share
// a channel's count play for ever (each starts the other's count again); the pass ends where a
// jump back comes from the same position with the same loop starts and counts, at the rows it
// brings back.
TEST_F(ModPlayTest, LoopsInsideLoopsStayInOnePass) {
    struct Cell {
        int row;
        int channel;
        uint8_t parameter;   // of E6x
    };
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int rows;   // of one pass
    };
    const Case cases[] = {
        {"E60 E62: rows 2..4 three times", {{2, 0, 0x60}, {4, 0, 0x62}}, 64 + 2 * 3},
        {"rows 2..4 twice inside rows 0..6 twice",
         {{0, 0, 0x60}, {2, 1, 0x60}, {4, 1, 0x61}, {6, 0, 0x61}},
         5 + 3 + 2 + 5 + 3 + 2 + 57},
        {"E60, E61 and E61 for ever: rows 0..4, 2..4, 5..8, 2..4, 5..8", {{2, 0, 0x60}, {4, 0, 0x61}, {8, 0, 0x61}},
         5 + 3 + 4 + 3 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = OneSampleModule();
        for (const Cell& cell : c.cells) ModCellAt(m, 0, cell.row, cell.channel) = {0, 0, 0xE, cell.parameter};
        const std::vector<uint8_t> bytes = BuildMod(m);
        ASSERT_TRUE(PlayerLoadMemory(player, bytes.data(), static_cast<int64_t>(bytes.size())));
        EXPECT_NEAR(PlayerPassSeconds(player), c.rows * 0.12, 0.01);
    }
}

// EEx repeats its row at the speed that the whole row sets (F03 in a later channel too), and of
// two on one row the last counts, as ProTracker plays them.
TEST_F(ModPlayTest, PatternDelayAtTheRowsSpeed) {
    struct Cell {
        int channel;
        uint8_t effect;
        uint8_t parameter;
    };
    struct Case {
        const char* what;
        std::vector<Cell> cells;   // on row 2
        double seconds;            // of one pass
    };
    const Case cases[] = {
        {"EE2 then F03: 12 ticks, 3 x 3, then 61 rows of 3", {{0, 0xE, 0xE2}, {1, 0xF, 0x03}}, 204 * 0.02},
        {"EEE then EE4: the last counts", {{0, 0xE, 0xEE}, {1, 0xE, 0xE4}}, (64 + 4) * 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModModule m = OneSampleModule();
        for (const Cell& cell : c.cells) ModCellAt(m, 0, 2, cell.channel) = {0, 0, cell.effect, cell.parameter};
        const std::vector<uint8_t> bytes = BuildMod(m);
        ASSERT_TRUE(PlayerLoadMemory(player, bytes.data(), static_cast<int64_t>(bytes.size())));
        EXPECT_NEAR(PlayerPassSeconds(player), c.seconds, 0.01);
    }
}

}  // namespace
