#pragma once
// The audio output driver: a ring of 100 blocks of about 20 ms that the sound device plays in a
// loop, pre-rendered at start and refilled block by block by the fill thread as the device
// moves on. Each block is cut at tick boundaries, where the song's tick handler runs.
#include <atomic>
#include <cstdint>

struct Song;

constexpr int32_t BLOCK_MS = 20;
constexpr int32_t BUFFER_MS = 1000;

extern uint32_t outputRate;      // frames per second of the device
extern int32_t blockFrames;      // 20 ms rounded up to a multiple of 4
extern int32_t ringFrames;       // 100 blocks
extern int32_t rampFrames;       // mixer gain ramp length
extern float rampReciprocal;     // 1 / rampFrames

bool OpenAudioDevice(uint32_t sampleRate);
void CloseAudioDevice();
void SetBpm(Song* song, int32_t bpm);
bool StartPlayback(Song* song);
bool StopPlayback(Song* song);
void FillBlock();
int FillThread(void* parameter);
// One round of the fill thread's work: asks the device for its position and renders every block
// it has finished. Built with KVD_NO_THREADS (a platform without threads, the web page),
// StartPlayback starts no fill thread and the main thread calls this often instead.
void PumpPlayback();

// True while the fill thread is inside FillBlock; FreeSong waits on it.
bool MixingBusy();

// --- Ring bookkeeping, apart from any device so that it can be tested on its own ---

// The device reports its play position as 32 bits of bytes, which wrap after 2^32 bytes (6.8
// hours at 44100 Hz). Successive readings extend it to 64 bits, so the block computed from it
// moves on smoothly across the wrap. Fill thread only.
struct PlayPosition {
    uint32_t lastBytes;    // the latest 32-bit reading
    uint64_t totalBytes;   // bytes played since the device started on the ring
};
uint64_t AdvancePlayPosition(PlayPosition& position, uint32_t bytes);
// The ring block (0..99) that holds the frame at byte offset bytes of the looping ring.
int32_t BlockAtBytes(uint64_t bytes);
// Blocks rendered by FillBlock since the last StartPlayback, block 0 of the pre-fill first.
// Any thread: a reader that sees n may read the first n blocks' ring frames (those still in
// the ring).
uint64_t RenderedBlockCount();
// Blocks the calling thread until RenderedBlockCount() reaches count; the fill thread wakes it
// only then, not at every block. Only one thread may wait at a time. For offline rendering.
void WaitForRenderedBlocks(uint64_t count);
