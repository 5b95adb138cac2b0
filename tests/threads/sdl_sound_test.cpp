// The SDL sound device under the fill thread: SDL's audio thread copies the looping ring while
// the fill thread re-renders the blocks it has left. Under ThreadSanitizer a missing hand-over
// between the two shows as a data race once the callback has gone once round the ring (about two
// seconds) and copies re-rendered blocks. SDL's disk driver plays in real time into /dev/null.
#ifdef KVD_HAVE_SDL
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/headless/headless.h"
#include "platform/sdl/sdl_sound.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/player.h"
#include "player/song.h"
#include "tests/xm_builder.h"

namespace {

TEST(SdlSoundThreads, CallbackCopiesBlocksTheFillThreadRendered) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    InstallPlatform(HeadlessPlatform());
    const SoundDevice device = SdlSoundDevice();
    Player* player = CreatePlayer(&device);
    UseMemoryFiles(player);
    if (!OpenAudioDevice(player, 44100)) {
        DestroyPlayer(player);
        GTEST_SKIP() << "SDL's disk audio driver cannot be opened";
    }

    // A note on a looping sample, so that every block holds sound.
    XmModule m;
    m.patterns[0].cells = XmEmptyCells(m);
    XmCellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    std::vector<int8_t> wave(64);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int8_t(i < 32 ? 100 : -100);
    m.instruments.push_back(XmOneSampleInstrument(DeltaEncode8(wave), 1, 0, 64));
    Song* song = LoadXmBytes(player, BuildXm(m));
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(StartPlayback(player, song));

    // Past one whole ring and a few blocks of the second time round.
    const uint64_t target = uint64_t(player->ringFrames) * 4 + uint64_t(player->blockFrames) * 4 * 8;
    PlayPosition heard = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint64_t played = 0;
    while (played < target && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        played = AdvancePlayPosition(heard, device.positionBytes(device.user));
    }
    EXPECT_GE(played, target);
    EXPECT_GT(RenderedBlockCount(player), uint64_t(100));   // the fill thread did re-render

    EXPECT_TRUE(FreeSong(player, song));
    CloseAudioDevice(player);
    DestroyPlayer(player);
}

}  // namespace
#endif
