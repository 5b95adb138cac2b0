// kvdintro in a web page. The page passes its query as arguments: none for the intro, or
//   --capture --seconds S --fps F [--rate R] [--mute] [--keep I,J,...]
//   --bench
// The web backend is installed here, as the SDL program installs its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/kvdintro_web/web_spine.h"
#include "platform/platform.h"
#include "platform/web/web_platform.h"

namespace {

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0;
}

int Fail(const char* problem) {
    std::string text = std::string("kvdintro: ") + problem;
    WebReport(text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    WebCaptureDone(false, 0, 0);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    InstallPlatform(WebPlatform());
    bool capture = false, bench = false;
    double seconds = -1, fps = -1, rate = 44100;
    WebCaptureOptions options;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (!std::strcmp(arg, "--capture")) {
            capture = true;
        } else if (!std::strcmp(arg, "--bench")) {
            bench = true;
        } else if (!std::strcmp(arg, "--mute")) {
            options.mute = true;
        } else if (!std::strcmp(arg, "--seconds")) {
            if (!ParseNumber(value, seconds) || !(seconds > 0 && seconds <= 3600))
                return Fail("seconds must be a number of seconds above 0 and at most 3600");
            i++;
        } else if (!std::strcmp(arg, "--fps")) {
            if (!ParseNumber(value, fps) || fps != static_cast<int>(fps) || fps < 1 || fps > 240)
                return Fail("fps must be a whole number from 1 to 240");
            i++;
        } else if (!std::strcmp(arg, "--rate")) {
            if (!ParseNumber(value, rate) || (rate != 11500 && rate != 22500 && rate != 44100))
                return Fail("rate must be 11500, 22500 or 44100");
            i++;
        } else if (!std::strcmp(arg, "--keep")) {
            for (const char* p = value; *p;) {
                char* end = nullptr;
                const long long index = std::strtoll(p, &end, 10);
                if (end == p || index < 0) return Fail("keep must list frame numbers: 30,240,540");
                options.keep.push_back(index);
                p = *end == ',' ? end + 1 : end;
                if (*end && *end != ',') return Fail("keep must list frame numbers: 30,240,540");
            }
            i++;
        } else {
            return Fail((std::string("unknown option ") + arg).c_str());
        }
    }
    if (bench) {
        StartWebBench();
    } else if (capture) {
        if (seconds < 0 || fps < 0) return Fail("capture needs seconds and fps");
        options.seconds = seconds;
        options.fps = static_cast<int>(fps);
        options.sampleRate = static_cast<int>(rate);
        StartWebCapture(options);
    } else {
        StartWebIntro();
    }
    return 0;
}
