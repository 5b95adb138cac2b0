// kvdplay's tick watch on songs built in code, played through the driver on the headless device:
// where one pass ends (pattern loops do not end it, a jump back does) and which row starts at
// which frame. Everything happens within the driver's pre-fill of the first two seconds.
#include <gtest/gtest.h>

#include "app/kvdplay/tick_watch.h"
#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "player/song.h"
#include "tests/xm_builder.h"

namespace {

constexpr uint64_t TICK = 432;   // frames per tick at 255 bpm and 44100 Hz

double LibraryPassSeconds(const std::vector<uint8_t>& bytes) {
    Player* player = CreatePlayer(nullptr);
    EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size())));
    const double seconds = PlayerPassSeconds(player);
    DestroyPlayer(player);
    return seconds;
}

uint64_t PassEndOf(const XmModule& m) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    const SoundDevice sound = HeadlessSoundDevice();
    Player* player = CreatePlayer(&sound);
    UseMemoryFiles(player);
    EXPECT_TRUE(OpenAudioDevice(player, 44100));
    const std::vector<uint8_t> bytes = BuildXm(m);
    Song* song = LoadXmBytes(player, bytes);
    EXPECT_NE(song, nullptr);
    uint64_t end = 0;
    if (song) {
        WatchSong(song);
        EXPECT_TRUE(StartPlayback(player, song));
        end = PassEndFrame();
        FreeSong(player, song);
    }
    CloseAudioDevice(player);
    DestroyPlayer(player);

    // The library's own pass length, without a device or a thread, agrees with the watch.
    if (end != NO_FRAME) {
        EXPECT_EQ(LibraryPassSeconds(bytes), double(end) / 44100);
    }
    return end;
}

TEST(TickWatch, PatternLoopsDoNotEndThePassButComingBackDoes) {
    // Rows 0..3 three times (E60 on row 0, E62 on row 3), rows 4..15, then the song restarts.
    XmModule loop;
    loop.speed = 2;
    loop.bpm = 255;
    loop.patterns[0].rows = 16;
    loop.patterns[0].cells = XmEmptyCells(loop, 16);
    XmCellAt(loop, 0, 0, 0) = {0, 0, 0, 14, 0x60};
    XmCellAt(loop, 0, 3, 1) = {0, 0, 0, 14, 0x62};
    EXPECT_EQ(PassEndOf(loop), 24 * 2 * TICK);
    // The sixth row tick plays row 1 of the second time round.
    const RowAtFrame r = RowPlayingAt(5 * 2 * TICK + 100);
    EXPECT_EQ(r.frame, 5 * 2 * TICK);
    EXPECT_EQ(r.order, 0);
    EXPECT_EQ(r.row, 1);

    // Two orders of 8 rows; a position jump on row 2 of the second goes back to the first.
    XmModule jump;
    jump.speed = 1;
    jump.bpm = 255;
    jump.songLength = 2;
    jump.orderTable[1] = 1;
    jump.patterns.resize(2);
    for (XmPattern& p : jump.patterns) {
        p.rows = 8;
        p.cells = XmEmptyCells(jump, 8);
    }
    XmCellAt(jump, 1, 2, 0) = {0, 0, 0, 11, 0};
    EXPECT_EQ(PassEndOf(jump), 11 * TICK);

    // A break to row 10 of an 8-row pattern plays its row 0; a jump back to that order later
    // plays (1, 0) again and ends the pass there: row ticks (0,0) (1,0) (1,1) (1,2) (1,3), then (1,0).
    XmModule breakPast = jump;
    breakPast.patterns[1].cells = XmEmptyCells(breakPast, 8);
    XmCellAt(breakPast, 0, 0, 0) = {0, 0, 0, 13, 0x10};
    XmCellAt(breakPast, 1, 3, 0) = {0, 0, 0, 11, 1};
    EXPECT_EQ(PassEndOf(breakPast), 5 * TICK);

    // A song that never comes back within the pre-fill has no end yet.
    XmModule longSong;
    longSong.patterns[0].cells = XmEmptyCells(longSong);
    EXPECT_EQ(PassEndOf(longSong), NO_FRAME);
    EXPECT_EQ(LibraryPassSeconds(BuildXm(longSong)), 64 * 6 * 882 / 44100.0);   // the library plays on
}

}  // namespace
