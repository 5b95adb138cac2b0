// The intro's own tune, as linked into the programs: the header the intro relies on, and a
// module whose every note, instrument, sample and loop the player can take as it stands.
#include <gtest/gtest.h>

#include <cstring>

#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/player.h"
#include "player/song.h"
#include "resources/embedded.h"

namespace {

// Scans the linked-in resource table for the first entry of type "RCDATA" named "IDM_MUSIC" and
// returns it, or null when none matches, which SetUp turns into a failed assertion.
const EmbeddedResource* FindTune() {
    for (int i = 0; i < embeddedResourceCount; ++i) {
        if (std::strcmp(embeddedResources[i].type, "RCDATA") == 0 &&
            std::strcmp(embeddedResources[i].name, "IDM_MUSIC") == 0) {
            return &embeddedResources[i];
        }
    }
    return nullptr;
}

// Each test gets its own player, created when the fixture is constructed. SetUp finds the tune and
// loads it from the embedded bytes, and TearDown frees the song before destroying the player that
// loaded it.
class Tune : public testing::Test {
protected:
    void SetUp() override {
        resource = FindTune();
        ASSERT_NE(resource, nullptr) << "IDM_MUSIC is not among the embedded resources";
        song = CreateSongFromMemory(player, resource->data, static_cast<int32_t>(resource->size));
        // A failed assertion here ends the test body, but TearDown still runs with song left null;
        // FreeSong takes null and returns false.
        ASSERT_NE(song, nullptr) << LastLoadError(player);
    }
    void TearDown() override {
        FreeSong(player, song);
        DestroyPlayer(player);
    }
    Player* player = CreatePlayer(nullptr);
    const EmbeddedResource* resource = nullptr;
    Song* song = nullptr;
};

TEST_F(Tune, HeaderIsTheOneTheIntroExpects) {
    EXPECT_GE(resource->size, 30000u);
    EXPECT_LE(resource->size, 40000u);
    // Bytes 58 and 59 hold the version as a little-endian 16-bit value, so 0x0104 is stored low
    // byte first: 04, then 01.
    EXPECT_EQ(0, std::memcmp(resource->data + 58, "\x04\x01", 2)) << "format version 1.04";
    EXPECT_EQ(song->channelCount, 16);
    EXPECT_EQ(song->patternCount, 17);
    EXPECT_EQ(song->usedPatternCount, 17);
    EXPECT_EQ(song->instrumentCount, 12);
    EXPECT_EQ(song->songLength, 25);
    EXPECT_EQ(song->restartPosition, 4);
    // The mask keeps only the linear-frequency bit, so other flag bits do not fail the check.
    EXPECT_EQ(song->flags & SONG_LINEAR_FREQUENCIES, SONG_LINEAR_FREQUENCIES);
    EXPECT_EQ(song->defaultSpeed, 5);
    EXPECT_EQ(song->defaultBpm, 125);
}

TEST_F(Tune, EveryCellNamesANoteAndInstrumentThatExist) {
    bool channelPlays[16] = {};
    for (int p = 0; p < song->patternCount; ++p) {
        const Pattern& pattern = song->patterns[p];
        EXPECT_EQ(pattern.rows, 64) << "pattern " << p;
        // Cells run row after row, five bytes each (note, instrument, volume, effect, parameter).
        // With the 16 channels checked above, c % 16 is the channel; for example, cell 35 is row
        // 2, channel 3.
        for (int c = 0; c < pattern.rows * song->channelCount; ++c) {
            const uint8_t* cell = pattern.cells + 5 * c;
            const int note = cell[0];
            EXPECT_TRUE(note <= 96 || note == NOTE_KEY_OFF) << "pattern " << p << " cell " << c;
            // Instrument 0 means none, so the bound is inclusive.
            EXPECT_LE(cell[1], song->instrumentCount) << "pattern " << p << " cell " << c;
            EXPECT_LE(cell[3], 15) << "only the classic effects 0..F";
            // A channel counts as playing only when some cell gives both an instrument and a real
            // note from 1 to 96, not a key-off.
            if (note >= 1 && note <= 96 && cell[1] != 0) channelPlays[c % 16] = true;
        }
    }
    for (int ch = 0; ch < 16; ++ch) {
        EXPECT_TRUE(channelPlays[ch]) << "channel " << ch << " is silent";
    }
}

TEST_F(Tune, EveryInstrumentHasOneSoundingSampleWithASoundLoop) {
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& ins = song->instruments[i];
        ASSERT_EQ(ins.sampleCount, 1) << "instrument " << i + 1;
        const Sample& s = *ins.samples[0];
        EXPECT_GT(s.length, 0u) << "instrument " << i + 1;
        EXPECT_GT(s.volume, 0) << "instrument " << i + 1;
        EXPECT_LE(s.loopStart + s.loopLength, s.length) << "instrument " << i + 1;
        if (s.loopType == LOOP_PINGPONG) {
            EXPECT_GE(s.loopStart, 1u) << "a ping-pong loop keeps a frame before its start";
        }
        // Every map entry is 0, so each of the 96 notes plays the instrument's single sample.
        for (int k = 0; k < 96; ++k) EXPECT_EQ(ins.sampleMap[k], 0);
        EXPECT_LE(ins.volumePointCount, 12);
        EXPECT_LE(ins.panningPointCount, 12);
        // Sustain and loop indices are checked only when their flags are set, because the loader
        // clears a flag whose index falls outside the points in use.
        if (ins.volumeEnvelopeFlags & ENVELOPE_SUSTAIN) {
            EXPECT_LT(ins.volumeSustainPoint, ins.volumePointCount);
        }
        if (ins.volumeEnvelopeFlags & ENVELOPE_LOOP) {
            EXPECT_LT(ins.volumeLoopEnd, ins.volumePointCount);
        }
        if (ins.panningEnvelopeFlags & ENVELOPE_LOOP) {
            EXPECT_LT(ins.panningLoopEnd, ins.panningPointCount);
        }
    }
}

}  // namespace
