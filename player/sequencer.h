#pragma once
// The sequencer: rows and ticks of a song. It owns the tick: on every tick it walks the
// channels, runs their envelopes and fade-out, calls the effects (effects.h) as one stage and
// hands every channel's state to its mixer voice.
#include <cstdint>

#include "player/channel.h"

struct Player;
struct Song;
struct Sample;

// One tick of the song in the player (the player's default tick handler).
void SongTick(Player* player, const Song* song);
// The row tick's work on every channel (SongTick calls it on tick 0).
void ProcessRow(Player* player, const Song* song);
void UpdateVoice(Player* player, ChannelState* channel, const Sample* sample, const Song* song);

// The cells of the row that the player's last row tick played (channelCount cells of 5 bytes),
// or null when that row does not exist (no song length, missing pattern, row beyond the
// pattern) or the player last played another song.
const uint8_t* PlayedRowCells(const Player* player, const Song* song);

// Every tick: the background notes' envelopes, fade-outs and voices; a note that has gone silent
// frees its place.
void BackgroundTick(Player* player, const Song* song);
