// The S3M loader and what S3M songs play differently: modules built in code (tests/s3m_builder.h)
// for the header, channels, orders, cells, samples and damaged files; then tick by tick the
// effects whose S3M meaning the behaviour switches select; and one real file from the corpus.
#include <gtest/gtest.h>

#include <cmath>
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
#include "tests/pass_rows.h"
#include "tests/s3m_builder.h"
#include "tests/song_checks.h"

namespace {

constexpr uint8_t C4 = 0x40;   // octave 4, semitone 0 as the file writes it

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
    const uint8_t* Cell(int pattern, int row, int channel) const {
        return song->patterns[pattern].cells + (static_cast<size_t>(row) * song->channelCount + channel) * CELL_BYTES;
    }
    void Tick() { SongTick(player, song); }
};

S3mModule WithCells(std::vector<S3mCell> cells) {
    S3mModule m;
    m.patterns[0] = std::move(cells);
    m.samples.push_back(S3mLoopedSample(2000));
    m.samples[0].volume = 32;
    return m;
}

// --- Loader ---

TEST(S3mLoader, HeaderNamesChannelsAndOrders) {
    S3mModule m;
    m.name = "a name of twenty-eight chars";
    m.channels[1] = 8 | 0x80;            // disabled: its cells go
    m.channels[4] = 20;                  // an AdLib channel: not played
    m.channels[5] = 12;                  // right
    m.orders = {0, 254, 1, 254, 255, 0};
    m.patterns.resize(2);
    m.patterns[0] = {{0, 2, C4, 0, -1, 2, 3}, {1, 1, C4, 0, -1, 0, 0}, {2, 5, 0x51, 0, 70, 0, 0}};
    Loaded l(BuildS3m(m));
    ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
    EXPECT_EQ(SongProblem(l.song), nullptr);
    EXPECT_EQ(l.song->format, SongFormat::S3M);
    EXPECT_STREQ(l.song->name, "a name of twenty-eight chars");
    EXPECT_STREQ(l.song->trackerName, "Scream Tracker 3.20");
    ASSERT_EQ(l.song->channelCount, 4);   // file channels 0, 2, 3, 5
    EXPECT_EQ(l.song->channelPanning[0], 51);
    EXPECT_EQ(l.song->channelPanning[2], 204);
    EXPECT_EQ(l.song->channelPanning[3], 204);
    // The order list as the file has it, markers too: they are played as markers.
    ASSERT_EQ(l.song->songLength, 6);
    EXPECT_EQ(l.song->orderTable[1], 254);
    EXPECT_EQ(l.song->orderTable[2], 1);
    EXPECT_EQ(l.song->orderTable[4], 255);
    EXPECT_TRUE(SongPlays(l.song, PLAY_ORDER_MARKERS));
    // B3 names the file's entry 3.
    EXPECT_EQ(l.Cell(0, 0, 1)[3], EFFECT_POSITION_JUMP);
    EXPECT_EQ(l.Cell(0, 0, 1)[4], 3);
    EXPECT_EQ(l.Cell(0, 1, 0)[0], 0);     // the disabled channel's note went nowhere
    EXPECT_EQ(l.Cell(0, 2, 3)[0], 5 * 12 + 1 + 1);   // C#5
    EXPECT_EQ(l.Cell(0, 2, 3)[2], 0x10 + 64);        // volume above 64 is 64
    EXPECT_TRUE(SongPlays(l.song, PLAY_SHARED_EFFECT_MEMORY));
    EXPECT_TRUE(SongPlays(l.song, PLAY_SAMPLE_PANNING_FIXED));
}

// Skip and end marks in the order list as the song plays them, and the subsongs past an end
// mark: each pattern lasts one row (a break or a jump on its row 0), so the order entries
// played show in the passes' lengths and where each order starts.
TEST(S3mPlay, OrderMarkersAndSubsongs) {
    S3mModule m;
    m.orders = {0, 254, 1, 255, 2, 254, 3, 255};
    m.patterns.resize(4);
    m.patterns[0] = {{0, 0, 255, 0, -1, 'B' - 64, 1}};   // to entry 1, a skip mark: entry 2 plays
    m.patterns[1] = {{0, 0, 255, 0, -1, 'C' - 64, 0}};   // on to entry 3, an end mark: round to 0
    m.patterns[2] = {{0, 0, 255, 0, -1, 'C' - 64, 0}};   // on past the skip mark at 5 to entry 6
    m.patterns[3] = {{0, 0, 255, 0, -1, 'B' - 64, 0}};   // to entry 0, which the first subsong plays
    const std::vector<uint8_t> bytes = BuildS3m(m);
    Player* player = CreatePlayer(nullptr);
    ASSERT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size()))) << PlayerLoadError(player);
    constexpr uint32_t RATE = 44100;
    const uint64_t row = RATE * 6 * 5 / 250;   // 6 ticks of 2.5 / 125 s
    uint64_t starts[PLAYER_MAX_ORDERS];
    EXPECT_EQ(PlayerMeasurePasses(player, RATE, 1, 100 * row, starts), 2 * row);
    const uint64_t expected[8] = {0, PLAYER_NO_FRAME, row, PLAYER_NO_FRAME, PLAYER_NO_FRAME, PLAYER_NO_FRAME,
                                  PLAYER_NO_FRAME, PLAYER_NO_FRAME};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(starts[k], expected[k]) << "order " << k;

    int32_t firsts[4] = {};
    ASSERT_EQ(PlayerSubsongs(player, firsts, 4), 2);
    EXPECT_EQ(firsts[1], 4);
    // The second subsong comes round to its own start where it would go on into the first's.
    ASSERT_EQ(PlayerChooseSubsong(player, 2), 4);
    EXPECT_EQ(PlayerMeasurePassesFrom(player, RATE, 4, 1, 100 * row, starts), 2 * row);
    EXPECT_EQ(starts[6], row);
    EXPECT_EQ(starts[0], PLAYER_NO_FRAME);
    EXPECT_EQ(PlayerMeasurePassesFrom(player, RATE, 4, 3, 100 * row, nullptr), 6 * row);
    // Chosen back, the whole song plays from its start again; a third subsong there is not.
    EXPECT_EQ(PlayerChooseSubsong(player, 0), 0);
    EXPECT_EQ(PlayerMeasurePasses(player, RATE, 1, 100 * row, nullptr), 2 * row);
    EXPECT_EQ(PlayerChooseSubsong(player, 3), -1);
    DestroyPlayer(player);
}

// A channel has no instrument until a cell names one: a note before that plays nothing, an
// instrument number alone does not make it heard, and the next note alone plays that instrument.
TEST(S3mPlay, NoteBeforeAnyInstrumentStaysSilent) {
    Loaded l(BuildS3m(WithCells({{0, 0, 0x40, 0, -1, 0, 0}, {1, 0, 255, 1, -1, 0, 0}, {2, 0, 0x40, 0, -1, 0, 0}})));
    ASSERT_NE(l.song, nullptr);
    const bool heard[3] = {false, false, true};
    for (int row = 0; row < 3; ++row) {
        for (int tick = 0; tick < 6; ++tick) l.Tick();
        const MixVoice* v = l.player->channels[0].voice;
        EXPECT_EQ(v->sample != nullptr && v->sample->length > 0 && v->volume > 0, heard[row]) << "row " << row;
    }
}

// A global volume is heard on the tick that sets it, in the channels before the one that sets it
// too: channel 0 plays a note on row 0, channel 1 sets V10 (a quarter) on row 1. Without the
// switch channel 0 takes it at its next volume change.
TEST(S3mPlay, GlobalVolumeIsHeardAtOnce) {
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce);
        Loaded l(BuildS3m(WithCells({{0, 0, C4, 1, -1, 0, 0}, {1, 1, 255, 0, -1, 'V' - 64, 0x10}})));
        ASSERT_NE(l.song, nullptr);
        if (!atOnce) l.song->behaviour &= ~PLAY_GLOBAL_VOLUME_AT_ONCE;
        for (int tick = 0; tick < 6; ++tick) l.Tick();
        const uint8_t full = l.player->channels[0].voice->volume;
        l.Tick();   // row 1's row tick
        const uint8_t now = l.player->channels[0].voice->volume;
        if (atOnce) EXPECT_EQ(now, full / 4);
        else EXPECT_EQ(now, full);
    }
}

// Where Scream Tracker's songs go and how long one pass lasts, in rows of 6 ticks at 125 BPM:
// an order entry naming a pattern that the file does not hold is passed over, a break that
// takes the song round past its end mark still goes to its row, and a loop that has come round
// for the last time moves the channel's loop start to the row after it; a pattern delay repeats
// its row at the speed the whole row sets, and of two on one row the first counts.
TEST(S3mPlay, FlowThroughOrdersBreaksAndLoops) {
    struct Case {
        const char* what;
        std::vector<uint8_t> orders;
        std::vector<std::vector<S3mCell>> patterns;
        double rows;   // of one pass
    };
    const S3mCell none{};
    auto at = [](uint8_t row, uint8_t channel, char letter, uint8_t parameter) {
        return S3mCell{row, channel, 255, 0, -1, static_cast<uint8_t>(letter - 64), parameter};
    };
    const Case cases[] = {
        {"order of pattern 3 of two: passed over", {0, 3, 1, 255}, {{none}, {none}}, 128},
        // Nothing but marks (an entry of a pattern the file lacks is one): no row plays at all.
        {"skip and end marks alone: an empty pass", {254, 255, 254}, {{none}}, 0},
        {"only a pattern the file lacks: an empty pass", {3, 255}, {{none}}, 0},
        {"C30 past the end mark: row 30 of order 0", {0, 1, 255, 0}, {{at(5, 0, 'C', 0x00)}, {at(3, 0, 'C', 0x30)}}, 6 + 4 + 34},
        {"SB0 SB1 then SB1: the second loop repeats from row 5",
         {0, 255},
         {{at(2, 0, 'S', 0xB0), at(4, 0, 'S', 0xB1), at(8, 0, 'S', 0xB1)}},
         5 + 3 + 4 + 4 + 55},
        // The loop brings rows 0..4 back; row 63, which the break reaches again, is no row the
        // loop brings back: the next pass begins there.
        {"C63 on row 4 and SB1 on row 63: rows 0..4, 63, 0..4",
         {254, 0, 255},
         {{at(4, 0, 'C', 0x63), at(63, 1, 'S', 0xB1)}},
         5 + 1 + 5},
        // 12 ticks, then the delayed row's 3 x 3 and 61 rows of 3: 204 ticks.
        {"SE2 then A03 on row 2: the delay at speed 3", {0, 255}, {{at(2, 0, 'S', 0xE2), at(2, 1, 'A', 3)}}, 34},
        {"SEE then SE4 on one row: the first counts", {0, 255}, {{at(2, 0, 'S', 0xEE), at(2, 1, 'S', 0xE4)}}, 64 + 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3mModule m;
        m.orders = c.orders;
        m.patterns = c.patterns;
        EXPECT_EQ(PassRowsAtDefaultSpeed(BuildS3m(m)), c.rows);
    }
}

TEST(S3mLoader, TrackersPanningAndSlideSwitches) {
    struct Case {
        uint16_t version;
        uint8_t ultraClick;
        bool internalFields;
        uint16_t flags;
        const char* tracker;
        bool sharedMemory;
        bool fastSlides;
    };
    const Case cases[] = {
        {0x1320, 16, true, 0, "Scream Tracker 3.20", true, false},
        {0x1300, 16, true, 0, "Scream Tracker 3.00", true, true},
        {0x1320, 16, true, 64, "Scream Tracker 3.20", true, true},
        {0x1320, 0, false, 0, "ModPlug Tracker", false, false},
        {0x3214, 0, false, 0, "Impulse Tracker 2.14", false, false},
        {0x5117, 0, false, 0, "OpenMPT 1.17", false, false},
    };
    for (const Case& c : cases) {
        S3mModule m = WithCells({});
        m.version = c.version;
        m.ultraClick = c.ultraClick;
        m.samples[0].internalFields = c.internalFields;
        m.flags = c.flags;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr);
        EXPECT_STREQ(l.song->trackerName, c.tracker);
        EXPECT_EQ(SongPlays(l.song, PLAY_SHARED_EFFECT_MEMORY), c.sharedMemory) << c.tracker;
        EXPECT_EQ(SongPlays(l.song, PLAY_VOLUME_SLIDES_ON_ROW_TICK), c.fastSlides) << c.tracker;
    }
    // The pan table sets the entries marked as set; a mono song keeps every channel centred.
    S3mModule m;
    m.defaultPanning = 0xFC;
    m.panTable[0] = 0x20 | 7;
    m.panTable[1] = 5;   // not marked: stays right
    Loaded stereo(BuildS3m(m));
    EXPECT_EQ(stereo.song->channelPanning[0], 7 * 17);
    EXPECT_EQ(stereo.song->channelPanning[1], 204);
    m.masterVolume = 0x30;
    Loaded mono(BuildS3m(m));
    EXPECT_EQ(mono.song->channelPanning[0], 128);
    EXPECT_EQ(mono.song->channelPanning[1], 128);
}

TEST(S3mLoader, EffectsTranslate) {
    struct Case {
        char letter;
        uint8_t parameter;
        uint8_t effect;
        uint8_t translated;
    };
    const Case cases[] = {
        {'A', 0x20, EFFECT_SET_SPEED, 0x20},          {'C', 0x12, EFFECT_PATTERN_BREAK, 0x12},
        {'D', 0xF3, EFFECT_VOLUME_SLIDE, 0xF3},       {'E', 0xE2, EFFECT_PORTAMENTO_DOWN, 0xE2},
        {'F', 0x10, EFFECT_PORTAMENTO_UP, 0x10},      {'G', 0x08, EFFECT_TONE_PORTAMENTO, 0x08},
        {'H', 0x48, EFFECT_VIBRATO, 0x48},            {'I', 0x21, EFFECT_TREMOR, 0x21},
        {'J', 0x37, EFFECT_ARPEGGIO_REMEMBERED, 0x37},           {'K', 0x02, EFFECT_VIBRATO_VOLUME_SLIDE, 0x02},
        {'L', 0x20, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, 0x20},
        {'O', 0x10, EFFECT_SAMPLE_OFFSET, 0x10},      {'Q', 0x83, EFFECT_MULTI_RETRIGGER, 0x83},
        {'R', 0x44, EFFECT_TREMOLO, 0x44},            {'S', 0x8C, EFFECT_EXTENDED, 0x8C},
        {'S', 0xB2, EFFECT_EXTENDED, 0x62},           {'S', 0xC3, EFFECT_EXTENDED, 0xC3},
        {'S', 0xE2, EFFECT_EXTENDED, 0xE2},           {'S', 0x31, EFFECT_EXTENDED, 0x41},
        {'S', 0x12, 0, 0},                            {'T', 0x80, EFFECT_SET_SPEED_OR_TEMPO, 0x80},
        {'T', 0x10, 0, 0},                            {'U', 0x44, EFFECT_FINE_VIBRATO, 0x44},
        {'V', 0x30, EFFECT_SET_GLOBAL_VOLUME, 0x30},  {'X', 0x40, EFFECT_SET_PANNING, 0x80},
        {'X', 0x80, EFFECT_SET_PANNING, 0xFF},        {'X', 0xA4, EFFECT_SET_PANNING, 0x80},
        {'X', 0xA5, 0, 0},
        {'Z', 0x10, 0, 0},
    };
    for (const Case& c : cases) {
        Loaded l(BuildS3m(WithCells({{0, 0, 255, 0, -1, static_cast<uint8_t>(c.letter - 64), c.parameter}})));
        ASSERT_NE(l.song, nullptr);
        EXPECT_EQ(l.Cell(0, 0, 0)[3], c.effect) << c.letter << std::hex << int(c.parameter);
        EXPECT_EQ(l.Cell(0, 0, 0)[4], c.translated) << c.letter << std::hex << int(c.parameter);
    }
}

// Impulse Tracker's files keep its panning column in the volume column (128..192 for 0..64) and
// name an empty instrument with a number beyond 99; Scream Tracker's clamp the volume and drop
// the number.
TEST(S3mLoader, ImpulseTrackerVolumeColumnAndInstruments) {
    struct Case {
        uint16_t version;
        uint8_t instrument;
        int16_t volume;
        uint8_t letter;
        uint8_t cellInstrument, volumeColumn, effect, parameter;
    };
    const uint8_t D = 'D' - 64;
    const Case cases[] = {
        {0x3214, 1, 139, 0, 1, 0, EFFECT_SET_PANNING, 44},           // exact, as an effect
        {0x3214, 1, 192, 0, 1, 0, EFFECT_SET_PANNING, 255},          // the far right
        {0x3214, 1, 128, 0, 1, 0, EFFECT_SET_PANNING, 0},
        {0x3214, 1, 139, D, 1, 0xC3, EFFECT_VOLUME_SLIDE, 0x01},     // the cell's effect stays
        {0x3214, 1, 40, 0, 1, 0x38, 0, 0},
        {0x3214, 1, 193, 0, 1, 0x50, 0, 0},                          // past the column: loudest
        {0x1320, 1, 139, 0, 1, 0x50, 0, 0},
        {0x3214, 133, -1, 0, 100, 0, 0, 0},                         // an empty instrument: silent
        {0x1320, 133, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        S3mModule m = WithCells({{0, 0, C4, c.instrument, c.volume, c.letter, static_cast<uint8_t>(c.letter ? 1 : 0)}});
        m.version = c.version;
        if (c.version != 0x1320) m.samples[0].internalFields = false;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr);
        const uint8_t* cell = l.Cell(0, 0, 0);
        const std::string what = std::to_string(c.version) + " volume " + std::to_string(c.volume) + " instrument " +
                                 std::to_string(c.instrument);
        EXPECT_EQ(SongProblem(l.song), nullptr) << what;
        EXPECT_EQ(cell[1], c.cellInstrument) << what;
        EXPECT_EQ(cell[2], c.volumeColumn) << what;
        EXPECT_EQ(cell[3], c.effect) << what;
        EXPECT_EQ(cell[4], c.parameter) << what;
    }
}

TEST(S3mLoader, SampleFormsAndPitch) {
    struct Case {
        const char* what;
        uint16_t format;
        uint8_t flags;
        std::vector<uint8_t> data;
        std::vector<int16_t> frames;
    };
    const Case cases[] = {
        {"unsigned 8-bit", 2, 0, {0x80, 0xFF, 0x00}, {0, 0x7F00, -0x8000}},
        {"signed 8-bit", 1, 0, {0x00, 0x7F, 0x80}, {0, 0x7F00, -0x8000}},
        {"unsigned 16-bit", 2, 4, {0x00, 0x80, 0x34, 0x92}, {0, 0x1234}},
        {"signed 16-bit", 1, 4, {0x34, 0x12, 0x00, 0x80}, {0x1234, -0x8000}},
        {"stereo mixed down", 1, 2, {0x10, 0x20, 0x30, 0x40}, {0x2000, 0x3000}},
    };
    for (const Case& c : cases) {
        S3mModule m;
        m.sampleFormat = c.format;
        S3mSample s;
        s.data = c.data;
        s.flags = c.flags;
        s.c2spd = 16726;
        m.samples.push_back(s);
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr) << c.what;
        EXPECT_EQ(SongProblem(l.song), nullptr) << c.what;
        const Sample* got = l.song->instruments[0].samples[0];
        ASSERT_EQ(got->length, c.frames.size()) << c.what;
        for (size_t k = 0; k < c.frames.size(); ++k) EXPECT_EQ(got->data[k], c.frames[k]) << c.what << " frame " << k;
        EXPECT_EQ(got->middleCRate, 16726u);
        EXPECT_EQ(got->relativeNote, 12);
        EXPECT_EQ(got->finetune, 0);
    }
    // An AdLib instrument is listed, silent; a loop past the end stops at it.
    S3mModule m;
    S3mSample adlib;
    adlib.type = 2;
    adlib.name = "organ";
    m.samples.push_back(adlib);
    S3mSample looped = S3mLoopedSample(100);
    looped.loopStart = 40;
    looped.loopEnd = 500;
    m.samples.push_back(looped);
    Loaded l(BuildS3m(m));
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(SongProblem(l.song), nullptr);
    EXPECT_EQ(l.song->instruments[0].samples[0]->kind, SAMPLE_ADLIB);
    EXPECT_EQ(l.song->instruments[0].samples[0]->length, 0u);
    EXPECT_STREQ(l.song->instruments[0].name, "organ");
    EXPECT_EQ(l.song->instruments[1].samples[0]->loopType, LOOP_FORWARD);
    EXPECT_EQ(l.song->instruments[1].samples[0]->loopLength, 60u);
}

TEST(S3mLoader, DamagedFilesLoadWhatTheyHold) {
    S3mModule m = WithCells({{0, 0, C4, 1, -1, 4, 0x0F}, {63, 3, C4, 1, 10, 0, 0}});
    m.samples.push_back(S3mLoopedSample(300));
    m.samples[1].flags = 2 | 4;   // 16-bit stereo
    const std::vector<uint8_t> whole = BuildS3m(m);
    {
        Loaded l(whole);
        ASSERT_NE(l.song, nullptr);
        EXPECT_EQ(l.song->missingBytes, 0);
    }
    // Every cut from just past the header on loads, keeps the song's promises and says how much
    // is missing.
    for (size_t size = 96; size < whole.size(); size += 7) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        Loaded l(cut);
        ASSERT_NE(l.song, nullptr) << size << ": " << LastLoadError(l.player);
        EXPECT_EQ(SongProblem(l.song), nullptr) << size;
        EXPECT_GT(l.song->missingBytes, 0) << size;
    }
    // Pointers beyond the file: the pattern stays empty, the sample silent.
    S3mModule far = m;
    far.patternPointerFields = {uint16_t{0xFFFF}};
    far.instrumentPointerFields = {uint16_t{0xFFF0}};
    Loaded l(BuildS3m(far));
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(SongProblem(l.song), nullptr);
    EXPECT_EQ(l.Cell(0, 0, 0)[0], 0);
    EXPECT_EQ(l.song->instruments[0].samples[0]->length, 0u);
    EXPECT_GT(l.song->missingBytes, 0);
    // Refusals: no channel, or counts no S3M holds.
    S3mModule silent;
    for (uint8_t& c : silent.channels) c = 255;
    Loaded none(BuildS3m(silent));
    EXPECT_EQ(none.song, nullptr);
    std::vector<uint8_t> many = whole;
    many[34] = 200;   // instruments
    Loaded refused(many);
    EXPECT_EQ(refused.song, nullptr);
    std::vector<uint8_t> head(whole.begin(), whole.begin() + 60);
    Loaded short_(head);
    EXPECT_EQ(short_.song, nullptr);
}

// --- Playback ---

// A row's effect on channel 0 after a C-4 of the sample at volume 32 and period 1712 on row 0.
struct PlayCase {
    const char* what;
    std::vector<S3mCell> cells;
    uint16_t version;
    uint16_t flags;
    int ticks;                        // ticks played from the song's start
    int32_t (*field)(const ChannelState&);
    std::vector<int32_t> expected;    // the field after each tick from tick `from` on
    int from;
};

int32_t Volume(const ChannelState& c) { return c.volume + c.volumeDelta; }
int32_t Period(const ChannelState& c) { return c.period + c.periodDelta; }
int32_t Heard(const ChannelState& c) { return c.voice->sample ? c.volume + c.volumeDelta : 0; }
int32_t Panning(const ChannelState& c) { return c.panning; }
int32_t VoiceHzTens(const ChannelState& c) {
    return static_cast<int32_t>(std::lround((c.voice->stepInt + std::ldexp(c.voice->stepFrac, -32)) * 44100.0 / 10.0));
}

TEST(S3mPlay, EffectsTickByTick) {
    const uint8_t D = 'D' - 64, E = 'E' - 64, F = 'F' - 64, A = 'A' - 64, H = 'H' - 64, U = 'U' - 64, J = 'J' - 64,
                  G = 'G' - 64;
    const PlayCase cases[] = {
        {"fine volume slide down once", {{0, 0, C4, 1, -1, D, 0xF2}}, 0x1320, 0, 6, Volume, {30, 30, 30, 30, 30, 30}, 0},
        {"fine volume slide up once", {{0, 0, C4, 1, -1, D, 0x2F}}, 0x1320, 0, 6, Volume, {34, 34, 34, 34, 34, 34}, 0},
        {"volume slide on later ticks", {{0, 0, C4, 1, -1, D, 0x02}}, 0x1320, 0, 3, Volume, {32, 30, 28}, 0},
        {"fast slides step on the row tick", {{0, 0, C4, 1, -1, D, 0x02}}, 0x1320, 64, 3, Volume, {30, 28, 26}, 0},
        {"ST3.00 slides fast", {{0, 0, C4, 1, -1, D, 0x02}}, 0x1300, 0, 2, Volume, {30, 28}, 0},
        {"fine portamento down", {{0, 0, C4, 1, -1, E, 0xF3}}, 0x1320, 0, 3, Period, {1724, 1724, 1724}, 0},
        {"extra fine portamento up", {{0, 0, C4, 1, -1, F, 0xE3}}, 0x1320, 0, 3, Period, {1709, 1709, 1709}, 0},
        {"portamento down", {{0, 0, C4, 1, -1, E, 0x02}}, 0x1320, 0, 3, Period, {1712, 1720, 1728}, 0},
        // One memory: E00 on row 1 slides by the D05 of row 0.
        {"shared memory", {{0, 0, C4, 1, -1, D, 0x05}, {1, 0, 255, 0, -1, E, 0x00}}, 0x1320, 0, 9, Period,
         {1712, 1732, 1752}, 6},
        {"separate memories", {{0, 0, C4, 1, -1, D, 0x05}, {1, 0, 255, 0, -1, E, 0x00}}, 0x3214, 0, 9, Period,
         {1712, 1712, 1712}, 6},
        {"note cut", {{0, 0, C4, 1, -1, 0, 0}, {1, 0, 254, 0, -1, 0, 0}}, 0x1320, 0, 7, Volume, {0}, 6},
        // Both nibbles set, neither F: the down nibble wins.
        {"D42 slides down", {{0, 0, C4, 1, -1, D, 0x42}}, 0x1320, 0, 3, Volume, {32, 30, 28}, 0},
        {"D24 slides down", {{0, 0, C4, 1, -1, D, 0x24}}, 0x3214, 0, 3, Volume, {32, 28, 24}, 0},
        // 0F and F0 are no fine slides (a nibble is 0) but slide on the row tick too.
        {"D0F slides from the row tick", {{0, 0, C4, 1, -1, D, 0x0F}}, 0x1320, 0, 3, Volume, {17, 2, 0}, 0},
        {"DF0 slides from the row tick", {{0, 0, C4, 1, -1, D, 0xF0}}, 0x3214, 0, 3, Volume, {47, 62, 64}, 0},
        // Amiga limits (header flag 16): notes and portamentos stay within 4 x 856 and 4 x 113.
        {"limits hold a low note", {{0, 0, 0x20, 1, -1, 0, 0}}, 0x1320, 16, 1, Period, {3424}, 0},
        {"no limits", {{0, 0, 0x20, 1, -1, 0, 0}}, 0x1320, 0, 1, Period, {6848}, 0},
        {"limits stop a portamento up", {{0, 0, 0x50, 1, -1, F, 0x40}}, 0x1320, 16, 3, Period, {856, 600, 452}, 0},
        {"limits stop a fine portamento down", {{0, 0, 0x30, 1, -1, E, 0xFF}}, 0x1320, 16, 1, Period, {3424}, 0},
        // The vibrato adds its wave to the period: the pitch goes down first.
        {"vibrato lowers first", {{0, 0, C4, 1, -1, H, 0x48}}, 0x1320, 0, 4, Period, {1712, 1712, 1736, 1756}, 0},
        {"fine vibrato lowers first", {{0, 0, C4, 1, -1, U, 0x48}}, 0x3214, 0, 3, Period, {1712, 1712, 1718}, 0},
        // J00 repeats: Scream Tracker's from the one shared memory (here D01's), the later
        // trackers' from the arpeggio's own.
        {"J00 takes the shared memory",
         {{0, 0, C4, 1, -1, J, 0x47}, {1, 0, 255, 0, -1, D, 0x01}, {2, 0, 255, 0, -1, J, 0x00}}, 0x1320, 0, 15, Period,
         {1712, 1712, 1616}, 12},
        {"J00 takes the arpeggio's memory",
         {{0, 0, C4, 1, -1, J, 0x47}, {1, 0, 255, 0, -1, D, 0x01}, {2, 0, 255, 0, -1, J, 0x00}}, 0x3214, 0, 15, Period,
         {1712, 1359, 1143}, 12},
        // Impulse Tracker's files: an instrument beyond 99 is an empty one and silences the
        // note; Scream Tracker's ignore the number and the note plays at the channel's volume.
        {"instrument 133 silences", {{0, 0, C4, 1, -1, 0, 0}, {1, 0, C4, 133, -1, 0, 0}}, 0x3214, 0, 7, Volume, {0}, 6},
        {"instrument 133 ignored", {{0, 0, C4, 1, -1, 0, 0}, {1, 0, C4, 133, -1, 0, 0}}, 0x1320, 0, 7, Volume, {32}, 6},
        {"volume column pans", {{0, 0, C4, 1, 139, 0, 0}}, 0x3214, 0, 1, Panning, {44}, 0},
        // Tremor with nothing remembered: I00 is one tick on, one off (I21: three on, two off).
        {"I00 first is one on, one off", {{0, 0, C4, 1, -1, 'I' - 64, 0x00}}, 0x1320, 0, 6, Volume, {32, 0, 32, 0, 32, 0}, 0},
        {"I00 first, later trackers", {{0, 0, C4, 1, -1, 'I' - 64, 0x00}}, 0x3214, 0, 4, Volume, {32, 0, 32, 0}, 0},
        {"I21", {{0, 0, C4, 1, -1, 'I' - 64, 0x21}}, 0x1320, 0, 6, Volume, {32, 32, 32, 0, 0, 32}, 0},
        // S2x: the row's note at the finetune's rate (S20 7895 Hz, S2F 8757 Hz, S28 the
        // sample's 8363); the next note plays at the sample's rate again.
        {"S20 tunes the row's note", {{0, 0, C4, 1, -1, 'S' - 64, 0x20}, {1, 0, C4, 1, -1, 0, 0}}, 0x1320, 0, 7, Period,
         {1813, 1712}, 5},
        {"S2F tunes the row's note", {{0, 0, C4, 1, -1, 'S' - 64, 0x2F}}, 0x1320, 0, 1, Period, {1634}, 0},
        {"S28 is the plain note", {{0, 0, C4, 1, -1, 'S' - 64, 0x28}}, 0x1320, 0, 1, Period, {1712}, 0},
        {"XA4, surround, plays in the centre", {{0, 0, C4, 1, -1, 'X' - 64, 0xA4}}, 0x1320, 0, 1, Panning, {128}, 0},
        // Past the top: a period of 0 or below cuts the note; Scream Tracker sounds no period
        // below 64 (C-7 is 214; F28 takes it to 54), the later trackers' files do.
        // With nothing sounding yet, a tone portamento's note plays at once.
        {"a tone portamento's note on a silent channel plays", {{0, 0, C4, 1, -1, G, 0x08}}, 0x1320, 0, 2, Heard, {32, 32}, 0},
        // A portamento up past the top stops the note; the channel keeps its volume for the next.
        {"portamento up past the top stops the note",
         {{0, 0, 0x70, 1, -1, F, 0x40}, {1, 0, C4, 0, -1, 0, 0}}, 0x1320, 0, 7, Heard, {32, 0, 0, 0, 0, 0, 32}, 0},
        {"the pitch tops at period 64", {{0, 0, 0x70, 1, -1, F, 0x28}}, 0x1320, 0, 2, VoiceHzTens, {6690, 22370}, 0},
        {"later trackers' files go past it", {{0, 0, 0x70, 1, -1, F, 0x28}}, 0x3214, 0, 2, VoiceHzTens, {26513}, 1},
    };
    for (const PlayCase& c : cases) {
        S3mModule m = WithCells(c.cells);
        m.version = c.version;
        m.flags = c.flags;
        if (c.version != 0x1320 && c.version != 0x1300) m.samples[0].internalFields = false;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr) << c.what;
        std::vector<int32_t> got;
        for (int t = 0; t < c.ticks; ++t) {
            l.Tick();
            if (t >= c.from) got.push_back(c.field(l.player->channels[0]));
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Speed: A00 keeps the speed, A20 sets 32 ticks per row.
    Loaded speed(BuildS3m(WithCells({{0, 0, 255, 0, -1, A, 0x00}, {1, 0, 255, 0, -1, A, 0x20}})));
    speed.Tick();
    EXPECT_EQ(speed.player->play.speed, 6);
    for (int t = 0; t < 6; ++t) speed.Tick();
    EXPECT_EQ(speed.player->play.speed, 32);
}

int32_t Triggered(const ChannelState& c) { return (c.updateFlags & UPDATE_TRIGGER) != 0; }

// Qxy counts the ticks the effect is on across rows (a row tick without a note counts too); a note
// starts the count again. The volume changes by x's code on each retrigger.
TEST(S3mPlay, RetriggerCountsAcrossRows) {
    const uint8_t Q = 'Q' - 64;
    const PlayCase cases[] = {
        {"the count goes on after a row without the effect",
         {{0, 0, C4, 1, -1, Q, 0x04}, {2, 0, 255, 0, -1, Q, 0x04}}, 0x1320, 0, 18, Triggered,
         {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0},
        {"Q00 goes on with the interval, the row tick included",
         {{0, 0, C4, 1, -1, Q, 0x04}, {1, 0, 255, 0, -1, Q, 0x00}, {2, 0, 255, 0, -1, Q, 0x00}}, 0x3214, 0, 18, Triggered,
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}, 0},
        {"a note starts the count again", {{0, 0, C4, 1, -1, Q, 0x04}, {1, 0, C4, 1, -1, Q, 0x03}}, 0x1320, 0, 12,
         Triggered, {1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}, 0},
        {"volume code A adds 2", {{0, 0, C4, 1, -1, Q, 0xA2}}, 0x1320, 0, 6, Volume, {32, 32, 34, 34, 36, 36}, 0},
        {"volume code 6 takes two thirds", {{0, 0, C4, 1, -1, Q, 0x61}}, 0x3214, 0, 3, Volume, {32, 21, 14}, 0},
    };
    for (const PlayCase& c : cases) {
        S3mModule m = WithCells(c.cells);
        m.version = c.version;
        if (c.version != 0x1320) m.samples[0].internalFields = false;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr) << c.what;
        std::vector<int32_t> got;
        for (int t = 0; t < c.ticks; ++t) {
            l.Tick();
            if (t >= c.from) got.push_back(c.field(l.player->channels[0]));
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Files saved by Scream Tracker (or naming its version) take its period table at the frequency
// the period gives; files of the later trackers sound equal tempered, in whole hertz, except
// Impulse Tracker's, whose notes sound at the exact equal-tempered rate until a slide moves them.
TEST(S3mPlay, PitchByTheTrackerThatSavedTheFile) {
    struct Case {
        uint16_t version;
        uint8_t note;
        uint8_t letter, parameter;   // the row's effect
        int32_t period;
        double hertz;
    };
    const uint8_t F = 'F' - 64, H = 'H' - 64;
    const Case cases[] = {
        {0x1320, 0x35, 0, 0, 2560, 14317056.0 / 2560},           // F-3 from the table (0.2 % sharp)
        {0x5117, 0x35, 0, 0, 2565, 5581.0},                      // F-3 equal tempered, whole hertz
        {0x3214, 0x35, 0, 0, 2565, 8363.0 * std::exp2(-7 / 12.0)},              // the exact rate
        {0x1320, 0x40, 0, 0, 1712, 14317056.0 / 1712},
        {0x5117, 0x4B, 0, 0, 907, 15785.0},                      // B-4: 1712 / 2^(11/12) = 906.9
        {0x3214, 0x4B, 0, 0, 907, 8363.0 * std::exp2(11 / 12.0)},
        {0x3214, 0x4B, H, 0x48, 907, 8363.0 * std::exp2(11 / 12.0)},   // the vibrato rests on the row tick
        {0x3214, 0x4B, F, 0xF1, 903, 15854.0},                   // moved by a slide: the period's whole hertz
    };
    for (const Case& c : cases) {
        S3mModule m = WithCells({{0, 0, c.note, 1, -1, c.letter, c.parameter}});
        m.version = c.version;
        if (c.version != 0x1320) m.samples[0].internalFields = false;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr);
        l.Tick();
        EXPECT_EQ(l.player->channels[0].period, c.period) << std::hex << c.version << " " << int(c.note);
        const MixVoice* v = l.player->channels[0].voice;
        const double step = v->stepInt + v->stepFrac / 4294967296.0;
        EXPECT_NEAR(step * 44100, c.hertz, 0.01) << std::hex << c.version << " " << int(c.note);
    }
}

// T0x and T1x slide the tempo on the later ticks in files of the trackers that have tempo
// slides; Scream Tracker's files ignore them.
TEST(S3mPlay, TempoSlides) {
    struct Case {
        uint16_t version;
        uint8_t parameter;
        int32_t bpm;   // after the row's six ticks
    };
    const Case cases[] = {
        {0x3214, 0x18, 165}, {0x3214, 0x05, 100}, {0x3214, 0x00, 125}, {0x1320, 0x18, 125}, {0x3214, 0x1F, 200},
    };
    for (const Case& c : cases) {
        S3mModule m = WithCells({{0, 0, 255, 0, -1, 'T' - 64, c.parameter}});
        m.version = c.version;
        if (c.version != 0x1320) m.samples[0].internalFields = false;
        Loaded l(BuildS3m(m));
        ASSERT_NE(l.song, nullptr);
        for (int t = 0; t < 6; ++t) l.Tick();
        EXPECT_EQ(l.player->play.bpm, c.bpm) << std::hex << c.version << " T" << int(c.parameter);
    }
}

// The quietest step of a fade still sounds on a channel panned to one side.
TEST(S3mPlay, VolumeOneStillSounds) {
    Loaded l(BuildS3m(WithCells({{0, 1, C4, 1, 1, 0, 0}})));
    ASSERT_NE(l.song, nullptr);
    l.Tick();
    EXPECT_GT(l.player->channels[1].voice->rightTarget, 0);
}

TEST(S3mPlay, PanningAndPitchComeFromTheChannelAndTheRate) {
    S3mModule m = WithCells({{0, 0, C4, 1, -1, 0, 0}, {0, 1, C4, 2, -1, 0, 0}});
    m.samples.push_back(S3mLoopedSample(100, 16726));
    m.samples[1].volume = 64;
    Loaded l(BuildS3m(m));
    ASSERT_NE(l.song, nullptr);
    l.Tick();
    // Channels keep the file's left and right positions whatever the sample says.
    EXPECT_EQ(l.player->channels[0].panning, 51);
    EXPECT_EQ(l.player->channels[1].panning, 204);
    EXPECT_EQ(l.player->channels[0].voice->panning, 51);
    // C-4 plays at the sample's middle-C rate: period 1712 at 8363 Hz, half that at twice the rate.
    EXPECT_EQ(l.player->channels[0].period, 1712);
    EXPECT_EQ(l.player->channels[1].period, 856);
    const MixVoice* v = l.player->channels[1].voice;
    const double step = v->stepInt + v->stepFrac / 4294967296.0;
    EXPECT_NEAR(step * 44100, 14317056.0 / 856, 1.0);
}

// --- A real file ---

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(S3mCorpus, ModPlugSavedFileLoads) {
    const auto path = std::filesystem::path(KVD_SOURCE_DIR) / "tests/data/monsterz-data--music.s3m";
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 236048u);
    Loaded l(bytes);
    ASSERT_NE(l.song, nullptr) << LastLoadError(l.player);
    EXPECT_EQ(SongProblem(l.song), nullptr);
    EXPECT_STREQ(l.song->trackerName, "ModPlug Tracker");
    EXPECT_EQ(l.song->channelCount, 10);
    EXPECT_EQ(l.song->instrumentCount, 31);
    EXPECT_EQ(l.song->storedPatternCount, 15);
    EXPECT_EQ(l.song->defaultBpm, 97);
    EXPECT_EQ(l.song->missingBytes, 0);
    EXPECT_EQ(l.song->instruments[0].samples[0]->middleCRate, 8241u);
}

}  // namespace
