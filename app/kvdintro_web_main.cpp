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

#include "app/intro_options.h"
#include "app/kvdintro_web/web_spine.h"
#include "platform/platform.h"
#include "platform/web/web_platform.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    InstallPlatform(WebPlatform());
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--capture")) captureAsked = true;
    IntroOptions o;
    std::string problem;
    if (!ParseIntroOptions(argc, argv, OptionSource::PageQuery, o, problem)) return Fail(problem);
    if (!o.capture && (o.seconds >= 0 || o.fps >= 0 || !o.keep.empty()))
        return Fail("seconds=, fps= and keep= go with capture");
    if (o.bench) {
        StartWebBench();
    } else if (o.capture) {
        if (o.seconds < 0 || o.fps < 0) return Fail("capture needs seconds= and fps= as well");
        // A frame to keep that the capture never reaches is said, not dropped.
        const int64_t frames = std::max<int64_t>(1, std::llround(o.seconds * o.fps));
        for (int64_t index : o.keep)
            if (index >= frames)
                return Fail("keep=" + std::to_string(index) + " is past the last frame, " + std::to_string(frames - 1) +
                            " (seconds= times fps= frames, numbered from 0)");
        WebCaptureOptions options;
        options.seconds = o.seconds;
        options.fps = o.fps;
        options.sampleRate = o.rate;
        options.mute = o.mute;
        options.keep = o.keep;
        StartWebCapture(options);
    } else {
        StartWebIntro();
    }
    return 0;
}
