// The page's player view: a module the visitor gives the page, played through the web sound
// device by the engine that plays the intro's tune, and what the view shows of it (the rows
// around the one heard, in kvdplay play's cell text). The page (player_view.js) keeps the files,
// the buttons and the drawing; it reads the module's facts through kvdplay's own info command.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "app/kvdintro_web/web_spine.h"
#include "app/kvdplay/pattern_text.h"
#include "platform/web/web_platform.h"
#include "player/kvdplayer.h"

namespace {

// The rate the view plays at: kvdplay's own default, so that what is heard is what `kvdplay
// render` writes.
constexpr uint32_t VIEW_RATE = 44100;

struct PlayerView {
    Player* player = nullptr;   // made at the first load, kept the page's life long
    bool playing = false;
    std::string error;
    std::string rows;           // the text kvd_view_rows last handed out
};

PlayerView& View() {
    static PlayerView view;
    return view;
}

}  // namespace

void StopPlayerView() {
    PlayerView& v = View();
    if (v.playing) PlayerCloseDevice(v.player);
    v.playing = false;
}

void PumpPlayerView() {
    if (View().playing) PlayerPump(View().player);
}

// Loads the module at path (the page's in-memory file system) and starts it from its first
// order; 1 when it plays, 0 with the reason in kvd_view_error. The intro must not be running:
// the page ends it first, as there is one sound device.
extern "C" EMSCRIPTEN_KEEPALIVE int kvd_view_start(const char* path, uint32_t mutedChannels) {
    PlayerView& v = View();
    StopPlayerView();
    if (!v.player) {
        const SoundDevice device = WebSoundDevice();
        v.player = CreatePlayer(&device);
    }
    if (!v.player) {
        v.error = "not enough memory for a player";
        return 0;
    }
    if (!StartMusic(v.player, path, VIEW_RATE)) {
        v.error = "the page's sound device did not open";
        return 0;
    }
    if (!PlayerHasSong(v.player)) {
        v.error = PlayerLoadError(v.player);
        PlayerCloseDevice(v.player);
        return 0;
    }
    PlayerSetMutedChannels(v.player, mutedChannels);
    if (!PlayerStartPlayback(v.player)) {
        v.error = "the song did not start";
        PlayerCloseDevice(v.player);
        return 0;
    }
    v.playing = true;
    return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* kvd_view_error() { return View().error.c_str(); }
extern "C" EMSCRIPTEN_KEEPALIVE void kvd_view_stop() { StopPlayerView(); }
extern "C" EMSCRIPTEN_KEEPALIVE void kvd_view_pump() { PumpPlayerView(); }

// The next row tick plays order's first row; 0 outside the song.
extern "C" EMSCRIPTEN_KEEPALIVE int kvd_view_jump(int order) {
    PlayerView& v = View();
    return v.playing && PlayerJumpToOrder(v.player, order) ? 1 : 0;
}

// The channels left out: bits 0..31 in low, 32..63 in high (a page's numbers hold 32 bits).
extern "C" EMSCRIPTEN_KEEPALIVE void kvd_view_mute(uint32_t low, uint32_t high) {
    if (View().player) PlayerSetMutedChannels(View().player, uint64_t(high) << 32 | low);
}

// What the view shows at frame (frames the worklet has played since the start): the first
// line "order row", the second each channel's level (0..255, space-separated), then rows rows
// centred on the one heard, each "NNN" and the cells of channels first .. first + count - 1.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kvd_view_rows(double frame, int rows, int first, int count, int narrow) {
    PlayerView& v = View();
    v.rows.clear();
    if (!v.playing) return v.rows.c_str();
    const PlayerRowStart at = PlayerRowAtFrame(v.player, frame < 0 ? 0 : uint64_t(frame));
    PlayerSongInfo info = {};
    PlayerGetSongInfo(v.player, &info);
    char line[32];
    snprintf(line, sizeof line, "%d %d\n", at.order, at.row);
    v.rows = line;
    for (int c = 0; c < info.channelCount; ++c) v.rows += std::to_string(PlayerChannelLevel(v.player, c)) + " ";
    v.rows += "\n";
    if (at.order < 0) return v.rows.c_str();
    const int patternRows = PlayerPatternRows(v.player, at.order);
    const int top = at.row - rows / 2;
    for (int k = 0; k < rows; ++k) {
        const int r = top + k;
        if (r >= 0 && r < patternRows) {
            snprintf(line, sizeof line, "%3d", r);
            v.rows += line;
            for (int c = first; c < first + count && c < info.channelCount; ++c) {
                PlayerCell cell = {};
                PlayerGetCell(v.player, at.order, r, c, &cell);
                v.rows += " " + PatternCellText(cell, narrow != 0);
            }
        }
        v.rows += "\n";
    }
    return v.rows.c_str();
}
