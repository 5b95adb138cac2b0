/*
 * Parses the listening options that render and play share, and turns them into what the player
 * needs once a song is loaded. ParseListenOption recognises one option at a time, checks its value
 * through ParseChannels, ParseNumber, ParseTime or ParseWhole, and fills a ListenOptions; any
 * other argument gives -1 so the command can try its own options. Channel lists add up into mask
 * bits and a highest channel, which ChannelMask later checks against the song's channel count.
 * StartOrder, PassesWanted and FadeFrames then work from the loaded song or its measured pass
 * length.
 */
#include "app/kvdplay/listen_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/kvdplay/kvdplay.h"

namespace {


// "1,3,5-8": channels counted from 1; false for anything else (empty items, 0, past 32, a
// range that runs backwards).
bool ParseChannels(const char* text, uint64_t* mask, int* highest) {
    uint64_t m = 0;
    const char* p = text;
    while (true) {
        char* end = nullptr;
        errno = 0;
        const long first = strtol(p, &end, 10);
        // strtol would accept a sign or leading space, so checking the first character rejects
        // "-1", "+2" and " 3".
        if (end == p || errno || first < 1 || first > PLAYER_MAX_CHANNELS || *p == '-' || *p == '+' || *p == ' ') return false;
        long last = first;
        p = end;
        if (*p == '-') {
            ++p;
            last = strtol(p, &end, 10);
            // Applies the same checks to the end of a range; "5-3" fails because it runs
            // backwards.
            if (end == p || *p == '-' || *p == '+' || *p == ' ' || last < first || last > PLAYER_MAX_CHANNELS) return false;
            p = end;
        }
        for (long c = first; c <= last; ++c) m |= uint64_t(1) << (c - 1);
        if (last > *highest) *highest = int(last);
        // The list must end right after an item or go on with a comma; "1,,3" and a trailing comma
        // fail at the next strtol.
        if (*p == 0) break;
        if (*p != ',') return false;
        ++p;
    }
    *mask |= m;
    return true;
}

}  // namespace

// The whole text must be a number. Trailing characters, overflow (errno), infinity and NaN fail,
// as does anything outside low..high, both ends included.
bool ParseNumber(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text, &end);
    if (errno || end == text || *end || !std::isfinite(v) || v < low || v > high) return false;
    *value = v;
    return true;
}

const char LISTEN_OPTIONS_HELP[] =
    "  --mute LIST           leave channels out: 1,3 or 2-4 (counted from 1)\n"
    "  --solo LIST           hear only these channels\n"
    "  --start TIME|ORDER    begin at a time (90s, 1:30, 1:02:03.5) or at an order\n"
    "                        entry (a whole number: 12 is order 12)\n"
    "  --interpolation K     nearest, linear (default), cubic or sinc\n"
    "  --gain DB             amplify by DB decibels (-60 to 24; default 0), before\n"
    "                        anything is clipped\n"
    "  --stereo PERCENT      stereo separation, 0 (mono) to 200 (default 100: as mixed)\n"
    "  --subsong N           play subsong N (1 is the song from its start; info lists\n"
    "                        them): a part of the order list the start never reaches\n"
    "  --loop-until S        play a song that comes round sooner again, whole passes,\n"
    "                        until it has played S seconds (short loops in a list)\n"
    "  --fade S              fade out over S seconds after the last pass, as the song\n"
    "                        comes round (with --seconds: over its last S seconds)\n";

bool ParseTime(const char* text, double* seconds) {
    // Up to three fields separated by ':'; only the last may have a fraction; a trailing 's'
    // on a plain number of seconds.
    std::string t = text;
    if (t.empty()) return false;
    const bool suffix = t.back() == 's';
    if (suffix) t.pop_back();
    double total = 0;
    int fields = 0;
    size_t at = 0;
    while (true) {
        const size_t colon = t.find(':', at);
        const std::string field = t.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        const bool last = colon == std::string::npos;
        // Digits only, so no sign or space gets through; a '.' is allowed only in the last field.
        if (field.empty() || field.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos) return false;
        double v;
        if (!ParseNumber(field.c_str(), 0, 1e9, &v)) return false;
        // Fields after the first must be under 60, while the first has no such limit: "90:00" is
        // 5400 seconds, but "1:60" fails.
        if (fields > 0 && v >= 60) return false;
        // Each field shifts the total up by 60: "1:02:03.5" gives (1 × 60 + 2) × 60 + 3.5 = 3723.5
        // seconds.
        total = total * 60 + v;
        ++fields;
        if (last) break;
        at = colon + 1;
    }
    // Allows at most three fields, and the 's' suffix only on a single one: "90s" passes, "1:30s"
    // does not.
    if (fields > 3 || (suffix && fields > 1)) return false;
    *seconds = total;
    return true;
}

int ParseListenOption(const char* command, int argc, char** argv, int* i, ListenOptions* o) {
    const char* a = argv[*i];
    const bool hasValue = *i + 1 < argc;
    // A missing value reads as "" with hasValue false, and every branch then fails with a usage
    // error.
    const char* value = hasValue ? argv[*i + 1] : "";
    if (strcmp(a, "--mute") == 0 || strcmp(a, "--solo") == 0) {
        // The third character tells --mute from --solo.
        const bool mute = a[2] == 'm';
        if (!hasValue || !ParseChannels(value, mute ? &o->muted : &o->solo, &o->highestChannel))
            return UsageError(command, mute ? "--mute needs channels from 1 to 64, such as 1,3 or 2-4"
                                            : "--solo needs channels from 1 to 64, such as 1,3 or 2-4");
    } else if (strcmp(a, "--start") == 0) {
        long order;
        // A whole number is an order entry. Setting the other field to 0 lets the last --start
        // given win.
        if (hasValue && ParseWhole(value, 0, PLAYER_MAX_ORDERS - 1, &order) && strchr(value, '.') == nullptr) {
            o->startOrder = int(order);
            o->startSeconds = 0;
        } else if (hasValue && strspn(value, "0123456789") < strlen(value) && ParseTime(value, &o->startSeconds)) {
            o->startOrder = 0;
        } else {
            return UsageError(command, "--start needs a time (90s, 1:30) or an order (0 to 255)");
        }
    } else if (strcmp(a, "--interpolation") == 0) {
        static const struct { const char* name; PlayerInterpolation kind; } KINDS[] = {
            {"nearest", PlayerInterpolation::Nearest}, {"linear", PlayerInterpolation::Linear},
            {"cubic", PlayerInterpolation::Cubic}, {"sinc", PlayerInterpolation::Sinc}};
        bool found = false;
        for (const auto& k : KINDS)
            if (hasValue && strcmp(value, k.name) == 0) {
                o->interpolation = k.kind;
                found = true;
            }
        if (!found) return UsageError(command, "--interpolation needs nearest, linear, cubic or sinc");
    } else if (strcmp(a, "--gain") == 0) {
        if (!hasValue || !ParseNumber(value, -60, 24, &o->gainDb))
            return UsageError(command, "--gain needs a number of decibels from -60 to 24");
        // Converts decibels to a linear factor: 6 dB gives about 1.995, and -60 dB gives 0.001.
        o->mix.gain = float(std::pow(10.0, o->gainDb / 20.0));
    } else if (strcmp(a, "--stereo") == 0) {
        double percent;
        if (!hasValue || !ParseNumber(value, 0, 200, &percent))
            return UsageError(command, "--stereo needs a percentage from 0 to 200");
        // Converts percent to a factor: 100 gives 1.0, and 200 gives 2.0.
        o->mix.separation = float(percent / 100.0);
    } else if (strcmp(a, "--subsong") == 0) {
        long n;
        if (!hasValue || !ParseWhole(value, 1, PLAYER_MAX_ORDERS, &n)) return UsageError(command, "--subsong needs a number from 1 to 256");
        o->subsong = int(n);
    } else if (strcmp(a, "--loop-until") == 0) {
        if (!hasValue || !ParseNumber(value, 0.001, 24 * 3600, &o->loopUntil))
            return UsageError(command, "--loop-until needs a number of seconds, more than 0 and at most 86400");
    } else if (strcmp(a, "--fade") == 0) {
        if (!hasValue || !ParseNumber(value, 0, 600, &o->fadeSeconds))
            return UsageError(command, "--fade needs a number of seconds from 0 to 600");
    } else {
        // -1 leaves *i untouched so the caller can try its own options.
        return -1;
    }
    *i += 1;
    return 0;
}

bool StartOrder(const ListenOptions& o, Player* song, int orders, int* order, std::string* message) {
    *order = o.startOrder;
    // --subsong takes precedence over --start ORDER. The order comes from PlayerChooseSubsong, and
    // a negative one means no such subsong, which is reported with the count PlayerSubsongs gives.
    if (o.subsong > 0) {
        // The subsong plays alone from here on: it comes round to its own start.
        *order = PlayerChooseSubsong(song, o.subsong);
        if (*order >= 0) return true;
        const int32_t count = PlayerSubsongs(song, nullptr, PLAYER_MAX_ORDERS);
        *message = "--subsong " + std::to_string(o.subsong) + ": the song has " + std::to_string(count) +
                   (count == 1 ? " subsong" : " subsongs");
        return false;
    }
    // A song of 20 orders has entries 0 to 19, so --start 25 fails and names 19 in its message.
    if (o.startOrder >= orders) {
        *message = "--start " + std::to_string(o.startOrder) + " is past the song's last order (" + std::to_string(orders - 1) + ")";
        return false;
    }
    return true;
}

// Never returns fewer than passes, and an unknown or zero pass length leaves passes as is. For
// --loop-until 60 at 44100 Hz with a 20-second pass of 882000 frames, ceil(2646000 / 882000) gives
// 3 passes. The count is capped at 1000.
int PassesWanted(const ListenOptions& o, int passes, uint64_t onePass, uint32_t rate) {
    if (o.loopUntil <= 0 || onePass == PLAYER_NO_FRAME || onePass == 0) return passes;
    const double wanted = std::ceil(o.loopUntil * rate / double(onePass));
    return std::max(passes, int(std::min(wanted, 1000.0)));
}

const float* FadeFrames(const float* frames, uint64_t count, uint64_t first, uint64_t fadeStart, uint64_t fadeFrames,
                        std::vector<float>* scratch) {
    // The input is returned as is when there is no fade, its start is unknown, or the whole block
    // ends before it.
    if (fadeFrames == 0 || fadeStart == PLAYER_NO_FRAME || first + count <= fadeStart) return frames;
    // Stereo frames are interleaved, two floats each. The returned pointer is scratch's data, good
    // until scratch is resized again.
    scratch->resize(size_t(count) * 2);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t f = first + i;
        // Gain falls in a straight line from 1 at fadeStart to silence at fadeStart + fadeFrames
        // and after; with fadeFrames 100, frame fadeStart + 25 gets 0.75.
        const float gain = f < fadeStart ? 1.0f
                           : f - fadeStart >= fadeFrames ? 0.0f
                                                         : float(double(fadeFrames - (f - fadeStart)) / double(fadeFrames));
        (*scratch)[2 * i] = frames[2 * i] * gain;
        (*scratch)[2 * i + 1] = frames[2 * i + 1] * gain;
    }
    return scratch->data();
}

bool ChannelMask(const ListenOptions& o, int channels, uint64_t* mask, std::string* message) {
    // Checked against the highest channel named by either --mute or --solo.
    if (o.highestChannel > channels) {
        *message = "channel " + std::to_string(o.highestChannel) + " is not in the song: it has " +
                   std::to_string(channels) + (channels == 1 ? " channel" : " channels");
        return false;
    }
    uint64_t m = o.muted;
    // Soloing mutes every channel outside the solo set: solo 1 and 3 (bits 0b101) sets every other
    // bit, and a channel both soloed and muted stays muted.
    if (o.solo) m |= ~o.solo;
    *mask = m;
    return true;
}
