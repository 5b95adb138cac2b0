#pragma once
// A progress bar on stderr for long offline work: a bar, the percentage, how far it has come and
// the time left, redrawn in place at most a few times a second. It is drawn only when stderr is
// a terminal, so logs and pipes stay clean.
#include <chrono>
#include <cstdint>
#include <string>

struct ProgressBar {
    bool shown = false;
    std::string label;          // "rendering song.xm", "capturing"
    uint64_t total = 0;         // 0: not known, only the count is shown
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    bool drawn = false;
};

// wanted false (--quiet) or stderr not a terminal: nothing is ever drawn.
void ProgressStart(ProgressBar& p, const char* label, uint64_t total, bool wanted);
// done of total; detail is shown after the bar (for example "1:02 / 3:10"), may be null.
void ProgressUpdate(ProgressBar& p, uint64_t done, const char* detail);
// Ends the line the bar was drawn on.
void ProgressEnd(ProgressBar& p);
// "m:ss" for a number of seconds.
std::string MinutesSeconds(double seconds);
