#pragma once
// kvdintro's options: one parser for the command line and for the web page's query, which the
// page hands over as the same arguments (--capture there takes no folder; --keep and --bench are
// the page's own). Each program then checks how the options go together.
#include <cstdint>
#include <string>
#include <vector>

enum class OptionSource { CommandLine, PageQuery };

struct IntroOptions {
    bool help = false, version = false;   // the command line stops reading at either
    bool chosen = false;     // an option that skips the settings dialog was given
    bool window = false, fullscreen = false, mute = false, force = false;
    bool capture = false, bench = false;
    int32_t rate = 44100;    // 11500, 22500 or 44100
    int32_t scale = 0;       // 1 to 8; 0: not given
    double seconds = -1;     // above 0, at most 3600; -1: not given
    int32_t fps = -1;        // 1 to 240; -1: not given
    std::string captureOut;       // the command line's --capture OUT
    std::vector<int64_t> keep;    // the page's frames to keep, from 0
};

// Reads argv[1] .. argv[argc - 1]. False at the first option it cannot take, with problem
// naming it as its source spells it: "--rate must be 11500, 22500 or 44100" on the command
// line, "rate= takes 11500, 22500 or 44100 (given '22050')" in the page's query.
bool ParseIntroOptions(int argc, char** argv, OptionSource source, IntroOptions& options, std::string& problem);
