#pragma once
// What a module holds, for kvdplay info and play, from the player's facts (player/kvdplayer.h).
// Module authors write their messages into instrument and sample names, so they are listed in
// file order.
#include <cstdint>
#include <string>
#include <vector>

struct Player;
struct ModuleInput;

struct SampleFacts {
    std::string name;
    uint32_t frames = 0;
    uint32_t middleCRate = 0;           // Hz at C-4 as the file states it (S3M's C2SPD); 0: not stated
    bool adlib = false;                 // an FM instrument, kept silent
    char loop = 'n';                    // 'n' none, 'f' forward, 'p' ping-pong
    uint32_t loopStart = 0;             // frames
    uint32_t loopLength = 0;
    unsigned bits = 16;                 // as the file stores the frames
};

struct InstrumentFacts {
    std::string name;
    std::vector<SampleFacts> samples;   // in slot order
    std::vector<int> sampleNumbers;     // IT: each one's number in the song's sample list
};

struct ModuleFacts {
    std::string format;                 // "XM", "MOD", "S3M", "IT"
    bool instrumentsAreSamples = false; // MOD, S3M: each instrument is one sample
    int64_t missingBytes = 0;           // the file ends this many bytes early
    int globalVolume = 64;
    std::string name;
    std::string tracker;
    uint64_t fileSize = 0;
    int channels = 0;
    unsigned patternsStored = 0;        // as the file counts them
    int patternsPlayed = 0;
    int instrumentCount = 0;
    int sampleCount = 0;
    uint64_t sampleFrames = 0;
    std::vector<InstrumentFacts> instruments;   // as far as the file's names could be read
    std::vector<int> orders;            // the pattern of each played order
    int restart = 0;
    bool linearFrequencies = false;
    int speed = 0;
    int bpm = 0;
    unsigned fileBpm = 0;               // the header's tempo, before it is kept within 32..255
    std::string message;                // the song message (IT), lines ended by '\n'
    std::vector<SampleFacts> songSamples;   // IT: the song's own samples, which instruments share
};

// A part of the order list that the song's start never reaches, played from its first order.
struct SubsongFacts {
    int firstOrder = 0;
    double seconds = -1;                // one pass; negative when it does not come round in 30 minutes
};
// Every subsong, the whole song's (from order 0) first. Measures each; not while playing.
std::vector<SubsongFacts> ReadSubsongs(Player* player);

ModuleFacts ReadModuleFacts(const ModuleInput& input, const Player* player);
