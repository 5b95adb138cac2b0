// kvdplay: plays tracker modules, renders them to WAV and shows what they hold. main() picks the
// subcommand from the table below and answers help for it; each one parses its own arguments.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/kvdplay/audio_out.h"
#include "app/kvdplay/kvdplay.h"
#include "app/kvdplay/system.h"
#include "kvd_version.h"

namespace {

struct Subcommand {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(int argc, char** argv);
    void (*help)();   // prints its --help to stdout
};

// One line per subcommand; its usage line and --help come from here and from its own file.
const Subcommand SUBCOMMANDS[] = {
    {"play", "FILE...", "play modules through the sound device, with keys on a terminal", PlayCommand, PlayHelp},
    {"render", "IN... [-o OUT]", nullptr, RenderCommand, RenderHelp},   // summary: RenderSummary()
    {"info", "FILE...", "show what modules hold: names, tracker, orders, instruments, length", InfoCommand, InfoHelp},
};

// render's line names the formats this build writes.
std::string RenderSummary() { return std::string("render modules to ") + RENDER_FORMATS + ", as they play"; }

void PrintUsage(FILE* out) {
    fprintf(out, "Usage: kvdplay COMMAND [ARGUMENTS]   or   kvdplay FILE... (plays them)\n"
                 "Plays tracker modules (XM, MOD, S3M, IT), renders them to audio files and shows what\n"
                 "they hold.\n\nCommands:\n");
    for (const Subcommand& c : SUBCOMMANDS) {
        char head[64];
        snprintf(head, sizeof head, "%s %s", c.name, c.arguments);
        fprintf(out, "  %-30s %s\n", head, c.summary ? c.summary : RenderSummary().c_str());
    }
    fprintf(out, "\nOptions:\n"
                 "  -h, --help       this text\n"
                 "  -V, --version    the version\n"
                 "\nRun 'kvdplay help COMMAND' or 'kvdplay COMMAND --help' for more about one command.\n");
}

const Subcommand* FindCommand(const char* name) {
    for (const Subcommand& c : SUBCOMMANDS)
        if (strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

// True when argv[1..] asks for help (-h or --help) before any "--".
bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) return false;
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return true;
    }
    return false;
}

}  // namespace

int UsageError(const char* command, const char* message) {
    fprintf(stderr, "kvdplay: %s\n", message);
    if (command) fprintf(stderr, "Run 'kvdplay %s --help' for its usage.\n", command);
    else fprintf(stderr, "Run 'kvdplay --help' for the list of commands.\n");
    return EXIT_USAGE;
}

int UnknownOption(const char* command, const char* option) {
    return UsageError(command, ("unknown option '" + std::string(option) + "'").c_str());
}

bool ParseWhole(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

bool ParseRate(const char* text, uint32_t* rate) {
    long value;
    if (!ParseWhole(text, long(MIN_RATE), long(MAX_RATE), &value)) return false;
    *rate = uint32_t(value);
    return true;
}

namespace {

int Run(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    const char* first = argv[1];
    if (strcmp(first, "-h") == 0 || strcmp(first, "--help") == 0) {
        PrintUsage(stdout);
        return EXIT_OK;
    }
    if (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0) {
        printf("kvdplay %s\n", KVD_VERSION);
        return EXIT_OK;
    }
    if (strcmp(first, "help") == 0) {
        if (argc == 2) {
            PrintUsage(stdout);
            return EXIT_OK;
        }
        const Subcommand* c = FindCommand(argv[2]);
        if (!c) return UsageError(nullptr, ("no command '" + std::string(argv[2]) + "' to help with").c_str());
        c->help();
        return EXIT_OK;
    }
    if (const Subcommand* c = FindCommand(first)) {
        // Help asked for among the arguments (before any "--") wins over whatever else they say.
        if (WantsHelp(argc - 1, argv + 1)) {
            c->help();
            return EXIT_OK;
        }
        return c->run(argc - 1, argv + 1);
    }
    // A bare file name plays ("kvdplay song.xm"), as it does in other players; a word that
    // names no file and looks like no file name is taken for a mistyped command.
    // Options may come first ("kvdplay --repeat -1 song.xm") when a later argument is a file.
    PathFacts st;
    const auto exists = [&](const char* name) { return PathFactsOf(name, true, &st) && st.kind != PathKind::Missing; };
    bool playsFiles = first[0] != '-' && (exists(first) || strchr(first, '.') || strpbrk(first, PATH_SEPARATORS));
    for (int i = 2; i < argc && first[0] == '-' && !playsFiles; ++i) playsFiles = exists(argv[i]) && st.kind != PathKind::Folder;
    if (playsFiles) {
        const Subcommand* play = FindCommand("play");
        if (WantsHelp(argc, argv)) {
            play->help();
            return EXIT_OK;
        }
        return play->run(argc, argv);
    }
    if (first[0] == '-') return UnknownOption(nullptr, first);
    return UsageError(nullptr, ("unknown command '" + std::string(first) + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: a stop that comes at any moment ends the run as one policy says.
    SystemStart(&argc, &argv);
    const int code = Run(argc, argv);
    if (const int number = StopRequested()) ExitByStop(number);
    return code;
}
