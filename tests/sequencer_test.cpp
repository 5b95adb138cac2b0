// The sequencer and the effects on tiny songs built in memory: positions through the orders,
// envelopes, periods and frequencies, the partner-voice moves, and per effect family a table of
// what the voice receives tick by tick.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "player/driver.h"
#include "player/effects.h"
#include "player/kvdplayer.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"
#include "tests/xm_builder.h"

namespace {

constexpr int MAX_PATTERNS = 4;
constexpr int MAX_ROWS = 64;
constexpr int CHANNELS = 4;
constexpr uint32_t SAMPLE_FRAMES = 1000;

// One song of up to four patterns of 64 rows and four channels, two instruments of one looped
// sample each, a fresh player, and the play state that starting playback gives.
struct SongFixture {
    Player* player = CreatePlayer(nullptr);
    ChannelState* channels = player->channels;
    MixVoice* voices = player->voices;
    Song song{};
    Pattern patterns[MAX_PATTERNS]{};
    uint8_t cells[MAX_PATTERNS][MAX_ROWS * CHANNELS * 5]{};
    Instrument instruments[2]{};
    Sample samples[2]{};
    int16_t data[SAMPLE_FRAMES + SAMPLE_GUARD_FRAMES]{};

    explicit SongFixture(bool linear = true) {
        for (int p = 0; p < MAX_PATTERNS; p++) patterns[p] = {MAX_ROWS, cells[p]};
        song.patterns = patterns;
        song.patternCount = MAX_PATTERNS;
        song.usedPatternCount = 1;
        song.instruments = instruments;
        song.instrumentCount = 2;
        song.channelCount = CHANNELS;
        song.songLength = 1;
        song.flags = linear ? SONG_LINEAR_FREQUENCIES : 0;
        song.defaultSpeed = 6;
        song.defaultBpm = 125;
        song.initialGlobalVolume = 64;
        for (int i = 0; i < 2; i++) {
            Sample& s = samples[i];
            s.data = data;
            s.length = SAMPLE_FRAMES;
            s.loopStart = 0;
            s.loopLength = SAMPLE_FRAMES;
            s.volume = 48;
            s.panning = 128;
            s.bits = 16;
            s.loopType = LOOP_FORWARD;
            Instrument& in = instruments[i];
            in.sampleCount = 1;
            in.samples[0] = &samples[i];
            for (int k = 1; k < MAX_SAMPLES_PER_INSTRUMENT; k++) in.samples[k] = &SilentSample;
        }
        Start();
    }
    ~SongFixture() { DestroyPlayer(player); }
    SongFixture(const SongFixture&) = delete;
    SongFixture& operator=(const SongFixture&) = delete;

    // What opening the device at 44100 Hz and starting playback do to the song, the channels
    // and the voices.
    void Start() {
        SetOutputRate(player, 44100);
        ResetSongPlay(player, &song);
    }

    void Set(int pattern, int row, int channel, uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect,
             uint8_t parameter) {
        uint8_t* cell = &cells[pattern][(row * CHANNELS + channel) * 5];
        cell[0] = note;
        cell[1] = instrument;
        cell[2] = volume;
        cell[3] = effect;
        cell[4] = parameter;
    }

    // (pattern, row) that a row tick played, found from the cells the sequencer reads.
    std::pair<int, int> PlayedRow() const {
        const uint8_t* row = PlayedRowCells(player, &song);
        if (!row) return {-1, -1};
        for (int p = 0; p < MAX_PATTERNS; p++) {
            if (row >= cells[p] && row < cells[p] + sizeof cells[p])
                return {p, static_cast<int>((row - cells[p]) / (CHANNELS * 5))};
        }
        return {-2, -2};
    }

    // Plays ticks until count row ticks have run; returns the rows played.
    std::vector<std::pair<int, int>> PlayRows(int count) {
        std::vector<std::pair<int, int>> rows;
        for (int guard = 0; static_cast<int>(rows.size()) < count && guard < 10000; guard++) {
            bool rowTick = player->play.tick == 0;
            SongTick(player, &song);
            if (rowTick) rows.push_back(PlayedRow());
        }
        return rows;
    }
};

// What the voice of channel 0 holds after a tick, with the channel's period.
struct TickView {
    int32_t volume;    // channel volume + tremolo/tremor offset
    int32_t voiceVolume;
    int32_t panning;   // voice panning
    int32_t period;    // period + periodDelta
    bool operator==(const TickView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TickView& v) {
    return out << "{vol " << v.volume << ", voice " << v.voiceVolume << ", pan " << v.panning << ", period "
               << v.period << "}";
}

TickView View(const SongFixture& f, int channel = 0) {
    const ChannelState& c = f.channels[channel];
    return {c.volume + c.volumeDelta, c.voice->volume, c.voice->panning, c.period + c.periodDelta};
}

std::vector<int32_t> Collect(SongFixture& f, int ticks, int32_t (*field)(const ChannelState&), int channel = 0) {
    std::vector<int32_t> values;
    for (int t = 0; t < ticks; t++) {
        SongTick(f.player, &f.song);
        values.push_back(field(f.channels[channel]));
    }
    return values;
}

int32_t Volume(const ChannelState& c) { return c.volume + c.volumeDelta; }
int32_t Period(const ChannelState& c) { return c.period + c.periodDelta; }
int32_t EnvelopeValue(const ChannelState& c) { return c.volumeEnvValue; }
int32_t VoicePanning(const ChannelState& c) { return c.voice->panning; }

constexpr int32_t C4 = 49;          // file note of C-4
constexpr int32_t C4_PERIOD = 4608;  // linear

// --- Positions ---

TEST(SequencerPosition, RowsOrdersAndRestart) {
    SongFixture f;
    f.patterns[0].rows = 2;
    f.patterns[1].rows = 3;
    f.song.songLength = 3;
    f.song.orderTable[0] = 0;
    f.song.orderTable[1] = 1;
    f.song.orderTable[2] = 0;
    f.song.restartPosition = 1;
    // The first tick plays order 0 row 0; at speed 6 the seventh tick is the next row tick.
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.PlayedRow(), std::make_pair(0, 0));
    for (int t = 1; t < 6; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.player->play.tick, 0);
    std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1},
                                                 {1, 0}, {1, 1}, {1, 2}, {0, 0}};
    EXPECT_EQ(f.PlayRows(10), expected);

    // A restart position at or beyond the song length starts over at order 0.
    f.song.restartPosition = 3;
    f.Start();
    std::vector<std::pair<int, int>> wrapped = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 0}};
    EXPECT_EQ(f.PlayRows(8), wrapped);
}

TEST(SequencerPosition, EmptyAndMissingPatternsReadNothing) {
    // Song length 0: silence, and no pattern is looked at.
    SongFixture silent;
    silent.song.songLength = 0;
    silent.song.patterns = nullptr;
    silent.song.patternCount = 0;
    for (auto& row : silent.PlayRows(5)) EXPECT_EQ(row, std::make_pair(-1, -1));
    EXPECT_EQ(silent.player->play.currentOrder, 0);
    EXPECT_EQ(silent.channels[0].voice->sample, nullptr);
    EXPECT_EQ(silent.channels[0].voice->volume, 0);

    // A pattern of 0 rows plays one empty row; an order naming a pattern beyond patternCount too.
    SongFixture f;
    f.song.songLength = 3;
    f.song.orderTable[0] = 0;
    f.song.orderTable[1] = 9;
    f.song.orderTable[2] = 1;
    f.patterns[0].rows = 0;
    f.patterns[1].rows = 1;
    std::vector<std::pair<int, int>> expected = {{-1, -1}, {-1, -1}, {1, 0}, {-1, -1}};
    EXPECT_EQ(f.PlayRows(4), expected);
}

TEST(SequencerPosition, JumpsAndBreaks) {
    struct Case {
        const char* name;
        uint8_t effect0, parameter0, effect1, parameter1;
        std::pair<int, int> next;   // (pattern, row) after row 0 of order 0
    };
    // Orders 0..5 play patterns 0,1,2,3,0,3; pattern 3 has 16 rows.
    const Case cases[] = {
        {"B05 then D10: order 5 row 10", 11, 0x05, 13, 0x10, {3, 10}},
        {"D10 then B05: order 5 row 0", 13, 0x10, 11, 0x05, {3, 0}},
        {"D70: beyond 63, row 0 of the next order", 13, 0x70, 0, 0, {1, 0}},
        {"B09 beyond the song: order 0", 11, 0x09, 0, 0, {0, 0}},
        {"B03 D20: row 20 that pattern 3 lacks plays row 0", 11, 0x03, 13, 0x20, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.song.songLength = 6;
        const uint8_t orders[] = {0, 1, 2, 3, 0, 3};
        std::memcpy(f.song.orderTable, orders, sizeof orders);
        f.patterns[3].rows = 16;
        f.Set(0, 0, 0, 0, 0, 0, c.effect0, c.parameter0);
        f.Set(0, 0, 1, 0, 0, 0, c.effect1, c.parameter1);
        auto rows = f.PlayRows(2);
        EXPECT_EQ(rows[1], c.next);
    }

    // D00 at the last order entry goes to order 0, not to the restart position.
    SongFixture f;
    f.song.songLength = 2;
    f.song.orderTable[1] = 1;
    f.song.restartPosition = 1;
    f.Set(1, 0, 0, 0, 0, 0, 13, 0x00);
    f.Set(0, 0, 0, 0, 0, 0, 11, 0x01);
    auto rows = f.PlayRows(3);
    std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(rows, expected);
}

TEST(SequencerPosition, PatternLoopAndDelay) {
    // E60 on row 0 and E62 on row 3 play rows 0..3 three times, then row 4.
    SongFixture f;
    f.Set(0, 0, 0, 0, 0, 0, 14, 0x60);
    f.Set(0, 3, 0, 0, 0, 0, 14, 0x62);
    std::vector<std::pair<int, int>> expected;
    for (int pass = 0; pass < 3; pass++)
        for (int r = 0; r < 4; r++) expected.push_back({0, r});
    expected.push_back({0, 4});
    EXPECT_EQ(f.PlayRows(13), expected);

    // EE2 at speed 6: the row lasts 18 ticks and A01 on another channel slides on ticks 1..17.
    SongFixture d;
    d.Set(0, 0, 0, 0, 0, 0, 14, 0xE2);
    d.Set(0, 0, 1, C4, 1, 0x10, 10, 0x10);
    SongTick(d.player, &d.song);
    EXPECT_EQ(d.channels[1].volume, 0);
    int ticks = 1;
    while (d.player->play.tick != 0) {
        SongTick(d.player, &d.song);
        ticks++;
    }
    EXPECT_EQ(ticks, 18);
    EXPECT_EQ(d.channels[1].volume, 17);
    SongTick(d.player, &d.song);
    EXPECT_EQ(d.PlayedRow(), std::make_pair(0, 1));
}

TEST(SequencerPosition, SpeedAndTempo) {
    SongFixture f;
    // F00: every tick is a row tick.
    f.Set(0, 0, 0, 0, 0, 0, 15, 0x00);
    auto rows = f.PlayRows(3);
    EXPECT_EQ(f.player->play.speed, 0);
    EXPECT_EQ(rows[2], std::make_pair(0, 2));
    EXPECT_EQ(f.player->play.tick, 0);

    SongFixture g;
    g.Set(0, 0, 0, 0, 0, 0, 15, 0x1F);
    g.Set(0, 0, 1, 0, 0, 0, 15, 0x20);
    SongTick(g.player, &g.song);
    EXPECT_EQ(g.player->play.speed, 31);
    EXPECT_EQ(g.player->play.bpm, 32);
    EXPECT_EQ(FramesPerTick(g.player), 3445);
}

// --- Envelopes, key-off and fade-out ---

int32_t PanningEnvelopeValue(const ChannelState& c) { return c.panningEnvValue; }
int32_t Fadeout(const ChannelState& c) { return c.fadeoutVolume; }
int32_t VoiceVolume(const ChannelState& c) { return c.voice->volume; }

TEST(SequencerEnvelope, EnvelopesTickByTick) {
    struct Case {
        const char* name;
        bool panning;                       // the instrument's panning envelope, else its volume envelope
        uint8_t flags, sustain, loopStart, loopEnd;
        std::vector<EnvelopePoint> points;
        uint16_t fadeout;
        uint8_t effect0, parameter0;        // row 0, with C-4 and instrument 1
        uint8_t note1, effect1, parameter1; // row 1
        uint8_t note2;                      // row 2
        int skip;                           // ticks played before the table starts
        int32_t (*field)(const ChannelState&);
        std::vector<int32_t> expected;      // one value a tick
        bool ended;                         // the envelope has reached its last point
    };
    const uint8_t ON = ENVELOPE_ON, OFF = NOTE_KEY_OFF;
    const Case cases[] = {
        {"two points: 64 down to 0 over 10 ticks, then it stays", false, ON, 0, 0, 0, {{0, 64}, {10, 0}}, 0,
         0, 0, 0, 0, 0, 0, 0, EnvelopeValue, {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}, true},
        // The release on tick 12 starts the next segment from 32: the fall shows from tick 13 on.
        {"sustain at point 1 holds 32 until the key-off on row 2", false, ON | ENVELOPE_SUSTAIN, 1, 0, 0,
         {{0, 64}, {4, 32}, {8, 0}}, 0, 0, 0, 0, 0, 0, OFF, 0, EnvelopeValue,
         {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}, true},
        {"loop from point 1 to point 2: 64, then 32..0 over and over", false, ON | ENVELOPE_LOOP, 0, 1, 2,
         {{0, 64}, {2, 32}, {4, 0}}, 0, 0, 0, 0, 0, 0, 0, 0, EnvelopeValue, {64, 48, 32, 16, 32, 16, 32, 16, 32}, false},
        {"L05, then L20 beyond the last point", false, ON, 0, 0, 0, {{0, 64}, {10, 0}}, 0,
         EFFECT_SET_ENVELOPE_POSITION, 0x05, 0, EFFECT_SET_ENVELOPE_POSITION, 0x20, 0, 0, EnvelopeValue,
         {32, 25, 19, 12, 6, 0, 0, 0}, true},
        {"L05 on an instrument without volume envelope does nothing", false, 0, 0, 0, 0, {{0, 64}, {10, 0}}, 0,
         EFFECT_SET_ENVELOPE_POSITION, 0x05, 0, 0, 0, 0, 0, EnvelopeValue, {64, 64}, false},
        {"panning envelope: the centre up to the right", true, ON, 0, 0, 0, {{0, 32}, {4, 64}}, 0,
         0, 0, 0, 0, 0, 0, 0, PanningEnvelopeValue, {32, 40, 48, 56, 64, 64}, true},
        {"K00 with an envelope: the fade-out takes 4096 a tick", false, ON, 0, 0, 0, {{0, 64}, {1, 64}}, 4096,
         0, 0, 0, EFFECT_KEY_OFF, 0x00, 0, 6, Fadeout, {61440, 57344, 53248, 49152, 45056, 40960, 36864}, true},
        {"K00 with an envelope: what the voice hears", false, ON, 0, 0, 0, {{0, 64}, {1, 64}}, 4096,
         0, 0, 0, EFFECT_KEY_OFF, 0x00, 0, 6, VoiceVolume, {89, 83, 77, 71, 65, 59, 53}, true},
        {"key-off without envelope cuts on its row tick", false, 0, 0, 0, 0, {}, 0,
         0, 0, OFF, 0, 0, 0, 4, VoiceVolume, {95, 95, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        Instrument& in = f.instruments[0];
        EnvelopePoint* points = c.panning ? in.panningEnvelope : in.volumeEnvelope;
        for (size_t k = 0; k < c.points.size(); k++) points[k] = c.points[k];
        (c.panning ? in.panningEnvelopeFlags : in.volumeEnvelopeFlags) = c.flags;
        (c.panning ? in.panningPointCount : in.volumePointCount) = static_cast<uint8_t>(c.points.size());
        (c.panning ? in.panningSustainPoint : in.volumeSustainPoint) = c.sustain;
        (c.panning ? in.panningLoopStart : in.volumeLoopStart) = c.loopStart;
        (c.panning ? in.panningLoopEnd : in.volumeLoopEnd) = c.loopEnd;
        in.fadeout = c.fadeout;
        f.Set(0, 0, 0, C4, 1, 0, c.effect0, c.parameter0);
        f.Set(0, 1, 0, c.note1, 0, 0, c.effect1, c.parameter1);
        f.Set(0, 2, 0, c.note2, 0, 0, 0, 0);
        for (int t = 0; t < c.skip; t++) SongTick(f.player, &f.song);
        EXPECT_EQ(Collect(f, static_cast<int>(c.expected.size()), c.field), c.expected);
        const ChannelState& ch = f.channels[0];
        EXPECT_EQ(c.panning ? ch.panningEnvEnded : ch.volumeEnvEnded, c.ended);
    }
}

TEST(SequencerEnvelope, NoteWithoutInstrumentOnFreshChannelIsSilent) {
    SongFixture f;
    f.Set(0, 0, 0, C4, 0, 0, 0, 0);
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->sample, &f.samples[0]);
    EXPECT_EQ(f.channels[0].voice->volume, 0);
}

// --- Voice hand-over ---

TEST(SequencerVoice, GainAndPanning) {
    struct Case { int32_t volume, envelope, panning, panningEnvelope; int32_t voiceVolume, voicePanning; };
    const Case cases[] = {
        {64, 64, 128, 32, 127, 128}, {32, 64, 128, 32, 63, 128}, {64, 64, 128, 64, 127, 255},
        {64, 64, 128, 0, 127, 0},    {64, 64, 0, 64, 127, 0},    {64, 64, 255, 0, 127, 255},
        {64, 32, 64, 48, 63, 96},
    };
    SongFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.panning << " " << c.panningEnvelope);
        ChannelState& ch = f.channels[0];
        ch.volume = c.volume;
        ch.volumeEnvValue = c.envelope;
        ch.fadeoutVolume = 65536;
        ch.panning = c.panning;
        ch.panningEnvValue = c.panningEnvelope;
        ch.updateFlags = UPDATE_VOLUME | UPDATE_PANNING;
        UpdateVoice(f.player, &ch, &f.samples[0], &f.song);
        EXPECT_EQ(ch.voice->volume, c.voiceVolume);
        EXPECT_EQ(ch.voice->panning, c.voicePanning);
        EXPECT_EQ(ch.voice->leftTarget, (255 - c.voicePanning) * c.voiceVolume / 255);
        EXPECT_EQ(ch.voice->rightTarget, c.voiceVolume * c.voicePanning / 255);
    }
}

TEST(SequencerVoice, FrequenciesAndSteps) {
    struct Case { bool linear; int32_t period, periodDelta; uint32_t stepInt, stepFrac; };
    const Case cases[] = {
        {true, 4608, 0, 0, 814485521},             // C-4: 8363 Hz
        {true, 3840, 0, 0, 1628971042},            // an octave up: 16726 Hz
        {true, 4608, 768, 0, 1628971042},          // a positive offset raises the pitch in linear mode
        {false, 1712, 0, 0, 814388129},            // Amiga C-4: 8362 Hz
        {true, 20000, 0, 0, 9739154},              // below 100 Hz: 100 Hz
        {false, -50, 0, 0, 9739154},               // negative Amiga period: 100 Hz
        {true, -1000000, 0, 97391, 2356388519u},   // beyond 32 bits: the largest 32-bit frequency
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << " " << c.periodDelta);
        SongFixture f(c.linear);
        ChannelState& ch = f.channels[0];
        ch.period = c.period;
        ch.periodDelta = c.periodDelta;
        ch.updateFlags = UPDATE_FREQUENCY;
        UpdateVoice(f.player, &ch, &f.samples[0], &f.song);
        EXPECT_EQ(ch.voice->stepInt, c.stepInt);
        EXPECT_EQ(ch.voice->stepFrac, c.stepFrac);
    }
    // A period of 0 leaves the step alone.
    SongFixture f(false);
    f.channels[0].voice->stepInt = 7;
    f.channels[0].updateFlags = UPDATE_FREQUENCY;
    UpdateVoice(f.player, &f.channels[0], &f.samples[0], &f.song);
    EXPECT_EQ(f.channels[0].voice->stepInt, 7u);
}

TEST(SequencerVoice, Periods) {
    EXPECT_EQ(AmigaPeriod(48, 0), 1712);
    EXPECT_EQ(AmigaPeriod(47, 0), 1813);
    EXPECT_EQ(AmigaPeriod(49, 0), 1615);
    EXPECT_EQ(AmigaPeriod(48, 64), 1664);
    EXPECT_EQ(AmigaPeriod(48, -64), 1762);
    EXPECT_EQ(AmigaPeriod(48, 127), 1616);
    EXPECT_EQ(AmigaPeriod(48, -128), 1813);
    EXPECT_EQ(AmigaPeriod(0, -128), 27392 + (27392 - AmigaPeriod(1, 0)));
    SongFixture f;
    EXPECT_EQ(NotePeriod(&f.song, 48, 0), 4608);
    EXPECT_EQ(NotePeriod(&f.song, 48, -10), 4613);
    EXPECT_EQ(NotePeriod(&f.song, 48, 127), 4545);
}

TEST(SequencerVoice, PartnerVoiceMoves) {
    SongFixture f;
    f.Set(0, 0, 0, C4, 1, 0, 0, 0);
    f.Set(0, 1, 0, C4 + 12, 1, 0, 0, 0);
    f.Set(0, 2, 0, C4, 1, 0, 0, 0);
    f.Set(0, 0, 1, C4, 1, 0, 0, 0);
    SongTick(f.player, &f.song);
    // A note on an idle voice keeps the voice.
    EXPECT_EQ(f.channels[0].voice, &f.voices[0]);
    EXPECT_EQ(f.voices[0].sample, &f.samples[0]);
    f.voices[0].positionInt = 300;
    f.voices[0].panning = 77;
    for (int t = 1; t < 7; t++) SongTick(f.player, &f.song);
    // The sounding voice keeps its sample and position with zero targets; the channel moved on.
    EXPECT_EQ(f.channels[0].voice, &f.voices[MAX_CHANNELS]);
    EXPECT_EQ(f.voices[0].sample, &f.samples[0]);
    EXPECT_EQ(f.voices[0].positionInt, 300u);
    EXPECT_EQ(f.voices[0].leftTarget, 0);
    EXPECT_EQ(f.voices[0].rightTarget, 0);
    EXPECT_EQ(f.voices[0].volume, 0);
    EXPECT_EQ(f.voices[MAX_CHANNELS].number, MAX_CHANNELS);
    EXPECT_EQ(f.voices[MAX_CHANNELS].positionInt, 0u);
    EXPECT_GT(f.voices[MAX_CHANNELS].leftTarget, 0);
    EXPECT_EQ(f.voices[MAX_CHANNELS].stepFrac, 1628971042u);
    for (int t = 0; t < 6; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice, &f.voices[0]);
    EXPECT_EQ(f.voices[0].number, 0);
    EXPECT_EQ(f.channels[1].voice, &f.voices[1]);   // channel 1 had no new note
}

// --- Effects, tick by tick (speed 6) ---

TEST(Effects, VolumeSlides) {
    struct Case {
        const char* name;
        uint8_t volume0, effect0, parameter0, volume1, effect1, parameter1;
        std::vector<int32_t> expected;   // channel volume on ticks 0..11
    };
    const Case cases[] = {
        {"A10 then A00", 0x30, 10, 0x10, 0, 10, 0x00, {32, 33, 34, 35, 36, 37, 37, 38, 39, 40, 41, 42}},
        {"A0F", 0x50, 10, 0x0F, 0, 0, 0, {64, 49, 34, 19, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"volume column 6F", 0x50, 0, 0, 0x6F, 0, 0, {64, 64, 64, 64, 64, 64, 49, 34, 19, 4, 0, 0}},
        {"volume column 72 and 92", 0x20, 0, 0, 0x72, 0, 0, {16, 16, 16, 16, 16, 16, 18, 20, 22, 24, 26, 28}},
        {"A20 then 500 and C80", 0x10, 10, 0x20, 0, 5, 0x00, {0, 2, 4, 6, 8, 10, 10, 12, 14, 16, 18, 20}},
        {"C80 then C00", 0, 12, 0x80, 0, 12, 0x00, {64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0}},
        {"EA4 then EB0", 0x20, 14, 0xA4, 0, 14, 0xB0, {20, 20, 20, 20, 20, 20, 16, 16, 16, 16, 16, 16}},
        {"600", 0x20, 10, 0x03, 0, 6, 0x00, {16, 13, 10, 7, 4, 1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.Set(0, 0, 0, C4, 1, c.volume0, c.effect0, c.parameter0);
        f.Set(0, 1, 0, 0, 0, c.volume1, c.effect1, c.parameter1);
        EXPECT_EQ(Collect(f, 12, Volume), c.expected);
    }
}

TEST(Effects, Portamentos) {
    struct Case {
        const char* name;
        uint8_t note1, effect0, parameter0, volume1, effect1, parameter1;
        std::vector<int32_t> expected;   // period on ticks 0..11
    };
    const int32_t p = C4_PERIOD;
    const Case cases[] = {
        {"102 then 100", 0, 1, 0x02, 0, 1, 0x00,
         {p, p - 8, p - 16, p - 24, p - 32, p - 40, p - 40, p - 48, p - 56, p - 64, p - 72, p - 80}},
        {"201", 0, 2, 0x01, 0, 0, 0, {p, p + 4, p + 8, p + 12, p + 16, p + 20, p + 20, p + 20, p + 20, p + 20, p + 20, p + 20}},
        {"E12 then E10, X12", 0, 14, 0x12, 0, 14, 0x10, {p - 8, p - 8, p - 8, p - 8, p - 8, p - 8, p - 16, p - 16, p - 16, p - 16, p - 16, p - 16}},
        {"X21", 0, 33, 0x21, 0, 33, 0x20, {p + 1, p + 1, p + 1, p + 1, p + 1, p + 1, p + 2, p + 2, p + 2, p + 2, p + 2, p + 2}},
        {"306 to C-3", C4 - 12, 0, 0, 0, 3, 0x06, {p, p, p, p, p, p, p, p + 24, p + 48, p + 72, p + 96, p + 120}},
        {"3FF reaches C-3", C4 - 12, 0, 0, 0, 3, 0xFF, {p, p, p, p, p, p, p, p + 768, p + 768, p + 768, p + 768, p + 768}},
        {"volume column F1: jumps to the note", C4 - 12, 0, 0, 0xF1, 0, 0, {p, p, p, p, p, p, p + 768, p + 768, p + 768, p + 768, p + 768, p + 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.Set(0, 0, 0, C4, 1, 0, c.effect0, c.parameter0);
        f.Set(0, 1, 0, c.note1, 0, c.volume1, c.effect1, c.parameter1);
        std::vector<int32_t> periods = Collect(f, 12, Period);
        EXPECT_EQ(periods, c.expected);
    }

    // A tone-portamento row with a note and instrument keeps the sample running (no restart) and
    // the period, but resets volume and envelopes.
    SongFixture f;
    f.Set(0, 0, 0, C4, 1, 0x10, 0, 0);
    f.Set(0, 1, 0, C4 + 1, 2, 0, 3, 0x01);
    for (int t = 0; t < 6; t++) SongTick(f.player, &f.song);
    f.voices[0].positionInt = 500;
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice, &f.voices[0]);
    EXPECT_EQ(f.voices[0].positionInt, 500u);
    EXPECT_EQ(f.channels[0].period, p);
    EXPECT_EQ(f.channels[0].portaTarget, p - 64);
    EXPECT_EQ(f.channels[0].instrumentIndex, 0);
    EXPECT_EQ(f.channels[0].volume, 48);
}

TEST(Effects, VibratoAndArpeggio) {
    struct Case {
        const char* name;
        bool linear;
        uint8_t effect0, parameter0, volume1, effect1, parameter1, waveControl;
        std::vector<int32_t> expected;   // period offset on ticks 0..11
    };
    const Case cases[] = {
        // Sine, speed 8, depth 4: the phase is 0 on ticks 0 and 1, then 8, 16, 24, -32; row 1 goes on
        // from -24 without advancing on its row tick. |sin| x 256 = 181 at 8 gives (181 x 4) >> 5 = 22 -> 20.
        {"484 then 400", true, 4, 0x84, 0, 4, 0x00, 0, {0, 0, -20, -32, -20, 0, 20, 20, 32, 20, 0, -20}},
        {"waveform 2, depth 15: 116", true, 4, 0x1F, 0, 0, 0, 2, {-116, -116, -116, -116, -116, -116, 0, 0, 0, 0, 0, 0}},
        {"ramp", true, 4, 0x41, 0, 0, 0, 1, {0, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0}},
        {"volume column A8 B4", true, 0, 0, 0xB4, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, -20, -32, -20, 0}},
        {"037 linear", true, 0, 0x37, 0, 0, 0, 0, {0, 192, 448, 0, 192, 448, 0, 0, 0, 0, 0, 0}},
        {"037 Amiga", false, 0, 0x37, 0, 0, 0, 0, {0, 1439 - 1712, 1142 - 1712, 0, -273, -570, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f(c.linear);
        f.Set(0, 0, 0, C4, 1, 0, c.effect0, c.parameter0);
        f.Set(0, 1, 0, 0, 0, c.volume1, c.effect1, c.parameter1);
        if (c.volume1 == 0xB4) f.Set(0, 0, 0, C4, 1, 0xA8, 0, 0);
        f.channels[0].waveControl = c.waveControl;
        std::vector<int32_t> offsets = Collect(f, 12, [](const ChannelState& ch) { return ch.periodDelta; });
        EXPECT_EQ(offsets, c.expected);
    }
    // 000 adds no frequency update of its own; the auto-vibrato still sets it on every tick.
    SongFixture f;
    f.Set(0, 0, 0, C4, 1, 0, 0, 0);
    SongTick(f.player, &f.song);
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].periodDelta, 0);
    EXPECT_TRUE(f.channels[0].updateFlags & UPDATE_FREQUENCY);
}

TEST(Effects, TremoloAndTremor) {
    struct Case {
        const char* name;
        uint8_t effect0, parameter0, effect1, parameter1, waveControl;
        std::vector<int32_t> expected;   // heard volume (volume + offset) on ticks 0..11
    };
    const Case cases[] = {
        // Sine, speed 4, depth 8: phases 0, 4, 8, 12, 16 on ticks 1..5; d = (a x 8) >> 6. The offset
        // of tick 5 (+32) stays in the volume when row 1 has no tremolo.
        {"748 then nothing: the last offset stays", 7, 0x48, 0, 0, 0,
         {32, 32, 44, 54, 61, 64, 64, 64, 64, 64, 64, 64}},
        {"square 7F4, 700 goes on", 7, 0xF4, 7, 0x00, 0x20, {32, 47, 47, 47, 17, 17, 32, 47, 47, 17, 17, 47}},
        {"T12: two ticks on, three off", 29, 0x12, 29, 0x00, 0, {32, 32, 0, 0, 0, 32, 32, 0, 0, 0, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.Set(0, 0, 0, C4, 1, 0x30, c.effect0, c.parameter0);
        f.Set(0, 1, 0, 0, 0, 0, c.effect1, c.parameter1);
        f.channels[0].waveControl = c.waveControl;
        EXPECT_EQ(Collect(f, 12, Volume), c.expected);
    }
}

TEST(Effects, RetriggersCutsAndDelays) {
    // R11 at speed 6: a restart and a volume step down on each of the five later ticks; R00 repeats.
    SongFixture r;
    r.Set(0, 0, 0, C4, 1, 0x30, 27, 0x11);
    r.Set(0, 1, 0, 0, 0, 0, 27, 0x00);
    std::vector<int32_t> triggers;
    std::vector<int32_t> volumes;
    for (int t = 0; t < 12; t++) {
        SongTick(r.player, &r.song);
        triggers.push_back(r.channels[0].updateFlags & UPDATE_TRIGGER ? 1 : 0);
        volumes.push_back(r.channels[0].volume);
    }
    EXPECT_EQ(triggers, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(volumes, (std::vector<int32_t>{32, 31, 30, 29, 28, 27, 27, 26, 25, 24, 23, 22}));

    struct Case {
        const char* name;
        uint8_t note, effect, parameter;
        std::vector<int32_t> triggers;   // UPDATE_TRIGGER on ticks 6..11 (row 1)
        std::vector<int32_t> volumes;    // voice volume on ticks 6..11
    };
    const int32_t full = 95;   // voice volume of channel volume 48
    const Case cases[] = {
        {"E93 without note", 0, 14, 0x93, {0, 0, 0, 1, 0, 0}, {full, full, full, full, full, full}},
        {"E93 with note", C4, 14, 0x93, {1, 0, 0, 1, 0, 0}, {full, full, full, full, full, full}},
        {"EC3", 0, 14, 0xC3, {0, 0, 0, 0, 0, 0}, {full, full, full, 0, 0, 0}},
        {"EC0", 0, 14, 0xC0, {0, 0, 0, 0, 0, 0}, {full, full, full, full, full, full}},
        {"K00", 0, 20, 0x00, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.Set(0, 0, 0, C4, 1, 0, 0, 0);
        f.Set(0, 1, 0, c.note, 0, 0, c.effect, c.parameter);
        for (int t = 0; t < 6; t++) SongTick(f.player, &f.song);
        std::vector<int32_t> triggers, volumes;
        for (int t = 0; t < 6; t++) {
            SongTick(f.player, &f.song);
            triggers.push_back(f.channels[0].updateFlags & UPDATE_TRIGGER ? 1 : 0);
            volumes.push_back(f.channels[0].voice->volume);
        }
        EXPECT_EQ(triggers, c.triggers);
        EXPECT_EQ(volumes, c.volumes);
    }

    // ED2 with a note and instrument 2 (volume 20, panning 200): the old note sounds on until tick 2.
    SongFixture d;
    d.samples[1].volume = 20;
    d.samples[1].panning = 200;
    d.Set(0, 0, 0, C4, 1, 0, 0, 0);
    d.Set(0, 1, 0, C4 + 12, 2, 0, 14, 0xD2);
    for (int t = 0; t < 6; t++) SongTick(d.player, &d.song);
    std::vector<TickView> views;
    for (int t = 0; t < 4; t++) {
        SongTick(d.player, &d.song);
        views.push_back(View(d));
    }
    const TickView old = {48, 95, 128, C4_PERIOD};
    const TickView fresh = {20, 39, 200, C4_PERIOD - 768};
    EXPECT_EQ(views, (std::vector<TickView>{old, old, fresh, fresh}));
    EXPECT_EQ(d.channels[0].voice, &d.voices[MAX_CHANNELS]);
    EXPECT_EQ(d.channels[0].voice->sample, &d.samples[1]);
}

TEST(Effects, SampleOffset) {
    SongFixture f;
    f.samples[0].loopStart = 100;
    f.samples[0].loopLength = 500;   // loop end 600
    f.Set(0, 0, 0, C4, 1, 0, 9, 0x02);
    f.Set(0, 1, 0, 0, 0, 0, 9, 0x01);   // no note: the offset waits in the voice
    f.Set(0, 2, 0, C4, 1, 0, 0, 0);
    f.Set(0, 3, 0, C4, 1, 0, 9, 0x03);  // 768 is beyond the loop end
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->positionInt, 512u);
    for (int t = 1; t < 7; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->startOffset, 256u);
    for (int t = 7; t < 13; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice, &f.voices[MAX_CHANNELS]);
    EXPECT_EQ(f.channels[0].voice->positionInt, 256u);
    EXPECT_EQ(f.channels[0].voice->startOffset, 0u);
    f.channels[0].voice->positionInt = 333;
    f.channels[0].voice->positionFrac = 5;
    for (int t = 13; t < 19; t++) SongTick(f.player, &f.song);
    // Not started: the voice the channel drives goes back to frame 0 of what it plays.
    EXPECT_EQ(f.channels[0].voice, &f.voices[MAX_CHANNELS]);
    EXPECT_EQ(f.channels[0].voice->positionInt, 0u);
    EXPECT_EQ(f.channels[0].voice->positionFrac, 0u);

    // A ping-pong voice caught moving backwards goes back to frame 0 as well and plays on forwards
    // from there, not backwards away from the sample.
    SongFixture g;
    g.samples[0].loopType = LOOP_PINGPONG;
    g.samples[0].loopStart = 100;
    g.samples[0].loopLength = 500;
    g.Set(0, 0, 0, C4, 1, 0, 0, 0);
    g.Set(0, 1, 0, 0, 0, 0, 9, 0x03);   // 768 is beyond the loop end
    for (int t = 0; t < 6; t++) SongTick(g.player, &g.song);
    MixVoice* voice = g.channels[0].voice;
    voice->positionInt = 400;
    voice->direction = DIRECTION_BACKWARD;
    SongTick(g.player, &g.song);
    EXPECT_EQ(voice->positionInt, 0u);
    EXPECT_EQ(voice->direction, DIRECTION_FORWARD);
    float frames[2 * 16] = {};
    MixVoices(g.player, frames, 16);   // C-4 moves about 0.19 frames per output frame
    EXPECT_EQ(voice->positionInt, 3u);
    EXPECT_EQ(voice->direction, DIRECTION_FORWARD);
}

TEST(Effects, PanningAndGlobalVolume) {
    struct Case {
        const char* name;
        uint8_t volume0, effect0, parameter0;
        std::vector<int32_t> expected;   // voice panning on ticks 0..5
    };
    const Case cases[] = {
        {"840", 0, 8, 0x40, {64, 64, 64, 64, 64, 64}},
        {"E8F", 0, 14, 0x8F, {240, 240, 240, 240, 240, 240}},
        {"P30 right", 0, 25, 0x30, {128, 131, 134, 137, 140, 143}},
        {"P04 left", 0, 25, 0x04, {128, 124, 120, 116, 112, 108}},
        {"volume column CF", 0xCF, 0, 0, {240, 240, 240, 240, 240, 240}},
        {"volume column D4, then 808 on the row tick", 0xD4, 8, 0x08, {8, 4, 0, 0, 0, 0}},
        {"volume column EF, then 8F0 on the row tick", 0xEF, 8, 0xF0, {240, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture f;
        f.Set(0, 0, 0, C4, 1, c.volume0, c.effect0, c.parameter0);
        EXPECT_EQ(Collect(f, 6, VoicePanning), c.expected);
        // The volume-column slide does not limit the channel panning; the voice panning stays at 255.
        if (c.volume0 == 0xEF) {
            EXPECT_EQ(f.channels[0].panning, 240 + 5 * 15);
        }
    }

    SongFixture g;
    g.Set(0, 0, 0, C4, 1, 0x50, 16, 0x20);
    g.Set(0, 0, 1, 0, 0, 0, 17, 0x04);
    std::vector<int32_t> global;
    for (int t = 0; t < 6; t++) {
        SongTick(g.player, &g.song);
        global.push_back(g.player->play.globalVolume);
    }
    EXPECT_EQ(global, (std::vector<int32_t>{32, 28, 24, 20, 16, 12}));
    EXPECT_EQ(g.voices[0].volume, 63);   // set on the row tick only, where G sets its flag
}

TEST(Effects, AutoVibrato) {
    struct Case { uint8_t type, sweep; std::vector<int32_t> expected; };
    // Rate 32, depth 8: phases 0, 32, 64, ...
    const Case cases[] = {
        {0, 0, {0, 5, 8, 5, 0, -6, -8, -6}},
        {1, 0, {8, 8, 8, 8, -8, -8, -8, -8}},
        {2, 0, {0, -2, -4, -6, 8, 6, 4, 2}},
        {3, 0, {0, 2, 4, 6, 8, -6, -4, -2}},
        {1, 4, {0, 2, 4, 6, -8, -8, -8, -8}},
        {4, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " sweep " << int(c.sweep));
        SongFixture a;
        a.instruments[0].vibratoType = c.type;
        a.instruments[0].vibratoSweep = c.sweep;
        a.instruments[0].vibratoDepth = 8;
        a.instruments[0].vibratoRate = 32;
        a.Set(0, 0, 0, C4, 1, 0, 0, 0);
        EXPECT_EQ(Collect(a, 8, [](const ChannelState& ch) { return ch.periodDelta; }), c.expected);
    }
}

TEST(Effects, AmigaPeriodsThroughARow) {
    SongFixture f(false);
    f.samples[0].finetune = 64;
    f.Set(0, 0, 0, C4, 1, 0, 14, 0x5F);   // E5F: finetune 15 from now on
    f.Set(0, 1, 0, C4, 1, 0, 1, 0x01);
    f.Set(0, 1, 1, C4, 1, 0, 0, 0);       // another channel, the same sample
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].period, 1664);
    EXPECT_EQ(f.channels[0].voice->stepFrac, static_cast<uint32_t>(((14317056ull / 1664) << 32) / 44100));
    // The song stays as loaded; the player plays the sample with the new finetune.
    EXPECT_EQ(f.samples[0].finetune, 64);
    EXPECT_EQ(SampleFinetune(f.player, &f.samples[0]), 15);
    EXPECT_EQ(SampleFinetune(f.player, &f.samples[1]), 0);
    for (int t = 1; t < 8; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].period, AmigaPeriod(48, 15) - 4);
    EXPECT_EQ(f.channels[0].voice->stepFrac,
              static_cast<uint32_t>(((14317056ull / (AmigaPeriod(48, 15) - 4)) << 32) / 44100));
    EXPECT_EQ(f.channels[1].period, AmigaPeriod(48, 15));

    // Playing from the start again begins with the sample's own finetune.
    f.Start();
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[1].period, 0);
    for (int t = 1; t < 7; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[1].period, AmigaPeriod(48, 15));   // after this pass's E5F again
    f.Set(0, 0, 0, C4, 1, 0, 0, 0);
    f.Start();
    for (int t = 0; t < 7; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[1].period, 1664);
}

TEST(Effects, OddNotesAndLimits) {
    // Notes above 96 play nothing; fine portamento far beyond any range keeps a valid frequency.
    SongFixture f;
    f.Set(0, 0, 0, 120, 1, 0, 0, 0);
    for (int r = 0; r < MAX_ROWS; r++) f.Set(0, r, 1, 0, 0, 0, 14, 0x1F);
    f.player->play.speed = 1;
    f.song.defaultSpeed = 1;
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->sample, nullptr);
    EXPECT_EQ(f.channels[0].noteIndex, 0);
    for (int t = 0; t < 70000; t++) SongTick(f.player, &f.song);
    EXPECT_GE(f.channels[1].voice->stepInt, 97391u);
}

// --- A module through the loader ---

TEST(SequencerModule, LoadedModulePlays) {
    XmModule m;
    m.songLength = 2;
    m.orderTable[1] = 0;
    m.patterns[0].cells = XmEmptyCells(m);
    XmCellAt(m, 0, 0, 0) = {C4 + 12, 1, 0x30, 0, 0};
    XmCellAt(m, 0, 1, 0) = {97, 0, 0, 0, 0};
    XmCellAt(m, 0, 1, 1) = {0, 0, 0, 13, 0x00};
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8({0, 64, 127, 64, 0, -64, -127, -64}), 1, 0, 8));
    SongFixture f;   // for its player and its start-up of channels and voices
    Song* song = LoadXmBytes(f.player, BuildXm(m));
    ASSERT_NE(song, nullptr);
    f.song = *song;
    f.Start();
    SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->sample, &song->instruments[0].samples[0][0]);
    EXPECT_EQ(f.channels[0].voice->stepFrac, 1628971042u);
    EXPECT_EQ(f.channels[0].voice->volume, 63);
    for (int t = 1; t < 7; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.channels[0].voice->volume, 0);   // key-off without envelope
    for (int t = 7; t < 13; t++) SongTick(f.player, &f.song);
    EXPECT_EQ(f.player->play.currentOrder, 1);
    EXPECT_EQ(f.player->play.currentRow, 0);
    EXPECT_TRUE(FreeSong(f.player, song));
}

}  // namespace
