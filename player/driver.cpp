// Audio output driver: opens the platform's sound device for 16-bit stereo PCM, keeps a ring of
// 100 blocks that the device plays in a loop, pre-renders the whole ring at the start and lets
// the fill thread re-render each block the device has finished. Rendering a block interleaves
// the song's tick handler (at tick boundaries) and the mixer (between them).
//
// Threads: OpenAudioDevice, StartPlayback, StopPlayback and CloseAudioDevice run on the thread
// that controls playback; FillBlock runs there during the pre-fill and on the fill thread after.
// Once StartPlayback has returned, the song's play state, the channels and the voices belong to
// the fill thread until StopPlayback or CloseAudioDevice has joined it.
#include "player/driver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "player/mixer.h"
#include "player/module_file.h"
#include "player/sequencer.h"
#include "player/song.h"

// Until a device is opened the sizes are those of 44100 Hz, so the mixer's ramps and the
// sequencer's step computation work on their own (tests, benchmarks).
uint32_t outputRate = 44100;
int32_t blockFrames = 884;
int32_t ringFrames = 88400;
int32_t rampFrames = 128;
float rampReciprocal = 1.0f / 128.0f;

namespace {

constexpr int32_t BLOCK_COUNT = (BUFFER_MS / BLOCK_MS) * 2;   // 100 blocks, about two seconds
// Rates outside this range would give blocks or ramps of no frames.
constexpr uint32_t MIN_RATE = 1000;
constexpr uint32_t MAX_RATE = 1000000;

struct DriverState {
    bool deviceOpen = false;
    std::unique_ptr<int16_t[]> ringBuffer;   // ringFrames stereo frames; the device reads it
    std::unique_ptr<float[]> mixStorage;     // backs mixArea
    float* mixArea = nullptr;                // ringFrames float stereo frames, 16-byte aligned
    int32_t writeBlock = 0;                  // next block to render
    Song* currentSong = nullptr;
    PlayPosition playPosition = {};          // fill thread
    std::thread fillThread;
    // Between the controlling thread and the fill thread. stopRequested: set by StopPlayback
    // and CloseAudioDevice, cleared by StartPlayback before the thread starts. mixingBusy: set
    // by the fill thread around each FillBlock. fillThreadDone: cleared by StartPlayback
    // before the thread starts, set by the thread as its last act.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> mixingBusy{false};
    std::atomic<bool> fillThreadDone{true};
    std::atomic<uint64_t> renderedBlocks{0};   // published after each FillBlock
    std::atomic<uint64_t> wakeAtBlocks{UINT64_MAX};   // a waiter wants renderedBlocks to reach this
};

DriverState& Driver() {
    static DriverState state;
    return state;
}

// --- The platform's sound device; a missing member fails harmlessly ---

bool DeviceOpen(uint32_t rate) {
    const Platform& p = CurrentPlatform();
    return p.soundOpen && p.soundOpen(rate);
}

void DevicePlayLooping(const int16_t* ring, uint32_t bytes) {
    if (CurrentPlatform().soundPlayLooping) CurrentPlatform().soundPlayLooping(ring, bytes);
}

void DeviceReset() {
    if (CurrentPlatform().soundReset) CurrentPlatform().soundReset();
}

void DeviceClose() {
    if (CurrentPlatform().soundClose) CurrentPlatform().soundClose();
}

// Asks the fill thread to stop and joins it. Joining, rather than waiting for fillThreadDone
// with sleeps, also covers a thread that has not begun to run yet: it would otherwise find
// stopRequested cleared again by a following StartPlayback and run beside the new thread.
void StopFillThread() {
    DriverState& d = Driver();
    d.stopRequested.store(true, std::memory_order_release);
    while (d.mixingBusy.load(std::memory_order_acquire)) std::this_thread::yield();
    if (d.fillThread.joinable()) {
        while (!d.fillThreadDone.load(std::memory_order_acquire)) std::this_thread::yield();
        d.fillThread.join();
    }
}

// Stops the fill thread and releases the mix area. The voices point into the song's samples,
// and FreeSong frees them right after stopping; a later start would otherwise mix freed memory,
// so the voices of a song that was playing go idle and a new start begins from silence.
void StopAndRelease() {
    DriverState& d = Driver();
    StopFillThread();
    d.mixArea = nullptr;
    d.mixStorage.reset();
    if (d.currentSong) {
        for (MixVoice& v : voices) v.sample = nullptr;
    }
    d.currentSong = nullptr;
}

void FillThreadMain() {
    PlatformRaiseThreadPriority();
    FillThread(nullptr);
}

}  // namespace

// --- Ring bookkeeping ---

uint64_t AdvancePlayPosition(PlayPosition& position, uint32_t bytes) {
    position.totalBytes += uint32_t(bytes - position.lastBytes);   // modulo 2^32: the wrap is a small step
    position.lastBytes = bytes;
    return position.totalBytes;
}

int32_t BlockAtBytes(uint64_t bytes) {
    if (ringFrames <= 0 || blockFrames <= 0) return 0;
    return int32_t(((bytes / 4) % uint64_t(ringFrames)) / uint64_t(blockFrames));
}

uint64_t RenderedBlockCount() { return Driver().renderedBlocks.load(std::memory_order_acquire); }

// The waiter announces its goal before it looks at the count, and FillBlock looks at the goal
// after it raised the count; both sequentially consistent, so one of them always sees the other.
void WaitForRenderedBlocks(uint64_t count) {
    DriverState& d = Driver();
    d.wakeAtBlocks.store(count);
    for (uint64_t n = d.renderedBlocks.load(); n < count; n = d.renderedBlocks.load()) d.renderedBlocks.wait(n);
    d.wakeAtBlocks.store(UINT64_MAX);
}

bool MixingBusy() { return Driver().mixingBusy.load(std::memory_order_acquire); }

// --- Device ---

bool OpenAudioDevice(uint32_t sampleRate) {
    if (!ModuleFileCallbacksComplete()) return false;
    CloseAudioDevice();
    if (sampleRate < MIN_RATE || sampleRate > MAX_RATE) return false;
    outputRate = sampleRate;
    if (!DeviceOpen(sampleRate)) return false;
    DriverState& d = Driver();
    d.deviceOpen = true;
    blockFrames = int32_t((sampleRate * BLOCK_MS / 1000 + 3) & ~3u);
    ringFrames = BLOCK_COUNT * blockFrames;
    rampFrames = int32_t(uint64_t(sampleRate) * 128 / 44100);
    rampReciprocal = 1.0f / float(rampFrames);
    std::memset(static_cast<void*>(voices), 0, sizeof voices);
    for (int i = 0; i < VOICE_COUNT; ++i) {
        voices[i].number = i;
        voices[i].stepInt = 1;
    }
    return true;
}

// Stops and joins the fill thread first, so that nothing polls a closed device, then resets and
// closes the device; the ring can go once the device no longer reads it.
void CloseAudioDevice() {
    DriverState& d = Driver();
    StopAndRelease();
    DeviceReset();
    DeviceClose();
    d.ringBuffer.reset();
    d.deviceOpen = false;
}

void SetBpm(Song* song, int32_t bpm) {
    if (!song) return;
    // A tempo below 1, or one so high that a tick would have no frames, would stop FillBlock
    // from making progress; such values only come from a module header.
    if (bpm < 1) bpm = 1;
    song->bpm = bpm;
    const int64_t frames = int64_t(outputRate) * 5 / (2 * int64_t(bpm));
    song->samplesPerTick = frames < 1 ? 1 : int32_t(frames);
}

// --- Playback ---

bool StartPlayback(Song* song) {
    if (!song) return false;
    DriverState& d = Driver();
    if (!d.deviceOpen) return false;
    StopPlayback(song);
    // A ring from an earlier start may still be looping; the device lets go of it first.
    DeviceReset();

    song->nextOrder = -1;
    song->nextRow = -1;
    song->globalVolume = song->initialGlobalVolume;
    song->speed = song->defaultSpeed;
    song->currentRow = 0;
    song->currentOrder = 0;
    song->samplesLeftInTick = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    SetBpm(song, song->defaultBpm);
    const int channelCount = song->channelCount < 0 ? 0 : song->channelCount > 32 ? 32 : song->channelCount;
    for (int i = 0; i < channelCount; ++i) {
        std::memset(static_cast<void*>(&channels[i]), 0, sizeof channels[i]);
        channels[i].voice = &voices[i];
    }
    d.currentSong = song;

    d.ringBuffer.reset(new int16_t[size_t(ringFrames) * 2]());
    // Float frames of the ring plus room to align the start to 16 bytes.
    d.mixStorage.reset(new float[size_t(ringFrames) * 2 + 64]());
    const uintptr_t raw = reinterpret_cast<uintptr_t>(d.mixStorage.get());
    d.mixArea = d.mixStorage.get() + ((16 - raw % 16) % 16) / sizeof(float);

    d.renderedBlocks.store(0, std::memory_order_relaxed);
    d.writeBlock = 0;
    do FillBlock(); while (d.writeBlock != 0);

    d.playPosition = {};
    DevicePlayLooping(d.ringBuffer.get(), uint32_t(ringFrames) * 4);
    d.stopRequested.store(false, std::memory_order_relaxed);
#if KVD_NO_THREADS
    (void)FillThreadMain;   // PumpPlayback does its work
#else
    d.fillThreadDone.store(false, std::memory_order_relaxed);
    d.fillThread = std::thread(FillThreadMain);   // the thread start publishes everything above
#endif
    return true;
}

bool StopPlayback(Song* song) {
    if (!song) return false;
    StopAndRelease();
    return true;
}

void FillBlock() {
    DriverState& d = Driver();
    Song* song = d.currentSong;
    if (!song || !d.mixArea || !d.ringBuffer) return;
    float* section = d.mixArea + size_t(d.writeBlock) * blockFrames * 2;
    std::memset(section, 0, sizeof(float) * 2 * size_t(blockFrames));
    int32_t done = 0;
    int32_t left = song->samplesLeftInTick;
    while (done < blockFrames) {
        if (left <= 0) {
            if (song->tickHandler) song->tickHandler(song);
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        const int32_t run = left < blockFrames - done ? left : blockFrames - done;
        MixVoices(section + 2 * done, run);
        done += run;
        left -= run;
    }
    song->samplesLeftInTick = left;
    ConvertToPcm16(d.ringBuffer.get() + size_t(d.writeBlock) * blockFrames * 2, section, blockFrames);
    d.writeBlock = d.writeBlock + 1 < BLOCK_COUNT ? d.writeBlock + 1 : 0;
    if (d.renderedBlocks.fetch_add(1) + 1 >= d.wakeAtBlocks.load()) d.renderedBlocks.notify_all();
}

namespace {

void FillDueBlocks() {
    DriverState& d = Driver();
    const Platform& p = CurrentPlatform();
    const uint32_t bytes = p.soundPositionBytes ? p.soundPositionBytes() : d.playPosition.lastBytes;
    const int32_t playBlock = BlockAtBytes(AdvancePlayPosition(d.playPosition, bytes));
    while (d.writeBlock != playBlock) {
        d.mixingBusy.store(true, std::memory_order_release);
        FillBlock();
        d.mixingBusy.store(false, std::memory_order_release);
    }
}

}  // namespace

void PumpPlayback() {
    DriverState& d = Driver();
    if (d.currentSong && d.mixArea && !d.fillThread.joinable()) FillDueBlocks();
}

int FillThread(void*) {
    DriverState& d = Driver();
    while (!d.stopRequested.load(std::memory_order_acquire)) {
        FillDueBlocks();
        PlatformSleepMs(5);
    }
    d.fillThreadDone.store(true, std::memory_order_release);
    return 0;
}
