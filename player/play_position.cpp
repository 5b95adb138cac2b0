#include "player/play_position.h"

uint64_t AdvancePlayPosition(PlayPosition& position, uint32_t bytes) {
    position.totalBytes += uint32_t(bytes - position.lastBytes);   // modulo 2^32: the wrap is a small step
    position.lastBytes = bytes;
    return position.totalBytes;
}
