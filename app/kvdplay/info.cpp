// kvdplay info FILE.xm: what a module holds, as the player loads it. The module's name is not
// kept by the loader, so it is read from the file's bytes 17..36 here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvdplay/kvdplay.h"
#include "player/kvdplayer.h"
#include "player/song.h"

namespace {

constexpr size_t NAME_OFFSET = 17;
constexpr size_t NAME_BYTES = 20;
constexpr size_t PATTERN_COUNT_OFFSET = 70;
constexpr size_t BPM_OFFSET = 78;

std::string ModuleName(const std::vector<uint8_t>& bytes) {
    std::string name;
    for (size_t i = NAME_OFFSET; i < NAME_OFFSET + NAME_BYTES && i < bytes.size() && bytes[i] != 0; ++i) {
        name += (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

unsigned FileWord(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 1 < bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0;
}

void PrintInfo(const char* path, const std::vector<uint8_t>& bytes, Song* song) {
    int samples = 0;
    uint64_t frames = 0;
    for (int i = 0; i < song->instrumentCount; ++i) {
        samples += song->instruments[i].sampleCount;
        for (int k = 0; k < song->instruments[i].sampleCount; ++k) frames += song->instruments[i].samples[k]->length;
    }
    std::string name = ModuleName(bytes);
    printf("File:           %s\n", path);
    printf("Name:           %s\n", name.empty() ? "(none)" : name.c_str());
    printf("Channels:       %d\n", song->channelCount);
    printf("Patterns:       %u stored, %d played\n", FileWord(bytes, PATTERN_COUNT_OFFSET), song->usedPatternCount);
    printf("Instruments:    %d\n", song->instrumentCount);
    printf("Samples:        %d (%llu frames of 16 bits)\n", samples, static_cast<unsigned long long>(frames));
    printf("Song length:    %d orders\n", song->songLength);
    printf("Restart:        order %d\n", song->restartPosition);
    printf("Frequencies:    %s\n", (song->flags & SONG_LINEAR_FREQUENCIES) ? "linear" : "Amiga");
    printf("Initial speed:  %d ticks per row\n", song->defaultSpeed);
    unsigned fileBpm = FileWord(bytes, BPM_OFFSET);
    if (fileBpm == static_cast<unsigned>(song->defaultBpm)) {
        printf("Initial tempo:  %d BPM\n", song->defaultBpm);
    } else {
        printf("Initial tempo:  %d BPM (the file's %u is outside 32..255)\n", song->defaultBpm, fileBpm);
    }
    double seconds = MeasurePassSeconds(song);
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
    Song* song = CreateSongFromMemory(player, bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!song) {
        fprintf(stderr, "kvdplay: '%s' does not load: %s\n", path, LastLoadError(player));
        DestroyPlayer(player);
        return EXIT_FAILED;
    }
    PrintInfo(path, bytes, song);
    FreeSong(player, song);
    DestroyPlayer(player);
    return EXIT_OK;
}
