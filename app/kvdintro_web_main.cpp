// kvdintro in a web page. The page passes its query as arguments: none for the intro, or
//   --capture --seconds S --fps F [--rate R] [--mute] [--keep I,J,...]
//   --bench
// The web backend is installed here, as the SDL program installs its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// What the page's query asked for: a failure of it names the parameter as the query writes it
// and what it takes. A capture that was asked for is then reported failed (the test waits for
// its end); the message is shown last, so it is what the page reads. A page not asked to capture
// says nothing of a capture.
bool captureAsked = false;

int Fail(const std::string& problem) {
    if (captureAsked) WebCaptureDone(false, 0, 0);
    const std::string text = "kvdintro: the page's query: " + problem;
    WebReport(text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    return 2;
}

std::string Given(const char* value) { return std::string(" (given '") + value + "')"; }

}  // namespace

int main(int argc, char** argv) {
    InstallPlatform(WebPlatform());
    bool capture = false, bench = false;
    double seconds = -1, fps = -1, rate = 44100;
    WebCaptureOptions options;
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--capture")) captureAsked = true;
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
                return Fail("seconds= takes a number of seconds above 0 and at most 3600" + Given(value));
            i++;
        } else if (!std::strcmp(arg, "--fps")) {
            if (!ParseNumber(value, fps) || fps != static_cast<int>(fps) || fps < 1 || fps > 240)
                return Fail("fps= takes a whole number from 1 to 240" + Given(value));
            i++;
        } else if (!std::strcmp(arg, "--rate")) {
            if (!ParseNumber(value, rate) || (rate != 11500 && rate != 22500 && rate != 44100))
                return Fail("rate= takes 11500, 22500 or 44100" + Given(value));
            i++;
        } else if (!std::strcmp(arg, "--keep")) {
            for (const char* p = value; *p;) {
                char* end = nullptr;
                const long long index = std::strtoll(p, &end, 10);
                if (end == p || index < 0 || (*end && *end != ','))
                    return Fail("keep= takes frame numbers from 0, separated by commas: 30,240,540" + Given(value));
                options.keep.push_back(index);
                p = *end == ',' ? end + 1 : end;
            }
            i++;
        } else {
            return Fail(std::string("unknown parameter ") + (arg[0] == '-' && arg[1] == '-' ? arg + 2 : arg) +
                        "; it takes capture, seconds=, fps=, rate=, mute, keep= or bench");
        }
    }
    if (!capture && (seconds >= 0 || fps >= 0 || !options.keep.empty()))
        return Fail("seconds=, fps= and keep= go with capture");
    if (bench) {
        StartWebBench();
    } else if (capture) {
        if (seconds < 0 || fps < 0) return Fail("capture needs seconds= and fps= as well");
        // A frame to keep that the capture never reaches is said, not dropped.
        const int64_t frames = std::max<int64_t>(1, std::llround(seconds * fps));
        for (int64_t index : options.keep)
            if (index >= frames)
                return Fail("keep=" + std::to_string(index) + " is past the last frame, " + std::to_string(frames - 1) +
                            " (seconds= times fps= frames, numbered from 0)");
        options.seconds = seconds;
        options.fps = static_cast<int>(fps);
        options.sampleRate = static_cast<int>(rate);
        StartWebCapture(options);
    } else {
        StartWebIntro();
    }
    return 0;
}
