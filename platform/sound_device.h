#pragma once
// The sound device as the player sees it: 16-bit stereo PCM played in a loop from a ring that
// the player keeps filled. A program fills one record for each player from its backend
// (headless, SDL, waveOut, ...). A member left null fails harmlessly: open returns false, the
// others do nothing (the fill thread then sleeps with the standard library).
#include <cstdint>

struct SoundDevice {
    void* user;   // handed back to every member
    bool (*open)(void* user, uint32_t rate);                               // controlling thread
    void (*playLooping)(void* user, const int16_t* ring, uint32_t bytes);  // starts on the ring's first frame
    uint32_t (*positionBytes)(void* user);   // bytes played since playLooping, modulo 2^32; fill thread
    void (*reset)(void* user);               // stops playing; the device stays open
    void (*close)(void* user);
    void (*raiseThreadPriority)(void* user);   // fill thread, once as it starts
    void (*sleepMs)(void* user, uint32_t ms);  // fill thread, between two looks at the position
};
