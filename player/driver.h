#pragma once
// The audio output driver: a ring of 100 blocks of about 20 ms that the player's sound device
// plays in a loop, pre-rendered at start and refilled block by block by the fill thread as the
// device moves on. Each block is cut at tick boundaries, where the player's tick handler runs
// (through the pass watch, player/pass_watch.h).
#include <cstdint>

#include "player/play_position.h"

struct Player;
struct Song;

constexpr int32_t BLOCK_MS = 20;
constexpr int32_t BUFFER_MS = 1000;
constexpr int32_t BLOCK_COUNT = (BUFFER_MS / BLOCK_MS) * 2;   // 100 blocks, about two seconds
// Rates outside this range would give blocks or ramps of no frames.
constexpr uint32_t MIN_OUTPUT_RATE = 1000;
constexpr uint32_t MAX_OUTPUT_RATE = 1000000;

// Sets the output format of a rate (block, ring and ramp sizes) and clears the voices, without
// a device; false for a rate outside MIN_OUTPUT_RATE..MAX_OUTPUT_RATE.
bool SetOutputRate(Player* player, uint32_t sampleRate);
bool OpenAudioDevice(Player* player, uint32_t sampleRate);
void CloseAudioDevice(Player* player);
// Output frames of one tick at the player's tempo (play.bpm) and rate: 2.5 seconds / bpm, at
// least one frame.
int32_t FramesPerTick(const Player* player);
// The player's play state for the song, the channels and their voices as at the start of playing.
void ResetSongPlay(Player* player, const Song* song);
// Allocates the ring and the mix area for the output format, makes the song the one FillBlock
// renders and counts blocks (and the pass watch's frames) from 0 again; no device, no thread. StartPlayback does this and
// then pre-fills the ring; offline rendering calls FillBlock block by block instead.
void BeginRing(Player* player, const Song* song);
bool StartPlayback(Player* player, const Song* song);
// Stops whatever the player plays (joining the fill thread); false without a player.
bool StopPlayback(Player* player);
void FillBlock(Player* player);
// One round of the fill thread's work: asks the device for its position and renders every block
// it has finished. Built with KVD_NO_THREADS (a platform without threads, the web page),
// StartPlayback starts no fill thread and the main thread calls this often instead.
void PumpPlayback(Player* player);

// --- Ring bookkeeping, apart from any device so that it can be tested on its own ---

// The ring block (0..99) that holds the frame at byte offset bytes of the player's looping ring.
int32_t BlockAtBytes(const Player* player, uint64_t bytes);
// Blocks rendered by FillBlock since the last StartPlayback, block 0 of the pre-fill first.
// Any thread: a reader that sees n may read the first n blocks' ring frames (those still in
// the ring).
uint64_t RenderedBlockCount(const Player* player);
// The ring the device plays (ringFrames stereo frames), null when none is allocated.
const int16_t* PlaybackRing(const Player* player);
