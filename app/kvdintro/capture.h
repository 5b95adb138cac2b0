#pragma once
// Headless capture: the intro's real start-up order and frame loop on the headless platform,
// with a virtual clock that advances by 1000 / fps ms per presented frame. Each presented
// picture (the trail buffer) becomes OUT/frame_00000.png and onward, the music OUT/audio.wav;
// an OUT ending in .mp4 is encoded by ffmpeg instead.
#include <string>

struct CaptureOptions {
    std::string out;
    double seconds = 0;
    int fps = 0;
    int sampleRate = 44100;
    bool mute = false;
    bool force = false;  // a non-empty folder or an existing file may be written over
};

constexpr uint32_t CAPTURE_FLAME_SEED = 0x6B766432u;

// Returns the process exit code: 0 on success, 1 with a message on stderr otherwise.
int RunCapture(const CaptureOptions& options);
