/*
 * Draws a one-line progress bar on stderr, rewritten in place after a carriage return, with the
 * rest of the line cleared. ProgressStart decides once whether anything is drawn and notes the
 * start time. ProgressUpdate redraws at most every 100 ms. ProgressEnd starts a new line only if
 * something was drawn.
 */
#include "app/offline/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int BAR_WIDTH = 30;
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

}  // namespace

std::string MinutesSeconds(double seconds) {
    // NaN and negative values become 0. Rounding is to the nearest second, so 59.6 gives "1:00".
    if (!(seconds >= 0)) seconds = 0;
    const unsigned long long whole = (unsigned long long)(seconds + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

void ProgressStart(ProgressBar& p, const char* label, uint64_t total, bool wanted) {
    p.shown = wanted && isatty(STDERR_FILENO);
    p.label = label;
    p.total = total;
    p.start = std::chrono::steady_clock::now();
    p.drawn = false;
}

void ProgressUpdate(ProgressBar& p, uint64_t done, const char* detail) {
    if (!p.shown) return;
    const auto now = std::chrono::steady_clock::now();
    // The update that reaches a known total always draws, even within 100 ms of the last redraw,
    // so the bar ends full and shows "done".
    const bool last = p.total && done >= p.total;
    if (p.drawn && !last && now - p.lastDrawn < REDRAW_EVERY) return;
    p.lastDrawn = now;
    p.drawn = true;
    if (!p.total) {
        std::fprintf(stderr, "\r%s %s\033[K", p.label.c_str(), detail ? detail : "");
        std::fflush(stderr);
        return;
    }
    if (done > p.total) done = p.total;
    char bar[BAR_WIDTH + 1];
    // For example, 7 of 20 done fills 7 * 30 / 20 = 10 of the 30 cells.
    const int filled = int(done * BAR_WIDTH / p.total);
    for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = 0;
    // The time left from the pace so far; only once there is a pace to go by.
    const double elapsed = std::chrono::duration<double>(now - p.start).count();
    std::string left = "";
    if (last) left = "done";
    else if (done > 0 && elapsed > 0.2) left = MinutesSeconds(elapsed * double(p.total - done) / double(done)) + " left";
    std::fprintf(stderr, "\r%s [%s] %3d%%  %s  %s\033[K", p.label.c_str(), bar, int(done * 100 / p.total),
                 detail ? detail : "", left.c_str());
    std::fflush(stderr);
}

void ProgressEnd(ProgressBar& p) {
    if (p.shown && p.drawn) std::fputc('\n', stderr);
    p.drawn = false;
}
