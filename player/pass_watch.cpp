// The pass watch: after the player's tick handler has played a row tick, notes the row the
// sequencer played and whether a pattern loop jumped back.
#include "player/pass_watch.h"

#include <algorithm>

#include "player/player.h"
#include "player/sequencer.h"
#include "player/song.h"

namespace {

void RecordRowTick(PassWatch& w, uint64_t frame, int32_t order, int32_t row) {
    const uint64_t n = w.rowTicks.load(std::memory_order_relaxed);
    RowTickRecord& r = w.history[n % ROW_HISTORY];
    // A reader that sees the same frame before and after reading order and row read one tick.
    r.frame.store(NO_FRAME, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    r.order.store(order, std::memory_order_relaxed);
    r.row.store(row, std::memory_order_relaxed);
    r.frame.store(frame, std::memory_order_release);
    w.rowTicks.store(n + 1, std::memory_order_release);
}

// Clears the bits of every (order, row) the stride can reach; bits beyond are never read, so a
// new stride needs no more than this either.
void ForgetPlayedRows(PassWatch& w) {
    const size_t bits = size_t(MAX_ORDERS) * size_t(w.rowsPerOrder);
    std::fill(w.played, w.played + (bits + 63) / 64, uint64_t{0});
    w.loopJumpCount = 0;
}

// The flow's state as a pattern loop jumps back from (order, row): the loop starts and counts of
// all channels decide every later jump, so the same state again repeats the same rows for ever.
uint64_t LoopJumpState(const Player* player, const Song* song, int32_t order, int32_t row) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(uint64_t(uint32_t(order)) << 32 | uint32_t(row));
    const int32_t count = PlayedChannelCount(song);
    for (int32_t c = 0; c < count; ++c) {
        const ChannelState& ch = player->channels[c];
        mix(uint64_t(uint32_t(ch.patternLoopRow)) << 32 | uint32_t(ch.patternLoopCount));
    }
    return h;
}

// Notes the state of a loop jump; true when the pass has seen it already.
bool LoopJumpRepeats(PassWatch& w, uint64_t state) {
    for (int32_t i = 0; i < w.loopJumpCount; ++i)
        if (w.loopJumps[i] == state) return true;
    if (w.loopJumpCount < MAX_LOOP_JUMPS) w.loopJumps[w.loopJumpCount++] = state;
    return false;
}

}  // namespace

void ResetPassWatch(Player* player, const Song* song) {
    PassWatch& w = player->passWatch;
    w.rowsPerOrder = 1;
    if (song)
        for (int32_t p = 0; p < song->patternCount; ++p) w.rowsPerOrder = std::max(w.rowsPerOrder, song->patterns[p].rows);
    w.rowsPerOrder = std::min(w.rowsPerOrder, MAX_PATTERN_ROWS);
    w.songPlaysNoRow = SongPlaysNoRow(song);
    std::fill(std::begin(w.orderStart), std::end(w.orderStart), NO_FRAME);
    for (RowTickRecord& r : w.history) r.frame.store(NO_FRAME, std::memory_order_relaxed);
    w.rowTicks.store(0, std::memory_order_release);
    RestartPassCount(player);
}

void RestartPassCount(Player* player) {
    PassWatch& w = player->passWatch;
    ForgetPlayedRows(w);
    w.inPatternLoop = false;
    w.lastOrder = -1;
    w.lastRow = -1;
    w.loopJumped = false;
    w.passesDone = 0;
    w.passEnd.store(NO_FRAME, std::memory_order_release);
}

void PassWatchTick(Player* player, const Song* song, uint64_t frame) {
    const bool rowTick = player->play.tick == 0;
    (player->tickHandler ? player->tickHandler : SongTick)(player, song);
    // The row the tick played, where the sequencer put it (a break to a row that the pattern does
    // not have plays its row 0); a handler that plays no rows leaves nothing to watch.
    const SequencerState& played = player->sequencer;
    if (!rowTick || played.playedSong != song) return;
    const int32_t order = played.playedOrder;
    const int32_t row = played.playedRow;
    PassWatch& w = player->passWatch;
    if (w.songPlaysNoRow) {
        // An order list of markers alone: the wanted pass has ended before its first row.
        const int32_t wanted = w.passesWanted.load(std::memory_order_relaxed);
        if (wanted > 0 && w.passesDone < wanted) {
            w.passesDone = wanted;
            w.passEnd.store(frame, std::memory_order_release);
        }
        RecordRowTick(w, frame, order, row);
        return;
    }
    const bool inSequence = w.loopJumped || (order == w.lastOrder && row == w.lastRow + 1);
    const bool looped = w.inPatternLoop && order == w.loopOrder && row <= w.loopRow && inSequence;
    if (!looped) w.inPatternLoop = false;
    w.lastOrder = order;
    w.lastRow = row;
    w.loopJumped = false;
    if (order >= 0 && order < MAX_ORDERS && row >= 0 && row < w.rowsPerOrder) {
        const size_t at = size_t(order) * size_t(w.rowsPerOrder) + size_t(row);
        if ((w.played[at / 64] >> (at % 64) & 1) && !looped) {
            // This row begins the next pass: the rows played so far are forgotten.
            ++w.passesDone;
            if (w.passesDone == w.passesWanted.load(std::memory_order_relaxed))
                w.passEnd.store(frame, std::memory_order_release);
            ForgetPlayedRows(w);
        }
        w.played[at / 64] |= uint64_t{1} << (at % 64);
        if (w.orderStart[order] == NO_FRAME) w.orderStart[order] = frame;
    }
    RecordRowTick(w, frame, order, row);
    // A pattern loop jumping back moves currentRow to the row before the loop start; the rows
    // from there to this one come again and are not a new pass.
    // A loop inside one that is still coming round keeps the outer loop's last row. A jump from a
    // state that the pass has been in before plays the same rows for ever: the pass ends where
    // they come again.
    if (player->play.currentRow != row) {
        if (LoopJumpRepeats(w, LoopJumpState(player, song, order, row))) {
            w.inPatternLoop = false;
            return;
        }
        w.loopJumped = true;
        if (!(w.inPatternLoop && order == w.loopOrder && row < w.loopRow)) w.loopRow = row;
        w.inPatternLoop = true;
        w.loopOrder = order;
    }
}
