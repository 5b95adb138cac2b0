#pragma once
// The player's context: everything one player instance changes while it loads and plays, so
// that two players play side by side and a test starts from a fresh one. Every stage takes it
// first. Programs use player/kvdplayer.h; this record is for the player's own stages, its tests
// and benchmarks.
//
// Threads: the controlling thread creates, starts, stops and destroys. Once StartPlayback has
// returned, the play state, the channels and the voices belong to the fill thread until
// StopPlayback or CloseAudioDevice has joined it. The song itself is read-only throughout.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "player/channel.h"
#include "player/file_ops.h"
#include "player/mix_taps.h"
#include "player/pass_state.h"
#include "player/play_position.h"
#include "player/song.h"
#include "player/voice.h"
#include "platform/sound_device.h"

// Where the song is and what its effects have set: the tick, the row and order, tempo and
// global volume. ResetSongPlay puts it at the song's start.
struct PlayState {
    int32_t tick;                  // 0 is the row tick
    int32_t speed;                 // ticks per row
    int32_t bpm;                   // ticks per 2.5 seconds, at least 1
    int32_t currentRow;
    int32_t currentOrder;
    int32_t patternDelayTicks;
    int32_t patternDelayRows;      // the row's delay in rows, made ticks at the row's end (PLAY_PATTERN_DELAY_AT_ROW_SPEED)
    int32_t nextRow;               // -1 none
    int32_t nextOrder;             // -1 none
    int32_t globalVolume;          // 0..64
    uint8_t globalVolumeSlideMemory;
    bool ended;                    // the row just played stopped the song with speed 0 (PLAY_SPEED_ZERO_STOPS)
    int32_t samplesLeftInTick;     // output frames still to mix before the next tick (driver)
};

// One tick of a song in a player; SongTick unless a test installs its own.
using TickHandler = void (*)(Player* player, const Song* song);

// Which row the last row tick played (the later ticks of the row read their cells from it even
// after a pattern loop has moved currentRow, and the pass watch notes it), and the row's
// position-jump mark.
struct SequencerState {
    const Song* playedSong;
    int32_t playedOrder;
    int32_t playedRow;
    bool rowJumped;   // a position jump on this row: a later pattern break keeps its order
};

// Set finetune (E5y) holds for the rest of playing, for the sample it was set on, on every
// channel that plays it. The song stays as loaded, so the new finetunes live here.
struct FinetuneSetting {
    const Sample* sample;
    int8_t finetune;   // 1/128 semitone
};
constexpr int32_t MAX_FINETUNE_SETTINGS = 128 * MAX_SAMPLES_PER_INSTRUMENT;   // every sample a song can hold

struct DriverState {
    bool deviceOpen = false;
    std::unique_ptr<int16_t[]> ringBuffer;   // ringFrames stereo frames; the device reads it
    std::unique_ptr<float[]> mixStorage;     // backs mixArea
    float* mixArea = nullptr;                // ringFrames float stereo frames, 16-byte aligned
    int32_t writeBlock = 0;                  // next block to render
    const Song* currentSong = nullptr;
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
};

// Rendering without a device (kvdplayer.h's PlayerRender): the ring's blocks in order, handed
// out a part at a time.
struct OfflineState {
    bool active = false;
    int32_t blockFramesLeft = 0;   // frames of the block last rendered not yet handed out
};

// A note that a new note on its channel left sounding (a new-note action other than cut): its
// channel's state as it was, going on with its envelopes and fade-out until it is silent.
struct BackgroundNote {
    bool active;
    uint8_t sourceChannel;
    ChannelState channel;   // its voice is voices[FOREGROUND_VOICES + its index]
};

// The subsong chosen to play (kvdplayer.h's PlayerChooseSubsong): the orders that earlier
// subsongs play, and this one's first order, where the song goes back when it comes to one of
// them. With none chosen the whole song plays as it goes.
struct SubsongFence {
    uint64_t orders[MAX_ORDERS / 64] = {};
    int32_t firstOrder = -1;
};

inline bool HoldsOrder(const SubsongFence& fence, int32_t order) {
    return order >= 0 && order < MAX_ORDERS && (fence.orders[order / 64] >> (order % 64) & 1);
}
inline void AddOrder(SubsongFence& fence, int32_t order) {
    if (order >= 0 && order < MAX_ORDERS) fence.orders[order / 64] |= uint64_t{1} << (order % 64);
}
// The order takes the chosen subsong back to its first.
inline bool Fenced(const SubsongFence& fence, int32_t order) { return fence.firstOrder >= 0 && HoldsOrder(fence, order); }

struct Player {
    // --- Output format; until a device is opened, that of 44100 Hz, so that the mixer's ramps
    // and the sequencer's steps work on their own (tests, benchmarks) ---
    uint32_t outputRate = 44100;     // frames per second of the device
    int32_t blockFrames = 884;       // 20 ms rounded up to a multiple of 4
    int32_t ringFrames = 88400;      // 100 blocks
    int32_t rampFrames = 128;        // mixer gain ramp length
    float rampReciprocal = 1.0f / 128.0f;

    // --- Sequencer, effects, channels and voices ---
    PlayState play = {};
    TickHandler tickHandler = nullptr;   // null: SongTick
    SequencerState sequencer = {};
    FinetuneSetting finetunes[MAX_FINETUNE_SETTINGS] = {};
    int32_t finetuneCount = 0;
    ChannelState channels[MAX_CHANNELS] = {};
    MixVoice voices[VOICE_COUNT] = {};   // channel i drives voice i, its partner is voice i + 64
    int32_t mixedChannels = MAX_CHANNELS;   // the song's channels: the mixer looks at their voices only
    MixTaps taps;                        // mute, solo, interpolation and stems, as the program asks
    BackgroundNote background[BACKGROUND_NOTES] = {};
    uint32_t randomState = 1;            // the random variations' generator, from a fixed seed
    SubsongFence subsong;                // kept across restarts; cleared with a new song

    // --- Loading ---
    ModuleFileCallbacks fileCallbacks = {};   // complete (all five) or empty
    const char* lastLoadError = nullptr;      // why the last load failed; null after a success

    // --- Output ---
    SoundDevice device = {};
    DriverState driver;
    PassWatch passWatch;   // where the passes end and which row starts where, as rendered

    // --- What kvdplayer.h adds: the player's own song and offline rendering ---
    Song* song = nullptr;
    OfflineState offline;
};

// Frees a song that this player may be playing: when the player plays it, playback stops first
// (joining the fill thread's block); when it is the player's own song, the player lets go of
// it. Any other player is left alone. False for null.
bool FreeSong(Player* player, Song* song);
// The finetune the player plays the sample with: the one set by E5y, else the sample's own.
int32_t SampleFinetune(const Player* player, const Sample* sample);
void SetSampleFinetune(Player* player, const Sample* sample, int8_t finetune);
// The finetune of the channel's notes of sample: the channel's own where the song keeps one per
// channel, else the sample's.
int32_t NoteFinetune(const Player* player, const Song* song, const ChannelState* channel, const Sample* sample);
