#pragma once
// The sound device as play uses it: 16-bit stereo frames queued a little ahead of what is heard,
// with pause and a way to drop what is queued. One file per device: play_device_sdl.cpp (SDL2,
// opened with dlopen when play starts, so render and info never load it) and
// play_device_win32.cpp (the waveOut device that kvdintro.exe plays through).
#include <cstdint>
#include <string>

struct PlayDevice;

// Which device play uses, for its --help.
extern const char PLAY_DEVICE_NOTE[];

// Opens the default device at rate, paused; null with the reason in why.
PlayDevice* OpenPlayDevice(uint32_t rate, std::string* why);
void ClosePlayDevice(PlayDevice* device);
void PausePlayDevice(PlayDevice* device, bool paused);
// Appends frames to what the device plays.
void QueueFrames(PlayDevice* device, const int16_t* frames, uint32_t count);
// Frames queued and not yet handed to the device's own buffer.
uint32_t QueuedFrames(PlayDevice* device);
// Drops every frame queued: a jump is heard at once.
void ClearQueuedFrames(PlayDevice* device);
// How long the device's own buffer plays on once nothing is queued.
uint32_t DeviceTailMs(PlayDevice* device);
