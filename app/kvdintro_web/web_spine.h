#pragma once
// The web page's programs: the intro itself (dialog, run, dialog again), the capture that the
// browser test compares with `kvdintro --capture`, and the benchmark. Each runs in steps from
// requestAnimationFrame, as a page must never block.
#include <cstdint>
#include <string>
#include <vector>

struct WebCaptureOptions {
    double seconds = 0;
    int fps = 0;
    int sampleRate = 44100;
    bool mute = false;
    std::vector<int64_t> keep;   // frame indices the page keeps for the test
};

// The intro: the settings dialog, and after "start" the run until Escape, then the dialog again.
void StartWebIntro();
// The capture: the intro's start-up and frame loop on a virtual clock and a virtual sound device,
// the flames seeded as `kvdintro --capture` seeds them.
void StartWebCapture(const WebCaptureOptions& options);
// The benchmark: whole frames and the mixer, figures reported to the page.
void StartWebBench();
// The player view (player_view.cpp): there is one sound device, so the intro stops the view's
// song before it starts, and the worklet's reports pump the view's player as the intro's.
void StopPlayerView();
void PumpPlayerView();
