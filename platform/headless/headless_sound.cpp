// Headless sound: a virtual device whose play position the caller advances. It keeps the ring it
// was handed so that tests and offline rendering read exactly what a device would play.
#include <atomic>

#include "platform/headless/headless.h"
#include "platform/headless/headless_internal.h"
#include "platform/sound_device.h"

namespace {

// The controlling thread opens, starts, resets and closes; the caller advances the position;
// the fill thread reads it. Everything is atomic so any of them may be a different thread.
struct HeadlessSound {
    std::atomic<bool> openFails{false};
    std::atomic<bool> open{false};
    std::atomic<uint32_t> rate{0};
    std::atomic<const int16_t*> ring{nullptr};
    std::atomic<uint32_t> ringBytes{0};
    std::atomic<uint32_t> positionBytes{0};
    std::atomic<uint32_t> openCount{0};
};

HeadlessSound& Sound() {
    static HeadlessSound sound;
    return sound;
}

bool SoundOpen(void*, uint32_t rate) {
    HeadlessSound& s = Sound();
    if (s.openFails.load()) return false;
    s.rate.store(rate);
    s.ring.store(nullptr);
    s.ringBytes.store(0);
    s.positionBytes.store(0);
    s.open.store(true);
    s.openCount.fetch_add(1);
    return true;
}

void SoundPlayLooping(void*, const int16_t* ring, uint32_t bytes) {
    HeadlessSound& s = Sound();
    if (!s.open.load()) return;
    s.positionBytes.store(0, std::memory_order_release);
    s.ringBytes.store(bytes);
    s.ring.store(ring, std::memory_order_release);
}

uint32_t SoundPositionBytes(void*) { return Sound().positionBytes.load(std::memory_order_acquire); }

void SoundReset(void*) {
    HeadlessSound& s = Sound();
    s.ring.store(nullptr);
    s.ringBytes.store(0);
    s.positionBytes.store(0, std::memory_order_release);
}

void SoundClose(void* user) {
    SoundReset(user);
    Sound().open.store(false);
}

// The fill thread waits through the installed platform, so that a program can make it wait
// on its own terms (virtual time, a wake-up when it moves the position on).
void RaiseThreadPriority(void*) { PlatformRaiseThreadPriority(); }
void SleepMs(void*, uint32_t ms) { PlatformSleepMs(ms); }

}  // namespace

SoundDevice HeadlessSoundDevice() {
    return {nullptr, SoundOpen, SoundPlayLooping, SoundPositionBytes, SoundReset, SoundClose, RaiseThreadPriority, SleepMs};
}

void HeadlessSoundAdvanceBytes(uint32_t bytes) {
    if (Sound().ring.load()) Sound().positionBytes.fetch_add(bytes, std::memory_order_acq_rel);
}
void HeadlessSoundSetPositionBytes(uint32_t bytes) { Sound().positionBytes.store(bytes, std::memory_order_release); }
uint32_t HeadlessSoundPositionBytes() { return Sound().positionBytes.load(std::memory_order_acquire); }
const int16_t* HeadlessSoundRing() { return Sound().ring.load(std::memory_order_acquire); }
uint32_t HeadlessSoundRingBytes() { return Sound().ringBytes.load(); }
bool HeadlessSoundIsOpen() { return Sound().open.load(); }
uint32_t HeadlessSoundRate() { return Sound().rate.load(); }
uint32_t HeadlessSoundOpenCount() { return Sound().openCount.load(); }
void HeadlessSetSoundOpenFails(bool fails) { Sound().openFails.store(fails); }
