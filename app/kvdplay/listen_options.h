#pragma once
// The options of what is heard, the same for render and play: channels muted or soloed, where
// the song starts, the interpolation, the gain and the stereo separation. Each command parses
// its own arguments and hands these to ParseListenOption first.
#include <cstdint>
#include <string>

#include "app/offline/wav_writer.h"
#include "player/kvdplayer.h"

struct ListenOptions {
    uint32_t muted = 0;               // bit c: channel c + 1 as the user counts them
    uint32_t solo = 0;                // none: every channel not muted
    int highestChannel = 0;           // the highest channel named, to check against a song
    PlayerInterpolation interpolation = PlayerInterpolation::Linear;
    double startSeconds = 0;          // --start TIME
    int startOrder = 0;               // --start ORDER
    WavMix mix;                       // --gain (linear) and --stereo
    double gainDb = 0;
};

// When argv[*i] is one of these options: consumes it (and its value, moving *i on) and returns
// 0, or a usage error's exit code. Returns -1 for any other argument.
int ParseListenOption(const char* command, int argc, char** argv, int* i, ListenOptions* o);
// The player's mute mask for a song of channels channels; false with a message when a channel
// named is not in the song.
bool ChannelMask(const ListenOptions& o, int channels, uint32_t* mask, std::string* message);
// Reads a time "SECONDS", "M:SS" or "H:MM:SS" (fractions allowed) in seconds; false otherwise.
bool ParseTime(const char* text, double* seconds);
// The help lines of these options, for each command's --help.
extern const char LISTEN_OPTIONS_HELP[];
