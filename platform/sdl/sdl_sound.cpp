// SDL2 sound device. SDL pulls audio through a callback on its own thread; the callback copies
// the next bytes of the looping ring and then counts them as played, so the fill thread never
// rewrites bytes that SDL has not taken yet.
//
// The device is opened for real only when a ring starts playing: an SDL device that is open but
// paused still feeds silence to its output, and the bytes handed to SDL are to be exactly the
// ring's, from its first frame on. soundOpen therefore opens and closes the device once to find
// out whether it can be opened at all.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// device, rate: the controlling thread. ring, ringBytes, readOffset: the audio callback, and the
// controlling thread while the device is closed or locked. positionBytes: the hand-over of the
// ring's bytes in both directions, always by read-modify-write so that each one sees the last:
// the callback adds what it has copied (the fill thread may then rewrite those bytes), and the
// fill thread's position query publishes the blocks it rendered before it (the callback takes
// them over before it copies). The fill thread re-renders a block right after the callback has
// left it, and the callback comes back to it a whole ring later, long after the next query.
struct SdlSound {
    bool subsystemUp = false;
    SDL_AudioDeviceID device = 0;
    uint32_t rate = 0;
    const uint8_t* ring = nullptr;
    uint32_t ringBytes = 0;
    uint32_t readOffset = 0;
    std::atomic<uint32_t> positionBytes{0};
};

SdlSound& Sound() {
    static SdlSound sound;
    return sound;
}

void AudioCallback(void*, Uint8* stream, int length) {
    SdlSound& s = Sound();
    if (!s.ring || s.ringBytes == 0) {
        std::memset(stream, 0, size_t(length));
        return;
    }
    // Takes over the blocks the fill thread rendered before its latest position query.
    s.positionBytes.fetch_add(0, std::memory_order_acquire);
    uint32_t left = uint32_t(length);
    while (left > 0) {
        const uint32_t chunk = std::min(left, s.ringBytes - s.readOffset);
        std::memcpy(stream, s.ring + s.readOffset, chunk);
        stream += chunk;
        left -= chunk;
        s.readOffset = (s.readOffset + chunk) % s.ringBytes;
    }
    s.positionBytes.fetch_add(uint32_t(length), std::memory_order_release);
}

SDL_AudioDeviceID OpenDevice(uint32_t rate) {
    SDL_AudioSpec want = {};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // About 10 ms per callback, a power of two as some drivers want.
    Uint16 frames = 256;
    while (frames < rate / 100 && frames < 4096) frames = Uint16(frames * 2);
    want.samples = frames;
    want.callback = AudioCallback;
    SDL_AudioSpec have = {};
    // No format changes allowed: SDL converts if the hardware differs, so the callback always
    // deals in 16-bit stereo at the rate asked for.
    return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

void CloseDevice() {
    SdlSound& s = Sound();
    if (s.device) SDL_CloseAudioDevice(s.device);   // waits for a callback in progress
    s.device = 0;
}

bool SoundOpen(void*, uint32_t rate) {
    SdlSound& s = Sound();
    CloseDevice();
    if (!s.subsystemUp) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        s.subsystemUp = true;
    }
    const SDL_AudioDeviceID probe = OpenDevice(rate);
    if (!probe) return false;
    SDL_CloseAudioDevice(probe);
    s.rate = rate;
    return true;
}

void SoundPlayLooping(void*, const int16_t* ring, uint32_t bytes) {
    SdlSound& s = Sound();
    CloseDevice();
    if (!s.subsystemUp || !ring || bytes < 4) return;
    s.ring = reinterpret_cast<const uint8_t*>(ring);
    s.ringBytes = bytes & ~3u;
    s.readOffset = 0;
    s.positionBytes.store(0, std::memory_order_release);
    s.device = OpenDevice(s.rate);
    if (s.device) SDL_PauseAudioDevice(s.device, 0);
}

// A read-modify-write rather than a load: it also releases the blocks the fill thread has
// rendered so far to the callback.
uint32_t SoundPositionBytes(void*) { return Sound().positionBytes.fetch_add(0, std::memory_order_acq_rel); }

void SoundReset(void*) {
    SdlSound& s = Sound();
    CloseDevice();
    s.ring = nullptr;
    s.ringBytes = 0;
    s.readOffset = 0;
    s.positionBytes.store(0, std::memory_order_release);
}

void SoundClose(void* user) {
    SdlSound& s = Sound();
    SoundReset(user);
    if (s.subsystemUp) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.subsystemUp = false;
}

void RaiseThreadPriority(void*) { SdlRaiseThreadPriority(); }
void SleepMs(void*, uint32_t ms) { SDL_Delay(ms); }

}  // namespace

SoundDevice SdlSoundDevice() {
    return {nullptr, SoundOpen, SoundPlayLooping, SoundPositionBytes, SoundReset, SoundClose, RaiseThreadPriority, SleepMs};
}

void SdlRaiseThreadPriority() {
    if (SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL) != 0) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
}
