// The output driver on the headless sound device: sizes per rate, tempo, how blocks are cut at
// ticks, the pre-fill, the position-to-block mapping across the 32-bit wrap, and stopping and
// restarting. The songs are built in code with a tick handler of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/mixer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// --- Fixture: a song whose tick handler logs where each tick starts ---

struct TickLog {
    std::vector<uint32_t> frame;    // output frame at which the tick starts
    std::vector<uint64_t> block;    // blocks complete when it starts
};
TickLog tickLog;

// Voice 0 plays a long sample at step 1.0, so its position counts the frames mixed so far.
void LoggingTick(Player* player, const Song*) {
    tickLog.frame.push_back(player->voices[0].positionInt);
    tickLog.block.push_back(RenderedBlockCount(player));
}

constexpr int32_t COUNTER_FRAMES = 400000;

struct CounterSample {
    std::vector<int16_t> storage;
    Sample sample = {};
    CounterSample() {
        storage.resize(COUNTER_FRAMES + SAMPLE_GUARD_FRAMES, 0);
        for (int32_t i = 0; i < COUNTER_FRAMES; ++i) storage[i] = int16_t(i % 2000 - 1000);
        sample.data = storage.data();
        sample.length = COUNTER_FRAMES;
        sample.loopLength = COUNTER_FRAMES;
        sample.loopType = LOOP_NONE;
        sample.bits = 16;
    }
};

class Driver : public testing::Test {
protected:
    const SoundDevice device = HeadlessSoundDevice();
    Player* player = CreatePlayer(&device);
    Song song = {};
    CounterSample counter;

    void SetUp() override {
        InstallPlatform(HeadlessPlatform());
        HeadlessSetSoundOpenFails(false);
        SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
        song.channelCount = 2;
        song.defaultSpeed = 6;
        song.defaultBpm = 125;
        song.initialGlobalVolume = 64;
        player->tickHandler = LoggingTick;
        tickLog = {};
    }

    void TearDown() override {
        CloseAudioDevice(player);
        DestroyPlayer(player);
    }

    // After OpenAudioDevice (which clears the voices): voice 0 counts frames at full gain.
    void StartCounter() {
        MixVoice& v = player->voices[0];
        v.sample = &counter.sample;
        v.leftTarget = v.rightTarget = v.lastLeftTarget = v.lastRightTarget = 255;
        v.leftLevel = v.rightLevel = 255 * 256;
        v.direction = DIRECTION_FORWARD;
    }
};

// Waits (in real time) until the fill thread has rendered the given number of blocks.
bool WaitForBlocks(const Player* player, uint64_t blocks) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RenderedBlockCount(player) < blocks) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A few more polls, to see that it does not render more than asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

TEST_F(Driver, SizesFollowTheRate) {
    struct Case { uint32_t rate; int32_t block, ring, ramp, tick125; };
    const Case cases[] = {
        {11500, 232, 23200, 33, 230},
        {22500, 452, 45200, 65, 450},
        {44100, 884, 88400, 128, 882},
        {8000, 160, 16000, 23, 160},
        {192000, 3840, 384000, 557, 3840},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        player->voices[5].sample = &counter.sample;
        ASSERT_TRUE(OpenAudioDevice(player, c.rate));
        EXPECT_TRUE(HeadlessSoundIsOpen());
        EXPECT_EQ(HeadlessSoundRate(), c.rate);
        EXPECT_EQ(player->outputRate, c.rate);
        EXPECT_EQ(player->blockFrames, c.block);
        EXPECT_EQ(player->ringFrames, c.ring);
        EXPECT_EQ(player->rampFrames, c.ramp);
        EXPECT_EQ(player->rampReciprocal, 1.0f / float(c.ramp));
        player->play.bpm = 125;
        EXPECT_EQ(FramesPerTick(player), c.tick125);
        // The voice table is cleared, with own numbers and a step of 1.0.
        EXPECT_EQ(player->voices[5].sample, nullptr);
        for (int i = 0; i < VOICE_COUNT; ++i) {
            EXPECT_EQ(player->voices[i].number, i);
            EXPECT_EQ(player->voices[i].stepInt, 1u);
            EXPECT_EQ(player->voices[i].stepFrac, 0u);
        }
    }
}

TEST_F(Driver, OpenFailsWithoutFileOperationsOrDevice) {
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, nullptr);
    const uint32_t opens = HeadlessSoundOpenCount();
    EXPECT_FALSE(OpenAudioDevice(player, 44100));
    EXPECT_EQ(HeadlessSoundOpenCount(), opens);   // nothing else happens
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    HeadlessSetSoundOpenFails(true);
    EXPECT_FALSE(OpenAudioDevice(player, 44100));
    EXPECT_FALSE(StartPlayback(player, &song));   // no device: nothing starts
    HeadlessSetSoundOpenFails(false);
    EXPECT_FALSE(StartPlayback(player, nullptr));
    EXPECT_FALSE(StopPlayback(nullptr));
}

TEST_F(Driver, TempoGivesWholeFramesPerTick) {
    ASSERT_TRUE(OpenAudioDevice(player, 44100));
    struct Case { int32_t bpm, frames; };
    const Case cases[] = {{32, 3445}, {125, 882}, {255, 432}, {0, 110250}, {-7, 110250}, {1 << 30, 1}};
    for (const Case& c : cases) {
        player->play.bpm = c.bpm;
        EXPECT_EQ(FramesPerTick(player), c.frames) << c.bpm;
    }
}

TEST_F(Driver, BlocksAreCutAtTicks) {
    struct Case { int16_t bpm; int32_t tickFrames; };
    for (const Case& c : {Case{125, 882}, Case{32, 3445}}) {
        SCOPED_TRACE(c.bpm);
        ASSERT_TRUE(OpenAudioDevice(player, 44100));
        StartCounter();
        tickLog = {};
        song.defaultBpm = c.bpm;
        ASSERT_TRUE(StartPlayback(player, &song));
        // The pre-fill: ticks start at whole multiples of the tick length, the first before any
        // frame is mixed, and each in the block that holds its first frame.
        const size_t ticks = size_t((88400 + c.tickFrames - 1) / c.tickFrames);
        ASSERT_EQ(tickLog.frame.size(), ticks);
        for (size_t k = 0; k < ticks; ++k) {
            EXPECT_EQ(tickLog.frame[k], k * c.tickFrames) << k;
            EXPECT_EQ(tickLog.block[k], k * c.tickFrames / 884) << k;
        }
        // The ring holds the first 100 blocks in order, block 0 first.
        const int16_t* ring = HeadlessSoundRing();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(HeadlessSoundRingBytes(), 353600u);
        for (int32_t i = 0; i < 88400; ++i) {
            ASSERT_EQ(ring[2 * i], counter.storage[i]) << i;
            ASSERT_EQ(ring[2 * i + 1], counter.storage[i]) << i;
        }
        ASSERT_TRUE(StopPlayback(player));
        EXPECT_EQ(player->play.samplesLeftInTick, int32_t(ticks * c.tickFrames - 88400));
    }
    // At 125 bpm the first block holds one whole tick and 2 frames of the second; the second
    // tick's other 880 frames open block 1.
}

TEST(RingBookkeeping, PositionMapsToBlocksAcrossTheWrap) {
    InstallPlatform(HeadlessPlatform());
    const SoundDevice device = HeadlessSoundDevice();
    Player* player = CreatePlayer(&device);
    SetModuleFileCallbacks(player, MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    ASSERT_TRUE(OpenAudioDevice(player, 44100));
    struct Case { uint64_t bytes; int32_t block; };
    const Case cases[] = {{0, 0}, {3535, 0}, {3536, 1}, {353599, 99}, {353600, 0}, {353600 + 3536 * 7, 7},
                          {uint64_t(1) << 32, int32_t(((uint64_t(1) << 30) % 88400) / 884)}};
    for (const Case& c : cases) EXPECT_EQ(BlockAtBytes(player, c.bytes), c.block) << c.bytes;

    // Successive 32-bit readings across the wrap move the 64-bit position by the bytes played.
    PlayPosition p = {};
    EXPECT_EQ(AdvancePlayPosition(p, 0xFFFFF000u), 0xFFFFF000u);
    EXPECT_EQ(AdvancePlayPosition(p, 0x00000100u), 0x100000100u);
    EXPECT_EQ(AdvancePlayPosition(p, 0x00000100u), 0x100000100u);
    EXPECT_EQ(AdvancePlayPosition(p, 0x00010000u), 0x100010000u);
    CloseAudioDevice(player);
    DestroyPlayer(player);
}

TEST_F(Driver, FillThreadRefillsPlayedBlocksAndNeverJumpsAtTheWrap) {
    ASSERT_TRUE(OpenAudioDevice(player, 44100));
    StartCounter();
    ASSERT_TRUE(StartPlayback(player, &song));
    ASSERT_TRUE(WaitForBlocks(player, 100));
    EXPECT_EQ(RenderedBlockCount(player), 100u);   // nothing played yet: nothing to refill

    // The device plays three and a half blocks: blocks 0 to 2 are re-rendered, in order.
    HeadlessSoundAdvanceBytes(3536 * 3 + 1000);
    ASSERT_TRUE(WaitForBlocks(player, 103));
    EXPECT_EQ(RenderedBlockCount(player), 103u);
    const int16_t* ring = HeadlessSoundRing();
    for (int32_t i = 0; i < 3 * 884; ++i) ASSERT_EQ(ring[2 * i], counter.storage[88400 + i]) << i;

    // Jump to just before the 32-bit wrap (as after 6.8 hours), let the thread catch up, then
    // play 4 blocks across the wrap: exactly 4 more blocks are rendered.
    const uint32_t nearWrap = 0xFFFFFFFFu - 3536 * 2;
    HeadlessSoundSetPositionBytes(nearWrap);
    const uint64_t caughtUp = 103 + uint64_t((BlockAtBytes(player, nearWrap) - 3 + 100) % 100);
    ASSERT_TRUE(WaitForBlocks(player, caughtUp));
    EXPECT_EQ(RenderedBlockCount(player), caughtUp);
    HeadlessSoundAdvanceBytes(3536 * 4);
    ASSERT_TRUE(WaitForBlocks(player, caughtUp + 4));
    EXPECT_EQ(RenderedBlockCount(player), caughtUp + 4);
    EXPECT_LT(HeadlessSoundPositionBytes(), nearWrap);   // the 32-bit reading did wrap
    EXPECT_TRUE(StopPlayback(player));
}

TEST_F(Driver, StopBeforeTheThreadHasRunAndRestart) {
    ASSERT_TRUE(OpenAudioDevice(player, 22500));
    ASSERT_TRUE(StartPlayback(player, &song));
    EXPECT_TRUE(StopPlayback(player));   // right away: the thread may not have started yet
    EXPECT_TRUE(StopPlayback(player));   // a second stop releases nothing more
    const size_t ticks = tickLog.frame.size();

    // A second start resets the song and pre-fills again; the device starts on the new ring.
    HeadlessSoundAdvanceBytes(1808 * 10);
    ASSERT_TRUE(StartPlayback(player, &song));
    EXPECT_EQ(tickLog.frame.size(), 2 * ticks);
    EXPECT_EQ(RenderedBlockCount(player), 100u);
    EXPECT_EQ(HeadlessSoundPositionBytes(), 0u);
    HeadlessSoundAdvanceBytes(1808 * 2);
    ASSERT_TRUE(WaitForBlocks(player, 102));
    CloseAudioDevice(player);   // stops and joins the thread, then closes
    EXPECT_FALSE(HeadlessSoundIsOpen());
    EXPECT_EQ(HeadlessSoundRing(), nullptr);
    EXPECT_FALSE(StartPlayback(player, &song));
}

}  // namespace
