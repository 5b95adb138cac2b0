// The option table and the parser shared by kvdintro's native and web mains.
#include "app/intro_options.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

// Each value check stores the value and says whether it is one the option takes.
bool TakeRate(const char* text, IntroOptions& o) {
    double rate = 0;
    if (!ParseNumber(text, rate) || (rate != 11500 && rate != 22500 && rate != 44100)) return false;
    o.rate = static_cast<int32_t>(rate);
    return true;
}

bool TakeWhole(const char* text, int32_t low, int32_t high, int32_t& out) {
    double n = 0;
    // The range first: only a number within it may be converted to see whether it is whole.
    if (!ParseNumber(text, n) || !(n >= low && n <= high) || n != static_cast<int32_t>(n)) return false;
    out = static_cast<int32_t>(n);
    return true;
}

bool TakeScale(const char* text, IntroOptions& o) { return TakeWhole(text, 1, 8, o.scale); }
bool TakeFps(const char* text, IntroOptions& o) { return TakeWhole(text, 1, 240, o.fps); }

bool TakeSeconds(const char* text, IntroOptions& o) {
    double seconds = -1;
    if (!ParseNumber(text, seconds) || !(seconds > 0 && seconds <= 3600)) return false;
    o.seconds = seconds;
    return true;
}

bool TakeCaptureOut(const char* text, IntroOptions& o) {
    o.captureOut = text;
    return true;
}

// Frame numbers from 0, separated by commas.
bool TakeKeep(const char* text, IntroOptions& o) {
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long long index = std::strtoll(p, &end, 10);
        if (end == p || index < 0 || (*end && *end != ',')) return false;
        o.keep.push_back(index);
        p = *end == ',' ? end + 1 : end;
    }
    return true;
}

// Which source an option belongs to.
constexpr unsigned LINE = 1, PAGE = 2;

struct Option {
    const char* name;   // as the command line spells it; the query drops the "--"
    unsigned sources;
    bool (*take)(const char* text, IntroOptions& o);   // null: a flag
    const char* takes;  // what the value may be, for the message; null: "needs a value" alone
    void (*set)(IntroOptions& o);                      // a flag's effect, or what a value adds
};

const Option OPTIONS[] = {
    {"--help", LINE, nullptr, nullptr, [](IntroOptions& o) { o.help = true; }},
    {"-h", LINE, nullptr, nullptr, [](IntroOptions& o) { o.help = true; }},
    {"--version", LINE, nullptr, nullptr, [](IntroOptions& o) { o.version = true; }},
    {"--rate", LINE | PAGE, TakeRate, "11500, 22500 or 44100", [](IntroOptions& o) { o.chosen = true; }},
    {"--mute", LINE | PAGE, nullptr, nullptr, [](IntroOptions& o) { o.mute = o.chosen = true; }},
    {"--window", LINE, nullptr, nullptr, [](IntroOptions& o) { o.window = o.chosen = true; }},
    {"--fullscreen", LINE, nullptr, nullptr, [](IntroOptions& o) { o.fullscreen = o.chosen = true; }},
    {"--scale", LINE, TakeScale, "a whole number from 1 to 8", [](IntroOptions& o) { o.chosen = true; }},
    {"--force", LINE, nullptr, nullptr, [](IntroOptions& o) { o.force = true; }},
    {"--capture", LINE, TakeCaptureOut, nullptr, [](IntroOptions& o) { o.capture = true; }},
    {"--capture", PAGE, nullptr, nullptr, [](IntroOptions& o) { o.capture = true; }},
    {"--seconds", LINE | PAGE, TakeSeconds, "a number of seconds above 0 and at most 3600", nullptr},
    {"--fps", LINE | PAGE, TakeFps, "a whole number from 1 to 240", nullptr},
    {"--keep", PAGE, TakeKeep, "frame numbers from 0, separated by commas: 30,240,540", nullptr},
    {"--bench", PAGE, nullptr, nullptr, [](IntroOptions& o) { o.bench = true; }},
};

// "rate=" for the page's "--rate".
std::string QueryName(const char* name) { return std::string(name + 2) + "="; }

std::string Refusal(const Option& option, OptionSource source, const char* value) {
    if (source == OptionSource::PageQuery)
        return QueryName(option.name) + " takes " + option.takes + " (given '" + value + "')";
    if (!value || !*value) {
        if (!option.takes) return std::string(option.name) + " needs a value";
        if (!value && std::strcmp(option.name, "--rate") == 0) return std::string(option.name) + " needs a value";
    }
    return std::string(option.name) + " must be " + option.takes;
}

}  // namespace

bool ParseIntroOptions(int argc, char** argv, OptionSource source, IntroOptions& options, std::string& problem) {
    const unsigned from = source == OptionSource::CommandLine ? LINE : PAGE;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const Option* option = nullptr;
        for (const Option& o : OPTIONS)
            if ((o.sources & from) && std::strcmp(arg, o.name) == 0) option = &o;
        if (!option) {
            if (source == OptionSource::CommandLine) {
                problem = std::string("unknown option ") + arg;
            } else {
                problem = std::string("unknown parameter ") + (arg[0] == '-' && arg[1] == '-' ? arg + 2 : arg) +
                          "; it takes capture, seconds=, fps=, rate=, mute, keep= or bench";
            }
            return false;
        }
        if (option->take) {
            // The page always hands a value over (empty when the query gave none).
            const char* value = i + 1 < argc ? argv[i + 1] : source == OptionSource::PageQuery ? "" : nullptr;
            if (!value || (!option->takes && !*value) || !option->take(value, options)) {
                problem = Refusal(*option, source, value);
                return false;
            }
            i++;
        }
        if (option->set) option->set(options);
        if (options.help || options.version) return true;
    }
    return true;
}
