// The player's pass watch (player/kvdplayer.h) on songs built in code: where one pass and N
// passes end (a pattern loop does not end one, coming back does, a break past a pattern's end
// plays its row 0), the same live through the fill thread, offline through PlayerRender and
// measured without mixing, at any rate; which row starts at which frame; a jump counting passes
// afresh. Live playback stays within the driver's pre-fill of the first two seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/headless/headless.h"
#include "player/driver.h"
#include "player/kvdplayer.h"
#include "player/module_file.h"
#include "tests/xm_builder.h"

namespace {

// Frames per tick at 255 bpm: rate * 2.5 / 255, rounded down.
uint64_t TickFrames(uint32_t rate) { return uint64_t(rate) * 5 / 510; }

// Rows 0..3 three times (E60 on row 0, E62 on row 3), rows 4..15, then the song restarts: 24
// rows of 2 ticks.
XmModule PatternLoopSong() {
    XmModule m;
    m.speed = 2;
    m.bpm = 255;
    m.patterns[0].rows = 16;
    m.patterns[0].cells = XmEmptyCells(m, 16);
    XmCellAt(m, 0, 0, 0) = {0, 0, 0, 14, 0x60};
    XmCellAt(m, 0, 3, 1) = {0, 0, 0, 14, 0x62};
    return m;
}

// Two orders of 8 rows at speed 1; a position jump on row 2 of the second goes back to the
// first: 11 rows.
XmModule JumpBackSong() {
    XmModule m;
    m.speed = 1;
    m.bpm = 255;
    m.songLength = 2;
    m.orderTable[1] = 1;
    m.patterns.resize(2);
    for (XmPattern& p : m.patterns) {
        p.rows = 8;
        p.cells = XmEmptyCells(m, 8);
    }
    XmCellAt(m, 1, 2, 0) = {0, 0, 0, 11, 0};
    return m;
}

// A break to row 10 of an 8-row pattern plays its row 0; a jump back to that order later plays
// (1, 0) again and ends the pass there: row ticks (0,0) (1,0) (1,1) (1,2) (1,3), then (1,0).
XmModule BreakPastTheEndSong() {
    XmModule m = JumpBackSong();
    m.patterns[1].cells = XmEmptyCells(m, 8);
    XmCellAt(m, 0, 0, 0) = {0, 0, 0, 13, 0x10};
    XmCellAt(m, 1, 3, 0) = {0, 0, 0, 11, 1};
    return m;
}

// 64 rows at speed 6 and 125 bpm: longer than the pre-fill.
XmModule LongSong() {
    XmModule m;
    m.patterns[0].cells = XmEmptyCells(m);
    return m;
}

Player* Loaded(const std::vector<uint8_t>& bytes, const SoundDevice* device = nullptr) {
    Player* player = CreatePlayer(device);
    EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size()))) << PlayerLoadError(player);
    return player;
}

// Plays through the headless device: StartPlayback pre-fills the ring (two seconds) on this
// thread, then the fill thread waits for a device that does not move. rowAt, when not null, is
// asked for the row at rowFrame while the device is open.
uint64_t LivePassEnd(const std::vector<uint8_t>& bytes, uint32_t rate, int32_t passes,
                     uint64_t rowFrame = 0, PlayerRowStart* rowAt = nullptr) {
    InstallPlatform(HeadlessPlatform());
    HeadlessSetSoundOpenFails(false);
    const SoundDevice sound = HeadlessSoundDevice();
    Player* player = CreatePlayer(&sound);
    UseMemoryFiles(player);
    EXPECT_TRUE(OpenAudioDevice(player, rate));
    EXPECT_TRUE(PlayerLoadMemory(player, bytes.data(), int64_t(bytes.size())));
    PlayerWatchPasses(player, passes);
    EXPECT_TRUE(PlayerStartPlayback(player));
    const uint64_t end = PlayerPassEndFrame(player);
    if (rowAt) *rowAt = PlayerRowAtFrame(player, rowFrame);
    DestroyPlayer(player);
    return end;
}

// Renders frames frames offline, in pieces that do not fall on blocks or ticks.
uint64_t OfflinePassEnd(const std::vector<uint8_t>& bytes, uint32_t rate, int32_t passes, uint64_t frames,
                        uint64_t rowFrame = 0, PlayerRowStart* rowAt = nullptr) {
    Player* player = Loaded(bytes);
    PlayerWatchPasses(player, passes);
    EXPECT_TRUE(PlayerBeginRender(player, rate));
    std::vector<int16_t> out(2 * 1001);
    for (uint64_t done = 0; done < frames;) done += uint64_t(PlayerRender(player, out.data(), int32_t(std::min<uint64_t>(1001, frames - done))));
    const uint64_t end = PlayerPassEndFrame(player);
    if (rowAt) *rowAt = PlayerRowAtFrame(player, rowFrame);
    DestroyPlayer(player);
    return end;
}

uint64_t MeasuredPassEnd(const std::vector<uint8_t>& bytes, uint32_t rate, int32_t passes, uint64_t capFrames) {
    Player* player = Loaded(bytes);
    const uint64_t end = PlayerMeasurePasses(player, rate, passes, capFrames, nullptr);
    DestroyPlayer(player);
    return end;
}

constexpr uint64_t PREFILL_44100 = 100 * 884;   // the ring's frames at 44100 Hz

TEST(PassWatch, OnePassEndsWhereTheSongComesRound) {
    const uint64_t tick = TickFrames(44100);
    const struct {
        const char* name;
        XmModule module;
        uint64_t end;    // frames at 44100 Hz
    } cases[] = {
        {"pattern loops do not end it", PatternLoopSong(), 24 * 2 * tick},
        {"a jump back does", JumpBackSong(), 11 * tick},
        {"a break past the end plays row 0", BreakPastTheEndSong(), 5 * tick},
        {"not within the pre-fill", LongSong(), PLAYER_NO_FRAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = BuildXm(c.module);
        EXPECT_EQ(LivePassEnd(bytes, 44100, 1), c.end);
        EXPECT_EQ(OfflinePassEnd(bytes, 44100, 1, PREFILL_44100), c.end);
        EXPECT_EQ(MeasuredPassEnd(bytes, 44100, 1, PREFILL_44100), c.end);
        Player* player = Loaded(bytes);
        const double seconds = c.end == PLAYER_NO_FRAME ? 64 * 6 * 882 / 44100.0 : double(c.end) / 44100;
        EXPECT_EQ(PlayerPassSeconds(player), seconds);   // measured on until it comes round
        DestroyPlayer(player);
    }
}

TEST(PassWatch, EveryRateAndNumberOfPassesAgree) {
    const struct {
        const char* name;
        XmModule module;
        uint64_t ticks;   // in one pass
    } songs[] = {{"pattern loop", PatternLoopSong(), 24 * 2}, {"jump back", JumpBackSong(), 11}};
    for (const auto& s : songs) {
        const std::vector<uint8_t> bytes = BuildXm(s.module);
        for (uint32_t rate : {11500u, 22500u, 44100u, 48000u}) {
            for (int32_t passes : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << s.name << " at " << rate << " Hz, " << passes << " passes");
                const uint64_t end = uint64_t(passes) * s.ticks * TickFrames(rate);
                EXPECT_EQ(LivePassEnd(bytes, rate, passes), end);
                EXPECT_EQ(OfflinePassEnd(bytes, rate, passes, end + 1000), end);
                EXPECT_EQ(MeasuredPassEnd(bytes, rate, passes, end + 1), end);
                EXPECT_EQ(MeasuredPassEnd(bytes, rate, passes, end), PLAYER_NO_FRAME);   // the cap comes first
            }
        }
    }
    // No passes wanted: the end never comes.
    EXPECT_EQ(OfflinePassEnd(BuildXm(JumpBackSong()), 44100, 0, PREFILL_44100), PLAYER_NO_FRAME);
}

TEST(PassWatch, TheRowThatStartsAtAFrame) {
    const std::vector<uint8_t> bytes = BuildXm(PatternLoopSong());
    const uint64_t tick = TickFrames(44100);
    // The sixth row tick plays row 1 of the second time round.
    const uint64_t frame = 5 * 2 * tick + 100;
    PlayerRowStart live = {}, offline = {};
    LivePassEnd(bytes, 44100, 1, frame, &live);
    OfflinePassEnd(bytes, 44100, 1, PREFILL_44100, frame, &offline);
    for (const PlayerRowStart& r : {live, offline}) {
        EXPECT_EQ(r.frame, 5 * 2 * tick);
        EXPECT_EQ(r.order, 0);
        EXPECT_EQ(r.row, 1);
    }
    // Nothing rendered yet: no row.
    Player* player = Loaded(bytes);
    const PlayerRowStart none = PlayerRowAtFrame(player, 1000);
    EXPECT_EQ(none.order, -1);
    EXPECT_EQ(none.row, -1);
    DestroyPlayer(player);
}

TEST(PassWatch, AJumpCountsPassesAfresh) {
    // Rows (0,0) (0,1) (0,2) play in the first block; the jump to order 1 takes the next row tick,
    // after the rest of the tick under way (frame 3 ticks). Had (0,0) stayed played, the pass
    // would end when the jump back reaches it; it ends at (1,0) again, 11 rows on.
    const uint64_t tick = TickFrames(44100);
    Player* player = Loaded(BuildXm(JumpBackSong()));
    ASSERT_TRUE(PlayerBeginRender(player, 44100));
    std::vector<int16_t> out(2 * 8000);
    ASSERT_EQ(PlayerRender(player, out.data(), int32_t(tick)), int32_t(tick));
    ASSERT_TRUE(PlayerJumpToOrder(player, 1));
    ASSERT_EQ(PlayerRender(player, out.data(), 8000), 8000);
    EXPECT_EQ(PlayerPassEndFrame(player), 3 * tick + 11 * tick);
    const PlayerRowStart jumped = PlayerRowAtFrame(player, 3 * tick);
    EXPECT_EQ(jumped.order, 1);
    EXPECT_EQ(jumped.row, 0);
    DestroyPlayer(player);
}

TEST(PassWatch, MeasuringLeavesTheRenderAsItWas) {
    const std::vector<uint8_t> bytes = BuildXm(JumpBackSong());
    std::vector<int16_t> alone(2 * 6000), twice(2 * 6000);
    Player* player = Loaded(bytes);
    ASSERT_TRUE(PlayerBeginRender(player, 44100));
    ASSERT_EQ(PlayerRender(player, alone.data(), 6000), 6000);
    ASSERT_TRUE(PlayerBeginRender(player, 44100));
    ASSERT_EQ(PlayerRender(player, twice.data(), 3000), 3000);
    // Between two pieces of a render: another rate, two passes, the orders' first frames.
    std::vector<uint64_t> orderStarts(256, 0);
    const uint64_t tick = TickFrames(22500);
    EXPECT_EQ(PlayerMeasurePasses(player, 22500, 2, UINT64_MAX - 1, orderStarts.data()), 2 * 11 * tick);
    EXPECT_EQ(orderStarts[0], 0u);
    EXPECT_EQ(orderStarts[1], 8 * tick);
    EXPECT_TRUE(std::all_of(orderStarts.begin() + 2, orderStarts.end(), [](uint64_t f) { return f == PLAYER_NO_FRAME; }));
    ASSERT_EQ(PlayerRender(player, twice.data() + 2 * 3000, 3000), 3000);
    EXPECT_TRUE(twice == alone);
    EXPECT_EQ(PlayerPassEndFrame(player), 11 * TickFrames(44100));   // the render's own watch

    // Nothing to measure: no end, and no order reached.
    EXPECT_EQ(PlayerMeasurePasses(player, 999, 1, UINT64_MAX - 1, orderStarts.data()), PLAYER_NO_FRAME);
    EXPECT_EQ(orderStarts[0], PLAYER_NO_FRAME);
    EXPECT_EQ(PlayerMeasurePasses(nullptr, 44100, 1, UINT64_MAX - 1, nullptr), PLAYER_NO_FRAME);
    EXPECT_EQ(PlayerPassEndFrame(nullptr), PLAYER_NO_FRAME);
    DestroyPlayer(player);
}

}  // namespace
