// kvdplay info FILE.xm: what a module holds, as the player loads it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "player/kvdplayer.h"

namespace {

void PrintInfo(const char* path, Player* player) {
    PlayerSongInfo song = {};
    PlayerGetSongInfo(player, &song);
    printf("File:           %s\n", path);
    printf("Name:           %s\n", song.name[0] ? song.name : "(none)");
    printf("Channels:       %d\n", song.channelCount);
    printf("Patterns:       %d stored, %d played\n", song.storedPatternCount, song.playedPatternCount);
    printf("Instruments:    %d\n", song.instrumentCount);
    printf("Samples:        %d (%llu frames of 16 bits)\n", song.sampleCount,
           static_cast<unsigned long long>(song.sampleFrames));
    printf("Song length:    %d orders\n", song.songLength);
    printf("Restart:        order %d\n", song.restartPosition);
    printf("Frequencies:    %s\n", song.linearFrequencies ? "linear" : "Amiga");
    printf("Initial speed:  %d ticks per row\n", song.initialSpeed);
    if (song.fileTempo == song.initialTempo) {
        printf("Initial tempo:  %d BPM\n", song.initialTempo);
    } else {
        printf("Initial tempo:  %d BPM (the file's %d is outside 32..255)\n", song.initialTempo, song.fileTempo);
    }
    double seconds = PlayerPassSeconds(player);
    if (seconds >= 0) {
        int whole = static_cast<int>(seconds);
        printf("Length:         %d:%02d.%03d (one pass)\n", whole / 60, whole % 60,
               static_cast<int>((seconds - whole) * 1000));
    } else {
        printf("Length:         unknown\n");
    }
}

}  // namespace

int InfoCommand(int argc, char** argv) {
    if (WantsHelp(argc, argv)) {
        printf("Usage: kvdplay info FILE.xm\n"
               "Shows what an XM module holds as the player loads it: name, channels, patterns\n"
               "(stored in the file and played by the order table), instruments, samples, song\n"
               "length, restart position, frequency table, initial speed and tempo, and the\n"
               "length of one pass. Exits with 1 when the file does not load.\n");
        return EXIT_OK;
    }
    if (argc != 2) return UsageError("info", argc < 2 ? "info needs a module file" : "info takes one module file");
    const char* path = argv[1];
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        fprintf(stderr, "kvdplay: cannot read '%s': %s\n", path, strerror(errno));
        return EXIT_FAILED;
    }
    if (bytes.size() > INT32_MAX) {
        fprintf(stderr, "kvdplay: '%s' is too large to be a module\n", path);
        return EXIT_FAILED;
    }
    Player* player = CreatePlayer(nullptr);
    if (!PlayerLoadMemory(player, bytes.data(), static_cast<int64_t>(bytes.size()))) {
        fprintf(stderr, "kvdplay: '%s' does not load: %s\n", path, PlayerLoadError(player));
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    PrintInfo(path, player);
    DestroyPlayer(player);
    return EXIT_OK;
}
