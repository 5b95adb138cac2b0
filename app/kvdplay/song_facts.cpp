/*
 * Copies the player's description of a loaded module into plain structs, and lists its subsongs
 * with their measured lengths. ReadModuleFacts asks for the song info first; the sample and
 * instrument lists are then read by index, up to the counts that info gives. ReadSubsongs has the
 * player fill two fixed arrays of first orders and seconds.
 */
#include "app/kvdplay/song_facts.h"

#include "app/offline/module_input.h"
#include "player/kvdplayer.h"

ModuleFacts ReadModuleFacts(const ModuleInput& input, const Player* player) {
    ModuleFacts m;
    m.fileSize = input.fileSize;
    PlayerSongInfo song;
    // Without song info, only the file size is set and every other field keeps its default.
    if (!PlayerGetSongInfo(player, &song)) return m;
    m.format = song.format;
    m.instrumentsAreSamples = song.instrumentsAreSamples;
    m.missingBytes = song.missingBytes;
    m.globalVolume = song.initialGlobalVolume;
    m.name = song.name;
    m.tracker = song.trackerName;
    m.channels = song.channelCount;
    m.patternsStored = unsigned(song.storedPatternCount);
    m.patternsPlayed = song.playedPatternCount;
    m.instrumentCount = song.instrumentCount;
    m.sampleCount = song.sampleCount;
    m.sampleFrames = song.sampleFrames;
    // The order list is cut at PLAYER_MAX_ORDERS even when songLength claims more.
    for (int i = 0; i < song.songLength && i < PLAYER_MAX_ORDERS; ++i) m.orders.push_back(song.orderTable[i]);
    m.restart = song.restartPosition;
    m.linearFrequencies = song.linearFrequencies;
    m.speed = song.initialSpeed;
    m.bpm = song.initialTempo;
    m.fileBpm = unsigned(song.fileTempo);
    if (song.message) m.message = song.message;
    for (int i = 0; i < song.songSampleCount; ++i) {
        PlayerSampleInfo s;
        // The first sample the player cannot describe ends the list, so later ones are dropped
        // too.
        if (!PlayerGetSampleInfo(player, i, &s)) break;
        m.songSamples.push_back({s.name, s.frames, s.middleCRate, s.adlib});
    }
    for (int i = 0; i < song.instrumentCount; ++i) {
        PlayerInstrumentInfo info;
        if (!PlayerGetInstrumentInfo(player, i, &info)) break;
        InstrumentFacts ins;
        ins.name = info.name;
        for (int k = 0; k < info.sampleCount && k < 16; ++k) {
            const PlayerSampleInfo& s = info.samples[k];
            ins.samples.push_back({s.name, s.frames, s.middleCRate, s.adlib, s.loop, s.loopStart, s.loopLength, s.bits});
            // Non-positive numbers are skipped, so this list can be shorter than samples and need
            // not line up with its slots.
            if (info.sampleNumbers[k] > 0) ins.sampleNumbers.push_back(info.sampleNumbers[k]);
        }
        m.instruments.push_back(ins);
    }
    return m;
}

std::vector<SubsongFacts> ReadSubsongs(Player* player) {
    int32_t firsts[PLAYER_MAX_ORDERS];
    double seconds[PLAYER_MAX_ORDERS];
    const int32_t count = PlayerSubsongs(player, firsts, PLAYER_MAX_ORDERS, seconds);
    std::vector<SubsongFacts> list;
    // Only the first count entries of each array are read.
    for (int32_t k = 0; k < count; ++k) list.push_back({firsts[k], seconds[k]});
    return list;
}
