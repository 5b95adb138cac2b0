#pragma once
// What every loader reads with: a view of the open module file that knows where the file ends,
// so that counts taken from the file are bounded by the bytes really there; reads past the end
// give zeros, and a refusal is noted in the player in words for the user. Also the little-endian
// fields and name fields that all the formats share, and the loaders' entry points.
#include <cstdint>

#include "player/module_bytes.h"
#include "player/module_file.h"
#include "player/song.h"

struct Player;

struct ModuleReader {
    ModuleFile* file;
    int64_t size;
    Player* player;
    int64_t missing;   // bytes the file announced at the places read but does not hold
};

// A reader over an open file, at its start.
ModuleReader OpenReader(Player* player, ModuleFile* file);
// Notes reason as why the load failed; false, for `return Fail(r, "...")`.
bool Fail(ModuleReader& r, const char* reason);
int64_t Position(const ModuleReader& r);
// Notes that the file announces bytes more bytes from here (a pattern's or a sample's size):
// what lies beyond its end counts as missing.
void NoteWanted(ModuleReader& r, int64_t bytes);
int64_t Remaining(const ModuleReader& r);
// Reads count bytes; whatever lies beyond the end of the file reads as zeros.
void ReadBytes(ModuleReader& r, void* destination, int32_t count);
// Seeks to an absolute position; positions beyond the file stop at its end.
void SeekTo(ModuleReader& r, int64_t position);
// A name field as text: printable ASCII (anything else shows as '?') up to its first zero,
// without trailing spaces, at most NAME_BYTES - 1 characters.
void ReadName(const uint8_t* field, int32_t bytes, char* name);
inline uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// A sample of frames (already in data) made ready to play: the loop kept inside the sample and
// the guard frame behind the loop end written (the mixer may read one frame past it).
void ClampLoop(Sample* s);
void WriteLoopGuard(Sample* s);
// Notes that the file would have to reach end to hold what the header points at: the song's
// missingBytes is how much longer it would have to be.
void NoteEnd(const ModuleReader& r, Song* song, int64_t end);
// The song's pattern table, zero-filled: room for the storedPatterns the file holds and for every
// pattern the played orders name (one named but not stored plays as empty rows); with
// orderMarkers, the skip and end marks name none, and an entry naming a pattern that is not
// stored becomes a skip mark. Sets the song's pattern counts; the table is null when there are
// none.
bool AllocatePatternTable(ModuleReader& r, Song* song, int32_t storedPatterns, bool orderMarkers);
// A middle-C rate (within 1 .. 10^7 Hz) as the sample's relativeNote and finetune: semitones and
// 1/128 semitones above 8363 Hz, so that the linear-slide arithmetic plays C-4 at that rate.
void PitchFromMiddleCRate(uint32_t rate, Sample* sample);
// The x of Scream Tracker's and Impulse Tracker's Sxy as the extended effect (Exy) that does the
// same, 0 where none does.
uint8_t SpecialToExtended(uint8_t x);
// An instrument of one sample, for the formats whose "instruments" are samples: every note
// plays it, no envelopes.
void SingleSampleInstrument(Instrument* instrument, const Sample* sample);

// --- The loaders. Each says whether a file is its format from the file's first bytes alone
// (Probe: head holds the first headBytes = min(file size, MODULE_PROBE_BYTES) bytes; fileSize
// is -1 while a stream is still being read), and reads a file it accepted into a zero-filled
// song (Load: false on a refused file, with what was built left in the song for ReleaseSong). ---
struct FormatLoader {
    const char* name;   // as the error that names the formats tried shows it
    bool (*probe)(const uint8_t* head, int32_t headBytes, int64_t fileSize);
    bool (*load)(ModuleReader& r, Song* song);
};
bool ProbeXm(const uint8_t* head, int32_t headBytes, int64_t fileSize);
bool LoadXm(ModuleReader& r, Song* song);
bool ProbeMod(const uint8_t* head, int32_t headBytes, int64_t fileSize);
bool LoadMod(ModuleReader& r, Song* song);
bool ProbeS3m(const uint8_t* head, int32_t headBytes, int64_t fileSize);
bool LoadS3m(ModuleReader& r, Song* song);
bool ProbeIt(const uint8_t* head, int32_t headBytes, int64_t fileSize);
bool LoadIt(ModuleReader& r, Song* song);
