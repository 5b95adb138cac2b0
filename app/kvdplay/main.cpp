// kvdplay: plays XM modules, renders them to WAV and shows what they hold. main() only picks the
// subcommand from the table below; each one parses its own arguments.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/kvdplay/kvdplay.h"
#include "kvd_version.h"

namespace {

struct Subcommand {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// One line per subcommand; its usage line and --help come from here and from its own file.
const Subcommand SUBCOMMANDS[] = {
    {"play", "FILE.xm", "play a module through the sound device", PlayCommand},
    {"render", "IN.xm -o OUT.wav", "render a module to a WAV file, exactly as it would play", RenderCommand},
    {"info", "FILE.xm", "show what a module holds: channels, patterns, instruments, tempo", InfoCommand},
};

void PrintUsage(FILE* out) {
    fprintf(out, "Usage: kvdplay COMMAND [ARGUMENTS]\n"
                 "Plays XM (FastTracker 2) modules, renders them to WAV and shows what they hold.\n\nCommands:\n");
    for (const Subcommand& c : SUBCOMMANDS) {
        char head[64];
        snprintf(head, sizeof head, "%s %s", c.name, c.arguments);
        fprintf(out, "  %-24s %s\n", head, c.summary);
    }
    fprintf(out, "\nRun 'kvdplay COMMAND --help' for more about one command, 'kvdplay --version' for the version.\n");
}

}  // namespace

int UsageError(const char* command, const char* message) {
    fprintf(stderr, "kvdplay: %s\n", message);
    if (command) fprintf(stderr, "Run 'kvdplay %s --help' for its usage.\n", command);
    else fprintf(stderr, "Run 'kvdplay --help' for the list of commands.\n");
    return EXIT_USAGE;
}

bool ParseRate(const char* text, uint32_t* rate) {
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno || end == text || *end || value < long(MIN_RATE) || value > long(MAX_RATE)) return false;
    *rate = uint32_t(value);
    return true;
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return true;
    }
    return false;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "help") == 0) {
        PrintUsage(stdout);
        return EXIT_OK;
    }
    if (strcmp(argv[1], "--version") == 0) {
        printf("kvdplay %s\n", KVD_VERSION);
        return EXIT_OK;
    }
    for (const Subcommand& c : SUBCOMMANDS) {
        if (strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    char message[256];
    snprintf(message, sizeof message, "unknown command '%s'", argv[1]);
    return UsageError(nullptr, message);
}
