#pragma once
// The options of what is heard, the same for render and play: channels muted or soloed, where
// the song starts, the interpolation, the gain and the stereo separation. Each command parses
// its own arguments and hands these to ParseListenOption first.
#include <cstdint>
#include <string>
#include <vector>

#include "app/offline/wav_writer.h"
#include "player/kvdplayer.h"

struct ListenOptions {
    uint64_t muted = 0;               // bit c: channel c + 1 as the user counts them
    uint64_t solo = 0;                // none: every channel not muted
    int highestChannel = 0;           // the highest channel named, to check against a song
    PlayerInterpolation interpolation = PlayerInterpolation::Linear;
    double startSeconds = 0;          // --start TIME
    int startOrder = 0;               // --start ORDER
    WavMix mix;                       // --gain (linear) and --stereo
    double gainDb = 0;
    int subsong = 0;                  // --subsong N (1: the song from its start); 0: not given
    double loopUntil = 0;             // --loop-until: passes are added until this many seconds
    double fadeSeconds = 0;           // --fade: the end fades out over this long
};

// When argv[*i] is one of these options: consumes it (and its value, moving *i on) and returns
// 0, or a usage error's exit code. Returns -1 for any other argument.
int ParseListenOption(const char* command, int argc, char** argv, int* i, ListenOptions* o);
// The player's mute mask for a song of channels channels; false with a message when a channel
// named is not in the song.
bool ChannelMask(const ListenOptions& o, int channels, uint64_t* mask, std::string* message);
// Reads a number within low..high (the whole text); false otherwise.
bool ParseNumber(const char* text, double low, double high, double* value);
// Reads a time "SECONDS", "M:SS" or "H:MM:SS" (fractions allowed) in seconds; false otherwise.
bool ParseTime(const char* text, double* seconds);
// The order entry the song starts at (--start ORDER, --subsong); false with a message when the
// song has no such order or subsong.
bool StartOrder(const ListenOptions& o, Player* song, int orders, int* order, std::string* message);
// The passes to play of a song whose one pass lasts onePass frames (PLAYER_NO_FRAME: unknown):
// passes, or more for --loop-until.
int PassesWanted(const ListenOptions& o, int passes, uint64_t onePass, uint32_t rate);
// A copy of count float stereo frames (the first at frame first) faded out over fadeFrames
// frames from fadeStart (to silence at its end and after), or frames itself when none of them
// lies in the fade.
const float* FadeFrames(const float* frames, uint64_t count, uint64_t first, uint64_t fadeStart, uint64_t fadeFrames,
                        std::vector<float>* scratch);
// The help lines of these options, for each command's --help.
extern const char LISTEN_OPTIONS_HELP[];
