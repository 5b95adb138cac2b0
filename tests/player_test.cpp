// The player as a library (player/kvdplayer.h): loading with its reasons, the song's facts,
// offline rendering, position and jumps, and two players side by side in one process: each
// renders exactly what it renders alone, and freeing one song never touches the other player.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/player.h"
#include "player/song.h"

namespace {

const std::string DATA = KVD_TEST_DATA;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Player* PlayerWith(const std::string& module) {
    Player* player = CreatePlayer(nullptr);
    EXPECT_TRUE(PlayerLoadFile(player, (DATA + "/" + module).c_str(), PLAYER_MAX_FILE_BYTES))
        << module << ": " << PlayerLoadError(player);
    return player;
}

// count frames of the module rendered alone at the rate, in one call.
std::vector<int16_t> RenderAlone(const std::string& module, uint32_t rate, int32_t count) {
    Player* player = PlayerWith(module);
    EXPECT_TRUE(PlayerBeginRender(player, rate));
    std::vector<int16_t> frames(size_t(count) * 2);
    EXPECT_EQ(PlayerRender(player, frames.data(), count), count);
    DestroyPlayer(player);
    return frames;
}

// --- Two players in one process ---

TEST(TwoPlayers, InterleavedBlockByBlockEachRendersWhatItRendersAlone) {
    struct Case {
        const char* moduleA;
        uint32_t rateA;
        int32_t chunkA;   // frames per call
        const char* moduleB;
        uint32_t rateB;
        int32_t chunkB;
    };
    const Case cases[] = {
        {"njam-data--dali.xm", 44100, 884, "vor--mph.xm", 44100, 884},            // a block each
        {"vor--mph.xm", 22500, 1000, "ballz-data--finalman-quickie.xm", 11500, 333},
        {"clanlib-doc--clanbeat.xm", 44100, 1, "njam-data--dali.xm", 22500, 4096},
        {"njam-data--dali.xm", 44100, 700, "njam-data--dali.xm", 11500, 700},      // one module, two rates
    };
    constexpr int32_t FRAMES = 3 * 44100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.moduleA) + " and " + c.moduleB);
        const int32_t framesA = int32_t(int64_t(FRAMES) * c.rateA / 44100);
        const int32_t framesB = int32_t(int64_t(FRAMES) * c.rateB / 44100);
        const std::vector<int16_t> aloneA = RenderAlone(c.moduleA, c.rateA, framesA);
        const std::vector<int16_t> aloneB = RenderAlone(c.moduleB, c.rateB, framesB);

        Player* a = PlayerWith(c.moduleA);
        Player* b = PlayerWith(c.moduleB);
        ASSERT_TRUE(PlayerBeginRender(a, c.rateA));
        ASSERT_TRUE(PlayerBeginRender(b, c.rateB));
        std::vector<int16_t> outA(aloneA.size()), outB(aloneB.size());
        int32_t doneA = 0, doneB = 0;
        while (doneA < framesA || doneB < framesB) {
            if (doneA < framesA) doneA += PlayerRender(a, outA.data() + 2 * doneA, std::min(c.chunkA, framesA - doneA));
            if (doneB < framesB) doneB += PlayerRender(b, outB.data() + 2 * doneB, std::min(c.chunkB, framesB - doneB));
        }
        EXPECT_TRUE(outA == aloneA);
        EXPECT_TRUE(outB == aloneB);
        DestroyPlayer(a);
        DestroyPlayer(b);
    }
}

TEST(TwoPlayers, FreeingOneSongLeavesTheOtherPlaying) {
    constexpr int32_t HALF = 44100;
    const std::vector<int16_t> alone = RenderAlone("vor--mph.xm", 44100, 2 * HALF);
    Player* keeps = PlayerWith("vor--mph.xm");
    Player* frees = PlayerWith("njam-data--dali.xm");
    ASSERT_TRUE(PlayerBeginRender(keeps, 44100));
    ASSERT_TRUE(PlayerBeginRender(frees, 44100));
    std::vector<int16_t> out(alone.size()), scratch(2 * 1000);
    ASSERT_EQ(PlayerRender(keeps, out.data(), HALF), HALF);
    ASSERT_EQ(PlayerRender(frees, scratch.data(), 1000), 1000);

    // The other player's song goes in the middle of both renders, then the other player.
    ASSERT_TRUE(FreeSong(frees, frees->song));
    EXPECT_FALSE(PlayerHasSong(frees));
    EXPECT_EQ(PlayerRender(frees, scratch.data(), 1000), 0);   // nothing left to render
    DestroyPlayer(frees);
    ASSERT_EQ(PlayerRender(keeps, out.data() + 2 * HALF, HALF), HALF);
    EXPECT_TRUE(out == alone);
    DestroyPlayer(keeps);
}

// --- Loading ---

TEST(PlayerLoad, FailuresSayWhyAndKeepTheSongThatWasThere) {
    const std::string bad = (std::filesystem::temp_directory_path() / "kvd_player_test_not_a_module.xm").string();
    {
        std::ofstream out(bad, std::ios::binary);
        out << "This is not an XM module, not even close.";
    }
    struct Case {
        std::string path;
        int64_t maxBytes;
        const char* reason;   // a part of the message
    };
    const Case cases[] = {
        {DATA + "/no-such-module.xm", PLAYER_MAX_FILE_BYTES, "cannot be opened"},
        {DATA, PLAYER_MAX_FILE_BYTES, "folder"},
        {DATA + "/vor--mph.xm", 7739, "too large"},                 // one byte over the limit
        {bad, PLAYER_MAX_FILE_BYTES, "not a module"},
    };
    Player* player = PlayerWith("clanlib-doc--clanbeat.xm");
    PlayerSongInfo before = {};
    ASSERT_TRUE(PlayerGetSongInfo(player, &before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(PlayerLoadFile(player, c.path.c_str(), c.maxBytes));
        EXPECT_NE(std::string(PlayerLoadError(player)).find(c.reason), std::string::npos) << PlayerLoadError(player);
        PlayerSongInfo info = {};
        ASSERT_TRUE(PlayerGetSongInfo(player, &info));
        EXPECT_STREQ(info.name, before.name);
    }
    std::filesystem::remove(bad);

    EXPECT_TRUE(PlayerLoadFile(player, (DATA + "/vor--mph.xm").c_str(), 7740));   // exactly the limit
    EXPECT_STREQ(PlayerLoadError(player), "no error");
    const std::vector<uint8_t> bytes = ReadBytes(DATA + "/njam-data--dali.xm");
    EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size())));
    EXPECT_FALSE(PlayerLoadMemory(player, bytes.data(), int64_t{1} << 31));
    EXPECT_FALSE(PlayerLoadMemory(player, bytes.data(), -1));
    DestroyPlayer(player);

    // Null players and names do nothing.
    EXPECT_FALSE(PlayerLoadFile(nullptr, bad.c_str(), 100));
    Player* empty = CreatePlayer(nullptr);
    EXPECT_FALSE(PlayerLoadFile(empty, nullptr, 100));
    EXPECT_FALSE(PlayerHasSong(empty));
    EXPECT_FALSE(PlayerBeginRender(empty, 44100));
    EXPECT_EQ(PlayerPassSeconds(empty), -1.0);
    DestroyPlayer(empty);
    DestroyPlayer(nullptr);
}

// --- Facts, position and jumps ---

TEST(PlayerFacts, WhatTheSongHolds) {
    Player* player = PlayerWith("vor--mph.xm");
    PlayerSongInfo info = {};
    ASSERT_TRUE(PlayerGetSongInfo(player, &info));
    EXPECT_STREQ(info.name, "VoR Theme");
    EXPECT_EQ(info.channelCount, 8);
    EXPECT_EQ(info.storedPatternCount, 9);
    EXPECT_EQ(info.playedPatternCount, 8);
    EXPECT_EQ(info.instrumentCount, 7);
    EXPECT_EQ(info.sampleCount, 6);
    EXPECT_EQ(info.sampleFrames, 600u);
    EXPECT_EQ(info.songLength, 14);
    EXPECT_TRUE(info.linearFrequencies);
    EXPECT_EQ(info.initialSpeed, 9);
    EXPECT_EQ(info.initialTempo, 125);
    EXPECT_EQ(info.fileTempo, 125);
    // kvdplay info gives 1:37.920 for one pass.
    EXPECT_NEAR(PlayerPassSeconds(player), 97.92, 0.0005);

    int32_t samples = 0;
    for (int32_t i = 0; i < info.instrumentCount; ++i) {
        PlayerInstrumentInfo instrument = {};
        ASSERT_TRUE(PlayerGetInstrumentInfo(player, i, &instrument));
        samples += instrument.sampleCount;
    }
    EXPECT_EQ(samples, info.sampleCount);
    PlayerInstrumentInfo none = {};
    EXPECT_FALSE(PlayerGetInstrumentInfo(player, -1, &none));
    EXPECT_FALSE(PlayerGetInstrumentInfo(player, info.instrumentCount, &none));
    DestroyPlayer(player);
}

TEST(PlayerFacts, PositionAndJumpToAnOrder) {
    Player* player = PlayerWith("vor--mph.xm");
    std::vector<int16_t> frames(2 * 44100);
    EXPECT_EQ(PlayerRender(player, frames.data(), 100), 0);   // not begun
    ASSERT_TRUE(PlayerBeginRender(player, 44100));
    EXPECT_FALSE(PlayerBeginRender(player, 999));
    PlayerPosition p = PlayerGetPosition(player);
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.tick, 0);
    // One block: the first tick (speed 9, 882 frames a tick) and the start of the second.
    ASSERT_EQ(PlayerRender(player, frames.data(), 884), 884);
    p = PlayerGetPosition(player);
    EXPECT_EQ(p.order, 0);
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.tick, 2);

    EXPECT_FALSE(PlayerJumpToOrder(player, 14));
    EXPECT_FALSE(PlayerJumpToOrder(player, -1));
    ASSERT_TRUE(PlayerJumpToOrder(player, 5));
    ASSERT_EQ(PlayerRender(player, frames.data(), 884), 884);
    p = PlayerGetPosition(player);
    EXPECT_EQ(p.order, 5);
    EXPECT_EQ(p.row, 0);

    // Beginning again plays from the start, the same as the first time.
    ASSERT_TRUE(PlayerBeginRender(player, 44100));
    std::vector<int16_t> again(frames.size());
    ASSERT_EQ(PlayerRender(player, again.data(), 44100), 44100);
    EXPECT_TRUE(again == RenderAlone("vor--mph.xm", 44100, 44100));
    DestroyPlayer(player);
}

// --- Against the driver and a device (threads) ---

// Offline rendering hands out exactly what the driver hands a device: the pre-filled ring.
TEST(PlayerThreads, OfflineRenderIsWhatTheDeviceIsHanded) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    const SoundDevice device = HeadlessSoundDevice();
    for (uint32_t rate : {44100u, 22500u, 11500u}) {
        SCOPED_TRACE(rate);
        Player* live = CreatePlayer(&device);
        ASSERT_TRUE(StartMusic(live, (DATA + "/njam-data--dali.xm").c_str(), rate));
        ASSERT_TRUE(PlayerStartPlayback(live));
        const int32_t ringFrames = PlayerRingFrames(live);
        ASSERT_EQ(HeadlessSoundRingBytes(), uint32_t(ringFrames) * 4);
        const std::vector<int16_t> ring(HeadlessSoundRing(), HeadlessSoundRing() + 2 * ringFrames);
        PlayerCloseDevice(live);
        DestroyPlayer(live);
        EXPECT_TRUE(RenderAlone("njam-data--dali.xm", rate, ringFrames) == ring);
    }
}

// A player playing through its device goes on while another player's song is freed.
TEST(PlayerThreads, FreeingAnotherPlayersSongDoesNotStopPlayback) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    const SoundDevice device = HeadlessSoundDevice();
    Player* live = CreatePlayer(&device);
    ASSERT_TRUE(StartMusic(live, (DATA + "/vor--mph.xm").c_str(), 22500));
    ASSERT_TRUE(PlayerStartPlayback(live));
    Player* other = PlayerWith("njam-data--dali.xm");
    ASSERT_TRUE(PlayerBeginRender(other, 22500));
    std::vector<int16_t> frames(2 * 1000);
    PlayerRender(other, frames.data(), 1000);
    DestroyPlayer(other);   // frees its song

    // The device plays on: the fill thread re-renders the blocks it has left.
    HeadlessSoundAdvanceBytes(uint32_t(PlayerBlockFrames(live)) * 4 * 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (PlayerRenderedBlocks(live) < 103 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(PlayerRenderedBlocks(live), 103u);
    EXPECT_TRUE(PlayerHasSong(live));
    DestroyPlayer(live);
    EXPECT_FALSE(HeadlessSoundIsOpen());
}

}  // namespace
