// Audio output driver: opens the player's sound device for 16-bit stereo PCM, keeps a ring of
// 100 blocks that the device plays in a loop, pre-renders the whole ring at the start and lets
// the fill thread re-render each block the device has finished. Rendering a block interleaves
// the song's tick handler (at tick boundaries) and the mixer (between them).
//
// Threads: OpenAudioDevice, StartPlayback, StopPlayback and CloseAudioDevice run on the thread
// that controls playback; FillBlock runs there during the pre-fill and on the fill thread after.
// Once StartPlayback has returned, the song's play state, the channels and the voices belong to
// the fill thread until StopPlayback or CloseAudioDevice has joined it.
#include "player/driver.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "player/it_play.h"
#include "player/mixer.h"
#include "player/module_file.h"
#include "player/pass_watch.h"
#include "player/player.h"
#include "player/song.h"

namespace {

// --- The player's sound device; a missing member fails harmlessly ---

bool DeviceOpen(Player* player, uint32_t rate) {
    const SoundDevice& d = player->device;
    return d.open && d.open(d.user, rate);
}

void DevicePlayLooping(Player* player, const int16_t* ring, uint32_t bytes) {
    const SoundDevice& d = player->device;
    if (d.playLooping) d.playLooping(d.user, ring, bytes);
}

void DeviceReset(Player* player) {
    const SoundDevice& d = player->device;
    if (d.reset) d.reset(d.user);
}

void DeviceClose(Player* player) {
    const SoundDevice& d = player->device;
    if (d.close) d.close(d.user);
}

// --- The fill thread ---

// One round of the fill thread: the device's position, then every block it has finished.
void FillDueBlocks(Player* player) {
    DriverState& d = player->driver;
    const SoundDevice& device = player->device;
    const uint32_t bytes = device.positionBytes ? device.positionBytes(device.user) : d.playPosition.lastBytes;
    const int32_t playBlock = BlockAtBytes(player, AdvancePlayPosition(d.playPosition, bytes));
    while (d.writeBlock != playBlock) {
        d.mixingBusy.store(true, std::memory_order_release);
        FillBlock(player);
        d.mixingBusy.store(false, std::memory_order_release);
    }
}

#if !KVD_NO_THREADS
void DeviceSleepMs(Player* player, uint32_t ms) {
    const SoundDevice& d = player->device;
    if (d.sleepMs) d.sleepMs(d.user, ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The fill thread's body.
int FillThread(void* parameter) {
    Player* player = static_cast<Player*>(parameter);
    if (!player) return 0;
    DriverState& d = player->driver;
    const SoundDevice& device = player->device;
    if (device.raiseThreadPriority) device.raiseThreadPriority(device.user);
    while (!d.stopRequested.load(std::memory_order_acquire)) {
        FillDueBlocks(player);
        DeviceSleepMs(player, 5);
    }
    d.fillThreadDone.store(true, std::memory_order_release);
    return 0;
}
#endif

// Asks the fill thread to stop and joins it. Joining, rather than waiting for fillThreadDone
// with sleeps, also covers a thread that has not begun to run yet: it would otherwise find
// stopRequested cleared again by a following StartPlayback and run beside the new thread.
void StopFillThread(DriverState& d) {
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
void StopAndRelease(Player* player) {
    DriverState& d = player->driver;
    StopFillThread(d);
    d.mixArea = nullptr;
    d.mixStorage.reset();
    if (d.currentSong) {
        for (MixVoice& v : player->voices) v.sample = nullptr;
    }
    d.currentSong = nullptr;
    player->offline = {};
}

}  // namespace

// --- Ring bookkeeping ---

int32_t BlockAtBytes(const Player* player, uint64_t bytes) {
    if (!player || player->ringFrames <= 0 || player->blockFrames <= 0) return 0;
    return int32_t(((bytes / 4) % uint64_t(player->ringFrames)) / uint64_t(player->blockFrames));
}

uint64_t RenderedBlockCount(const Player* player) {
    return player ? player->driver.renderedBlocks.load(std::memory_order_acquire) : 0;
}

const int16_t* PlaybackRing(const Player* player) { return player ? player->driver.ringBuffer.get() : nullptr; }

// --- Device ---

bool SetOutputRate(Player* player, uint32_t sampleRate) {
    if (!player || sampleRate < MIN_OUTPUT_RATE || sampleRate > MAX_OUTPUT_RATE) return false;
    player->outputRate = sampleRate;
    player->blockFrames = int32_t((sampleRate * BLOCK_MS / 1000 + 3) & ~3u);
    player->ringFrames = BLOCK_COUNT * player->blockFrames;
    player->rampFrames = int32_t(uint64_t(sampleRate) * 128 / 44100);
    player->rampReciprocal = 1.0f / float(player->rampFrames);
    ResetVoices(player);
    return true;
}

bool OpenAudioDevice(Player* player, uint32_t sampleRate) {
    if (!player || !ModuleFileCallbacksComplete(player)) return false;
    CloseAudioDevice(player);
    if (sampleRate < MIN_OUTPUT_RATE || sampleRate > MAX_OUTPUT_RATE) return false;
    if (!DeviceOpen(player, sampleRate)) return false;
    player->driver.deviceOpen = true;
    SetOutputRate(player, sampleRate);
    return true;
}

// Stops and joins the fill thread first, so that nothing polls a closed device, then resets and
// closes the device; the ring can go once the device no longer reads it.
void CloseAudioDevice(Player* player) {
    if (!player) return;
    StopAndRelease(player);
    DeviceReset(player);
    DeviceClose(player);
    player->driver.ringBuffer.reset();
    player->driver.deviceOpen = false;
}

int32_t FramesPerTick(const Player* player) {
    // A tempo below 1, or one so high that a tick would have no frames, would stop FillBlock
    // from making progress; such values only come from a module header.
    const int64_t bpm = player->play.bpm < 1 ? 1 : player->play.bpm;
    const int64_t frames = int64_t(player->outputRate) * 5 / (2 * bpm);
    return frames < 1 ? 1 : int32_t(frames);
}

// --- Playback ---

void ResetSongPlay(Player* player, const Song* song) {
    if (!player || !song) return;
    PlayState& play = player->play;
    play = {};
    play.nextOrder = -1;
    play.nextRow = -1;
    play.globalVolume = song->initialGlobalVolume;
    play.speed = song->defaultSpeed;
    play.bpm = song->defaultBpm < 1 ? 1 : song->defaultBpm;
    const int channelCount = PlayedChannelCount(song);
    // The voices of channels the song does not have stay silent: the mixer passes them by.
    for (int i = channelCount; i < MAX_CHANNELS; ++i) {
        player->voices[i].sample = nullptr;
        player->voices[i + MAX_CHANNELS].sample = nullptr;
    }
    player->mixedChannels = channelCount;
    for (int i = 0; i < channelCount; ++i) {
        std::memset(static_cast<void*>(&player->channels[i]), 0, sizeof player->channels[i]);
        player->channels[i].voice = &player->voices[i];
        if (SongPlays(song, PLAY_CHANNELS_START_WITHOUT_INSTRUMENT)) player->channels[i].instrumentIndex = NO_INSTRUMENT;
        // Where samples carry no panning, each channel starts (and stays) where the song puts it.
        if (SongPlays(song, PLAY_SAMPLE_PANNING_FIXED)) player->channels[i].panning = song->channelPanning[i];
        if (SongPlays(song, PLAY_LOOPED_ENVELOPES)) {
            player->channels[i].channelVolume = song->channelVolume[i];
            player->channels[i].noteVolumeScale = 256;
            player->channels[i].pitchEnvValue = 32;
            player->channels[i].pitchEnvFixed = 32 << 16;
            player->channels[i].filterCutoff = -1;
        }
    }
    ResetBackground(player);
    player->sequencer = {};
    player->finetuneCount = 0;
}

// The ring and the mix area for the current output format, and the block count from 0.
void BeginRing(Player* player, const Song* song) {
    DriverState& d = player->driver;
    d.currentSong = song;
    d.ringBuffer.reset(new int16_t[size_t(player->ringFrames) * 2]());
    // Float frames of the ring plus room to align the start to 16 bytes.
    d.mixStorage.reset(new float[size_t(player->ringFrames) * 2 + 64]());
    const uintptr_t raw = reinterpret_cast<uintptr_t>(d.mixStorage.get());
    d.mixArea = d.mixStorage.get() + ((16 - raw % 16) % 16) / sizeof(float);
    d.renderedBlocks.store(0, std::memory_order_relaxed);
    d.writeBlock = 0;
    ResetPassWatch(player, song);
}

bool StartPlayback(Player* player, const Song* song) {
    if (!player || !song) return false;
    DriverState& d = player->driver;
    if (!d.deviceOpen) return false;
    StopPlayback(player);
    // A ring from an earlier start may still be looping; the device lets go of it first.
    DeviceReset(player);

    ResetSongPlay(player, song);
    BeginRing(player, song);
    do FillBlock(player); while (d.writeBlock != 0);

    d.playPosition = {};
    DevicePlayLooping(player, d.ringBuffer.get(), uint32_t(player->ringFrames) * 4);
    d.stopRequested.store(false, std::memory_order_relaxed);
#if !KVD_NO_THREADS   // without threads, PumpPlayback does the fill thread's work
    d.fillThreadDone.store(false, std::memory_order_relaxed);
    d.fillThread = std::thread(FillThread, player);   // the thread start publishes everything above
#endif
    return true;
}

bool StopPlayback(Player* player) {
    if (!player) return false;
    StopAndRelease(player);
    return true;
}

void FillBlock(Player* player) {
    if (!player) return;
    DriverState& d = player->driver;
    const Song* song = d.currentSong;
    if (!song || !d.mixArea || !d.ringBuffer) return;
    const int32_t blockFrames = player->blockFrames;
    float* section = d.mixArea + size_t(d.writeBlock) * blockFrames * 2;
    std::memset(section, 0, sizeof(float) * 2 * size_t(blockFrames));
    BeginTapBlock(player);
    // Frames count from the start: every block before this one was a whole block.
    const uint64_t blockStart = d.renderedBlocks.load(std::memory_order_relaxed) * uint64_t(blockFrames);
    int32_t done = 0;
    int32_t left = player->play.samplesLeftInTick;
    while (done < blockFrames) {
        if (left <= 0) {
            PassWatchTick(player, song, blockStart + uint64_t(done));
            left = FramesPerTick(player);
        }
        const int32_t run = left < blockFrames - done ? left : blockFrames - done;
        MixBlockRun(player, section, done, run);
        done += run;
        left -= run;
    }
    player->play.samplesLeftInTick = left;
    ConvertToPcm16(d.ringBuffer.get() + size_t(d.writeBlock) * blockFrames * 2, section, blockFrames);
    d.writeBlock = d.writeBlock + 1 < BLOCK_COUNT ? d.writeBlock + 1 : 0;
    d.renderedBlocks.fetch_add(1, std::memory_order_release);
}

void PumpPlayback(Player* player) {
    if (!player) return;
    DriverState& d = player->driver;
    if (d.currentSong && d.mixArea && !d.fillThread.joinable()) FillDueBlocks(player);
}
