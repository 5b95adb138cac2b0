#pragma once
// The tracker player as a program uses it (XM, MOD, S3M and IT modules): create a player, load a
// module into it, then either
// render its sound offline or play it through a sound device the program installs. Needs no
// platform; a player holds all its own state, so several play side by side in one process.
//
//   Player* player = CreatePlayer(nullptr);                  // no device: offline only
//   if (!PlayerLoadFile(player, "song.xm", PLAYER_MAX_FILE_BYTES))
//       fprintf(stderr, "%s\n", PlayerLoadError(player));
//   PlayerBeginRender(player, 44100);
//   while (...) PlayerRender(player, frames, 1024);           // 16-bit stereo, left first
//   DestroyPlayer(player);
#include <cstdint>

#include "platform/sound_device.h"

struct Player;

// --- The player ---

// A new player; device (copied) is the sound device it plays through, null for none.
Player* CreatePlayer(const SoundDevice* device);
// Stops playback, closes the device, frees the player's song and the player. Null: nothing.
void DestroyPlayer(Player* player);

// --- Loading: the player's song; a new load replaces the old song (stopping it) ---

#include "player/module_bytes.h"

ModuleReadStatus ReadModuleBytes(const char* path, int64_t maxBytes, ModuleBytes* out);
// The status in words ("the file cannot be opened", ...).
const char* ModuleReadReason(ModuleReadStatus status);
// Whether the first size bytes of a file could begin a module of a format the player reads:
// false once they are enough to tell that they cannot.
bool PlayerMayBeModule(const uint8_t* head, int64_t size);

// Reads a whole module file of at most maxBytes bytes (and below 2 GiB) with ReadModuleBytes
// and loads it.
bool PlayerLoadFile(Player* player, const char* path, int64_t maxBytes);
// Loads a module from a copy of size bytes at data.
bool PlayerLoadMemory(Player* player, const void* data, int64_t size);
// Loads the bytes that ReadModuleBytes read, taking them over (bytes->data is null after).
bool PlayerLoadBytes(Player* player, ModuleBytes* bytes);
// Why the last load failed, in words for the user ("no error" after a success).
const char* PlayerLoadError(const Player* player);
bool PlayerHasSong(const Player* player);

// --- Offline rendering: no device, no thread ---

// Sets the output rate (MIN..MAX_OUTPUT_RATE of driver.h: 1000..1000000 Hz) and puts the song
// at its start, as starting playback does. False without a song or for a rate out of range.
bool PlayerBeginRender(Player* player, uint32_t rate);
// Renders the next count frames of 16-bit stereo (2 x count values) into frames; returns the
// frames written (count, or 0 before PlayerBeginRender). The frames are exactly those a sound
// device would be handed at the rate: the same blocks, cut at the same places.
int32_t PlayerRender(Player* player, int16_t* frames, int32_t count);

// --- What is heard: channels, interpolation, stems ---

// Channels left out of the mix: bit c for channel c (0-based). Any time between renders; a
// channel left out still plays on, unheard, so it comes back where it would be.
void PlayerSetMutedChannels(Player* player, uint64_t mask);
enum class PlayerInterpolation : uint8_t { Linear, Nearest, Cubic, Sinc };
// How samples are read between their frames; linear unless set. Any time between renders.
void PlayerSetInterpolation(Player* player, PlayerInterpolation interpolation);
// Stems: each voice is mixed into a track of its own channel (or of its sample's instrument)
// instead of the mix, which stays silent. Set before PlayerBeginRender; PlayerStemCount then
// says how many tracks PlayerRenderTo fills.
enum class PlayerStems : uint8_t { None, ByChannel, ByInstrument };
void PlayerSetStems(Player* player, PlayerStems stems);
int32_t PlayerStemCount(const Player* player);
// PlayerRender, handing out as well (each where not null) the same frames in float, on the
// 16-bit scale before rounding and clipping (mix: 2 x count values), and each stem's
// (stems[k]: 2 x count values for stem k of PlayerStemCount).
int32_t PlayerRenderTo(Player* player, int16_t* frames, float* mix, float* const* stems, int32_t count);

// --- The patterns, for a display ---
struct PlayerCell {
    uint8_t note;        // 0 none, 1.. (1 is C-0), 255 key off
    uint8_t instrument;  // 0 none
    uint8_t volume;      // the volume column as XM has it (0x10..0x50 a volume, higher an effect)
    uint8_t effect;      // XM's effect number (0..35: 0-9 and A-Z)
    uint8_t parameter;
};
// The rows of order entry order's pattern; 0 outside the song.
int32_t PlayerPatternRows(const Player* player, int32_t order);
// One cell of that pattern; false outside it.
bool PlayerGetCell(const Player* player, int32_t order, int32_t row, int32_t channel, PlayerCell* cell);
// How loud a channel is set to sound at the end of what was rendered last: 0..255, the larger
// side of its voice and its partner (fading out) together.
int32_t PlayerChannelLevel(const Player* player, int32_t channel);

// --- Position, while rendering offline ---
struct PlayerPosition {
    int32_t order;   // order entry of the row last played
    int32_t row;
    int32_t tick;    // the tick that plays next, 0 the next row tick
};
PlayerPosition PlayerGetPosition(const Player* player);
// The next row tick plays row 0 of order entry order (0 .. song length - 1); false outside.
// Passes are counted afresh from there (see PlayerPassEndFrame).
bool PlayerJumpToOrder(Player* player, int32_t order);

// --- Passes: where the song comes round, at any rate ---
// A pass ends at the first row tick that would play an order and row already played in it
// (rows repeated by a pattern loop (E6y) do not count, and a break to a row that the pattern
// does not have plays its row 0); that row tick begins the next pass. Frames count from the
// start: frame 0 is the first frame PlayerRender hands out after PlayerBeginRender, or the
// first frame of the device's ring after PlayerStartPlayback.
constexpr uint64_t PLAYER_NO_FRAME = UINT64_MAX;

// The player watches the ticks it renders, offline and live. How many passes PlayerPassEndFrame
// waits for (1 at first; 0: none); set it before starting.
void PlayerWatchPasses(Player* player, int32_t passes);
// The frame at which the watched passes end, PLAYER_NO_FRAME until rendering has come that far.
// Any thread, also while the device plays.
uint64_t PlayerPassEndFrame(const Player* player);
struct PlayerRowStart {
    uint64_t frame;   // where the row tick started
    int32_t order;
    int32_t row;
};
// The latest row tick that started at or before frame, among the last 1024 rendered (ten
// seconds at speed 1 and 255 bpm); order and row -1 before the first. Any thread: a program that
// renders ahead of what is heard asks for the frame being heard.
PlayerRowStart PlayerRowAtFrame(const Player* player, uint64_t frame);

// The frame at which passes passes end at rate, measured before rendering by playing the song's
// ticks without mixing on a scratch player; PLAYER_NO_FRAME when they do not end before
// capFrames, without a song, or for a rate out of range. orderStarts, when not null, gets the
// first frame of each of the PLAYER_MAX_ORDERS order entries in that time (PLAYER_NO_FRAME for those not
// reached). The song's position is kept; not while the song plays through the device.
uint64_t PlayerMeasurePasses(Player* player, uint32_t rate, int32_t passes, uint64_t capFrames, uint64_t* orderStarts);

// PlayerMeasurePasses for a song started at order entry startOrder (the frames count from there).
uint64_t PlayerMeasurePassesFrom(Player* player, uint32_t rate, int32_t startOrder, int32_t passes, uint64_t capFrames,
                                 uint64_t* orderStarts);
// Subsongs: parts of the order table that a song's start never reaches, each played from its
// first order entry until it comes to an order that an earlier subsong plays (it then comes
// round to its own first order), so that the subsongs share no order. Writes the first order of
// each (the whole song's, 0, first; firstOrders may be null) and, with seconds, the length of
// one pass of each as PlayerChooseSubsong plays it (-1 when none ends), and returns how many, at
// most maxSubsongs. Not while the song plays through the device.
int32_t PlayerSubsongs(Player* player, int32_t* firstOrders, int32_t maxSubsongs, double* seconds = nullptr);
// Plays subsong number subsong (1 for the first) from now on, as PlayerSubsongs bounds it, for
// renders and measures too; 0 goes back to the whole song. Returns the subsong's first order
// (start there with PlayerJumpToOrder or a measure's startOrder), or -1 when the song has no
// such subsong. A new song plays whole.
int32_t PlayerChooseSubsong(Player* player, int32_t subsong);
// PlayerPassSeconds for the song started at an order entry.
double PlayerPassSecondsFrom(Player* player, int32_t startOrder);

// --- The song's facts ---
constexpr int32_t PLAYER_NAME_BYTES = 29;   // the longest name (28 characters) and its end
constexpr int32_t PLAYER_MAX_ORDERS = 256;  // entries of an order table
constexpr int32_t PLAYER_MAX_CHANNELS = 64;  // channels of a song (IT's 64; the other formats' 32 at most)
struct PlayerSongInfo {
    char format[8];                        // "XM", "MOD", "S3M" or "IT"
    char name[PLAYER_NAME_BYTES];          // printable ASCII, trailing spaces removed
    char trackerName[PLAYER_NAME_BYTES];   // the program that saved the file, as far as it tells
    // MOD and S3M have no instruments of several samples: each of their "instruments" is one
    // sample (so instrumentCount counts sample slots, each with one sample or none).
    bool instrumentsAreSamples;
    int32_t channelCount;
    int32_t storedPatternCount;            // patterns held in the file
    int32_t playedPatternCount;            // 1 + the highest pattern the order table plays
    int32_t instrumentCount;
    int32_t sampleCount;                   // over all instruments
    uint64_t sampleFrames;                 // of all samples, 16-bit frames
    int32_t songLength;                    // order entries
    int32_t restartPosition;
    uint8_t orderTable[PLAYER_MAX_ORDERS]; // pattern number of each order entry
    bool linearFrequencies;                // else the Amiga table
    int32_t initialSpeed;                  // ticks per row
    int32_t initialTempo;                  // BPM, within 32..255
    int32_t fileTempo;                     // the file's own tempo (0..65535), which may lie outside that range
    int32_t initialGlobalVolume;           // 0..64 (IT: 0..128)
    int64_t missingBytes;                  // bytes the file lacks where it ends early (0: complete)
    // IT: the samples are a list of the song's own that instruments share (PlayerGetSampleInfo),
    // and the file says whether it plays instruments or its samples alone.
    int32_t songSampleCount;               // 0 where samples belong to instruments
    bool instrumentMode;                   // IT's instrument mode (MOD and S3M: false, XM: true)
    const char* message;                   // the song message, lines ended by '\n'; null: none. Valid while the song is loaded
};
bool PlayerGetSongInfo(const Player* player, PlayerSongInfo* info);
struct PlayerSampleInfo {
    char name[PLAYER_NAME_BYTES];
    uint32_t frames;
    uint32_t middleCRate;                  // Hz at C-4 as the file states it (S3M's C2SPD); 0: not stated so
    bool adlib;                            // an FM (AdLib) instrument: listed, kept silent
    uint32_t loopStart;                    // frames; with loopLength, when looped
    uint32_t loopLength;
    char loop;                             // 'n' none, 'f' forward, 'p' ping-pong
    uint8_t bits;                          // 8 or 16: as the file stores the frames
};
struct PlayerInstrumentInfo {
    char name[PLAYER_NAME_BYTES];
    int32_t sampleCount;
    PlayerSampleInfo samples[16];
    int32_t sampleNumbers[16];   // IT: each sample's number in the song's list (1-based); else 0
};
// Instrument index 0 .. instrumentCount - 1. An IT instrument lists the samples its keyboard
// plays (the first 16 of them, by sample number).
bool PlayerGetInstrumentInfo(const Player* player, int32_t index, PlayerInstrumentInfo* info);
// The song's own sample index 0 .. songSampleCount - 1 (IT).
bool PlayerGetSampleInfo(const Player* player, int32_t index, PlayerSampleInfo* info);
// Seconds of one pass (see PlayerMeasurePasses) at 44100 Hz, the intro's highest rate, whose
// ticks come closest to the exact 2.5 / bpm seconds; negative when it does not end within 30
// minutes. Not while the song plays through the device.
double PlayerPassSeconds(Player* player);

// --- Playing through the sound device (the intro) ---

// The intro's music start: registers the memory file, opens the device at the rate and loads
// the song from the named file. False only when the device cannot be opened (nothing is loaded
// then); a file that does not load leaves the player without a song, silent.
bool StartMusic(Player* player, const char* fileName, uint32_t sampleRate);
// Starts the song through the open device (pre-renders the ring, starts the fill thread).
// False without a song or an open device.
bool PlayerStartPlayback(Player* player);
// Stops playback and closes the device; the song stays loaded.
void PlayerCloseDevice(Player* player);
// Built without threads (KVD_NO_THREADS: the web page), PlayerStartPlayback starts no fill
// thread; the program calls this often instead, to do its work: ask the device for its position
// and render every block it has finished. Does nothing while nothing plays.
void PlayerPump(Player* player);
// For a program that follows a virtual device: blocks rendered since the start, frames in a
// block and in the ring, and the ring itself (null when nothing plays).
uint64_t PlayerRenderedBlocks(const Player* player);
int32_t PlayerBlockFrames(const Player* player);
int32_t PlayerRingFrames(const Player* player);
const int16_t* PlayerRing(const Player* player);
