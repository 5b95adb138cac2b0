// The tick watch: wraps the song's tick handler, counts output frames tick by tick (a tick
// starts where the previous one's samplesPerTick ran out, the first at frame 0, exactly as
// FillBlock cuts its blocks) and notes every row tick.
#include "app/kvdplay/tick_watch.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "player/sequencer.h"
#include "player/song.h"

namespace {

constexpr int HISTORY = 1024;

struct HistoryEntry {
    std::atomic<uint64_t> frame{NO_FRAME};
    std::atomic<int32_t> order{-1};
    std::atomic<int32_t> row{-1};
};

struct TickWatch {
    TickHandler original = nullptr;
    uint64_t frame = 0;                   // fill thread: where the next tick starts
    std::vector<bool> played;             // fill thread: (order, row) pairs played so far
    int32_t rowsPerOrder = 0;             // the most rows of any pattern: the table's stride
    bool inPatternLoop = false;           // fill thread: rows up to loopRow of loopOrder repeat
    int32_t loopOrder = 0;
    int32_t loopRow = 0;
    int passesWanted = 1;                 // 0: never ends
    int passesDone = 0;                   // fill thread
    std::atomic<uint64_t> passEnd{NO_FRAME};
    std::atomic<uint64_t> orderStart[256];
    HistoryEntry history[HISTORY];
    std::atomic<uint64_t> rowTicks{0};
};

TickWatch& Watch() {
    static TickWatch watch;
    return watch;
}

void WatchedTick(Player* player, Song* song) {
    TickWatch& w = Watch();
    if (song->tick != 0) {
        if (w.original) w.original(player, song);
        w.frame += uint64_t(song->samplesPerTick > 0 ? song->samplesPerTick : 1);
        return;
    }
    // The row this tick will play: the requested position where one is set.
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->currentOrder;
    int32_t row = song->nextRow >= 0 ? song->nextRow : song->currentRow;
    // A break to a row that the pattern does not have plays its row 0, as the sequencer does.
    if (order >= 0 && order < PlayedOrderCount(song) && song->orderTable[order] < song->patternCount &&
        row >= song->patterns[song->orderTable[order]].rows)
        row = 0;
    const bool looped = w.inPatternLoop && order == w.loopOrder && row <= w.loopRow;
    if (!looped) w.inPatternLoop = false;
    if (order >= 0 && order < 256 && row >= 0 && row < w.rowsPerOrder) {
        const size_t at = size_t(order) * size_t(w.rowsPerOrder) + size_t(row);
        if (w.played[at] && !looped) {
            // The row begins the next pass: the rows played so far are forgotten.
            ++w.passesDone;
            if (w.passesDone == w.passesWanted) w.passEnd.store(w.frame, std::memory_order_release);
            std::fill(w.played.begin(), w.played.end(), false);
        }
        w.played[at] = true;
        if (w.orderStart[order].load(std::memory_order_relaxed) == NO_FRAME)
            w.orderStart[order].store(w.frame, std::memory_order_release);
    }
    const uint64_t n = w.rowTicks.load(std::memory_order_relaxed);
    HistoryEntry& e = w.history[n % HISTORY];
    e.frame.store(NO_FRAME, std::memory_order_relaxed);   // never seen half-written as valid
    e.order.store(order, std::memory_order_relaxed);
    e.row.store(row, std::memory_order_relaxed);
    e.frame.store(w.frame, std::memory_order_release);
    w.rowTicks.store(n + 1, std::memory_order_release);

    if (w.original) w.original(player, song);
    // A pattern loop jumping back moves currentRow to the row before the loop start; the rows
    // from there to this one come again and are not a new pass.
    if (song->currentRow != row) {
        w.inPatternLoop = true;
        w.loopOrder = order;
        w.loopRow = row;
    }
    w.frame += uint64_t(song->samplesPerTick > 0 ? song->samplesPerTick : 1);
}

}  // namespace

void WatchSong(Song* song, int passes) {
    TickWatch& w = Watch();
    w.passesWanted = passes;
    w.passesDone = 0;
    for (std::atomic<uint64_t>& o : w.orderStart) o.store(NO_FRAME);
    w.original = song->tickHandler;
    w.frame = 0;
    w.rowsPerOrder = 1;
    for (int32_t p = 0; p < song->patternCount; ++p) w.rowsPerOrder = std::max(w.rowsPerOrder, song->patterns[p].rows);
    w.played.assign(size_t(256) * size_t(w.rowsPerOrder), false);
    w.inPatternLoop = false;
    w.passEnd.store(NO_FRAME);
    for (HistoryEntry& e : w.history) e.frame.store(NO_FRAME);
    w.rowTicks.store(0);
    song->tickHandler = WatchedTick;
}

void UnwatchSong(Song* song) {
    TickWatch& w = Watch();
    if (song && song->tickHandler == WatchedTick) song->tickHandler = w.original;
}

uint64_t PassEndFrame() { return Watch().passEnd.load(std::memory_order_acquire); }

uint64_t OrderStartFrame(int order) {
    return order >= 0 && order < 256 ? Watch().orderStart[order].load(std::memory_order_acquire) : NO_FRAME;
}

RowAtFrame RowPlayingAt(uint64_t frame) {
    TickWatch& w = Watch();
    RowAtFrame best = {0, -1, -1};
    const uint64_t n = w.rowTicks.load(std::memory_order_acquire);
    for (uint64_t k = n > HISTORY ? n - HISTORY : 0; k < n; ++k) {
        const HistoryEntry& e = w.history[k % HISTORY];
        const uint64_t f = e.frame.load(std::memory_order_acquire);
        if (f == NO_FRAME || f > frame || (best.order >= 0 && f < best.frame)) continue;
        best = {f, e.order.load(std::memory_order_relaxed), e.row.load(std::memory_order_relaxed)};
    }
    return best;
}
