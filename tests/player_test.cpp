// The player as a library (player/kvdplayer.h): loading with its reasons, the song's facts,
// offline rendering, position and jumps, and two players side by side in one process: each
// renders exactly what it renders alone, and freeing one song never touches the other player.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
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
#include "tests/xm_builder.h"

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

// --- What a program asks beyond playing: subsongs, samples' facts, cells, stems ---

namespace {

// Orders 0..3 on patterns 0, 1, 2, 2 of four rows each: pattern 0 jumps back to order 0 (the
// song from its start never leaves it), pattern 2 jumps to order 1; so orders 1-2 and order 3
// are parts the start never reaches. Channel 0 plays a 16-bit looped sample, channel 1 an 8-bit
// one-shot, each from row 0 of every pattern.
std::vector<uint8_t> SubsongModule() {
    XmModule m;
    m.channelCount = 2;
    m.songLength = 4;
    const uint8_t orders[] = {0, 1, 2, 2};
    std::memcpy(m.orderTable, orders, sizeof orders);
    m.patterns.assign(3, XmPattern{});
    for (int p = 0; p < 3; ++p) {
        m.patterns[size_t(p)].rows = 4;
        m.patterns[size_t(p)].cells = XmEmptyCells(m, 4);
        XmCellAt(m, p, 0, 0) = {49, 1, 0, 0, 0};
        XmCellAt(m, p, 0, 1) = {61, 2, 0x30, 0, 0};
    }
    XmCellAt(m, 0, 3, 1) = {0, 0, 0, 0x0B, 0};   // back to order 0
    XmCellAt(m, 2, 3, 1) = {0, 0, 0, 0x0B, 1};   // back to order 1
    std::vector<int16_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t((i % 16) * 3000 - 22000);
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode16(wave), 1 | 16, 16 * 2, 32 * 2));
    std::vector<int8_t> once(500);
    for (size_t i = 0; i < once.size(); ++i) once[i] = int8_t(int(i * 37 % 200) - 100);
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8(once)));
    return BuildXm(m);
}

}  // namespace

TEST(PlayerExtras, SubsongsSamplesAndCells) {
    Player* player = CreatePlayer(nullptr);
    const std::vector<uint8_t> bytes = SubsongModule();
    ASSERT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size()))) << PlayerLoadError(player);

    // Subsongs: from order 0, 1 and 3; a row lasts 6 ticks of 20 ms at 125 bpm.
    int32_t firsts[8] = {};
    ASSERT_EQ(PlayerSubsongs(player, firsts, 8), 3);
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(firsts[1], 1);
    EXPECT_EQ(firsts[2], 3);
    const double rows[] = {4, 8, 12};   // 0 | 1, 2 | 3, 1, 2 until order 1 comes round
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(PlayerPassSecondsFrom(player, firsts[k]), rows[k] * 0.12, 0.001) << k;
    EXPECT_EQ(PlayerSubsongs(player, firsts, 1), 1);

    // The samples as stored: bit depth and loop in frames.
    PlayerInstrumentInfo looped = {}, once = {};
    ASSERT_TRUE(PlayerGetInstrumentInfo(player, 0, &looped));
    ASSERT_TRUE(PlayerGetInstrumentInfo(player, 1, &once));
    EXPECT_EQ(looped.samples[0].bits, 16);
    EXPECT_EQ(looped.samples[0].frames, 64u);
    EXPECT_EQ(looped.samples[0].loop, 'f');
    EXPECT_EQ(looped.samples[0].loopStart, 16u);
    EXPECT_EQ(looped.samples[0].loopLength, 32u);
    EXPECT_EQ(once.samples[0].bits, 8);
    EXPECT_EQ(once.samples[0].loop, 'n');

    // Cells, and nothing outside the song.
    PlayerCell cell = {};
    EXPECT_EQ(PlayerPatternRows(player, 3), 4);
    EXPECT_EQ(PlayerPatternRows(player, 4), 0);
    ASSERT_TRUE(PlayerGetCell(player, 2, 3, 1, &cell));
    EXPECT_EQ(cell.effect, 0x0B);
    EXPECT_EQ(cell.parameter, 1);
    ASSERT_TRUE(PlayerGetCell(player, 1, 0, 1, &cell));
    EXPECT_EQ(cell.note, 61);
    EXPECT_EQ(cell.volume, 0x30);
    EXPECT_FALSE(PlayerGetCell(player, 1, 4, 0, &cell));
    EXPECT_FALSE(PlayerGetCell(player, 1, 0, 2, &cell));
    EXPECT_FALSE(PlayerGetCell(player, -1, 0, 0, &cell));
    DestroyPlayer(player);
}

TEST(PlayerExtras, StemsAddUpToTheMixAndMutingTakesOneOut) {
    // The float mix, the stems by channel and by instrument, and the mix with channel 1 muted,
    // each rendered from the start: the stems add up to the mix, and the muted mix is the mix
    // without channel 1's stem, within float rounding. The 16-bit frames are the mix's.
    const std::vector<uint8_t> bytes = SubsongModule();
    constexpr int32_t N = 6000;
    struct Render {
        std::vector<int16_t> pcm = std::vector<int16_t>(2 * N);
        std::vector<float> mix = std::vector<float>(2 * N);
        std::vector<std::vector<float>> stems;
    };
    const auto render = [&](PlayerStems stems, uint32_t muted) {
        Render r;
        Player* player = CreatePlayer(nullptr);
        EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size())));
        PlayerSetStems(player, stems);
        PlayerSetMutedChannels(player, muted);
        EXPECT_TRUE(PlayerBeginRender(player, 22050));
        r.stems.assign(size_t(PlayerStemCount(player)), std::vector<float>(2 * N));
        std::vector<float*> pointers;
        for (auto& s : r.stems) pointers.push_back(s.data());
        // Pieces of odd sizes, across blocks.
        for (int32_t done = 0, piece = 1; done < N; done += piece, piece = piece * 3 % 997 + 1) {
            piece = std::min(piece, N - done);
            std::vector<float*> at;
            for (float* p : pointers) at.push_back(p + 2 * done);
            EXPECT_EQ(PlayerRenderTo(player, r.pcm.data() + 2 * done, r.mix.data() + 2 * done, at.empty() ? nullptr : at.data(), piece), piece);
        }
        DestroyPlayer(player);
        return r;
    };
    const Render plain = render(PlayerStems::None, 0);
    const Render channels = render(PlayerStems::ByChannel, 0);
    const Render instruments = render(PlayerStems::ByInstrument, 0);
    const Render muted = render(PlayerStems::None, 1u << 1);
    ASSERT_EQ(channels.stems.size(), 2u);
    ASSERT_EQ(instruments.stems.size(), 2u);
    for (size_t i = 0; i < size_t(2 * N); ++i) {
        EXPECT_NEAR(channels.stems[0][i] + channels.stems[1][i], plain.mix[i], 0.01f) << i;
        EXPECT_NEAR(instruments.stems[0][i] + instruments.stems[1][i], plain.mix[i], 0.01f) << i;
        EXPECT_NEAR(muted.mix[i], plain.mix[i] - channels.stems[1][i], 0.01f) << i;
        EXPECT_EQ(plain.pcm[i], int16_t(std::lrint(std::clamp(plain.mix[i], -32768.0f, 32767.0f)))) << i;
        if (HasFailure()) break;
    }
    // Both channels sound: the sums show something.
    float loudest[2] = {};
    for (size_t i = 0; i < size_t(2 * N); ++i)
        for (int c = 0; c < 2; ++c) loudest[c] = std::max(loudest[c], std::abs(channels.stems[size_t(c)][i]));
    EXPECT_GT(loudest[0], 100.0f);
    EXPECT_GT(loudest[1], 100.0f);
}
