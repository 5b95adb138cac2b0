// Start, stop and FreeSong while the fill thread renders a real module, with a third thread
// moving the device position as a device would. Run under ThreadSanitizer (label threads).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/module_file.h"
#include "player/song.h"

namespace {

TEST(PlaybackThreads, StartStopAndFreeSongWhileTheFillThreadRuns) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    SetModuleFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    ASSERT_TRUE(OpenAudioDevice(22500));
    const uint32_t blockBytes = uint32_t(blockFrames) * 4;

    std::atomic<bool> playing{true};
    std::thread device([&] {
        while (playing.load()) {
            HeadlessSoundAdvanceBytes(blockBytes / 3);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 3; ++round) {
        Song* song = CreateSong(KVD_TEST_DATA "/njam-data--dali.xm");
        ASSERT_NE(song, nullptr) << LastLoadError();
        ASSERT_TRUE(StartPlayback(song));
        const uint64_t start = RenderedBlockCount();
        while (RenderedBlockCount() < start + 20) std::this_thread::yield();
        if (round == 1) {
            EXPECT_TRUE(StopPlayback(song));
            const uint64_t stopped = RenderedBlockCount();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(RenderedBlockCount(), stopped);   // nothing renders after a stop
        }
        EXPECT_TRUE(FreeSong(song));   // waits for the block in progress, stops, frees
    }
    // A restart straight after a start, and a close while the thread runs.
    Song* song = CreateSong(KVD_TEST_DATA "/vor--mph.xm");
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(StartPlayback(song));
    ASSERT_TRUE(StartPlayback(song));
    while (RenderedBlockCount() < 110) std::this_thread::yield();
    CloseAudioDevice();
    playing.store(false);
    device.join();
    EXPECT_TRUE(FreeSong(song));
}

}  // namespace
