// Start, stop and FreeSong while the fill thread renders a real module, with a third thread
// moving the device position as a device would. Run under ThreadSanitizer (label threads).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/formats/formats.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"

namespace {

TEST(PlaybackThreads, StartStopAndFreeSongWhileTheFillThreadRuns) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    const SoundDevice sound = HeadlessSoundDevice();
    Player* player = CreatePlayer(&sound);
    UseMemoryFiles(player);
    ASSERT_TRUE(OpenAudioDevice(player, 22500));
    const uint32_t blockBytes = uint32_t(player->blockFrames) * 4;

    std::atomic<bool> playing{true};
    std::thread device([&] {
        while (playing.load()) {
            HeadlessSoundAdvanceBytes(blockBytes / 3);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 3; ++round) {
        Song* song = CreateSong(player, KVD_TEST_DATA "/njam-data--dali.xm");
        ASSERT_NE(song, nullptr) << LastLoadError(player);
        ASSERT_TRUE(StartPlayback(player, song));
        const uint64_t start = RenderedBlockCount(player);
        while (RenderedBlockCount(player) < start + 20) std::this_thread::yield();
        if (round == 1) {
            EXPECT_TRUE(StopPlayback(player));
            const uint64_t stopped = RenderedBlockCount(player);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(RenderedBlockCount(player), stopped);   // nothing renders after a stop
        }
        EXPECT_TRUE(FreeSong(player, song));   // waits for the block in progress, stops, frees
    }
    // A restart straight after a start, and a close while the thread runs.
    Song* song = CreateSong(player, KVD_TEST_DATA "/vor--mph.xm");
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(StartPlayback(player, song));
    ASSERT_TRUE(StartPlayback(player, song));
    while (RenderedBlockCount(player) < 110) std::this_thread::yield();
    CloseAudioDevice(player);
    playing.store(false);
    device.join();
    EXPECT_TRUE(FreeSong(player, song));
    DestroyPlayer(player);
}

}  // namespace
