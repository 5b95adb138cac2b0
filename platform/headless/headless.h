#pragma once
// The headless backend: no window, no device. Time is set by the caller, the last presented
// frame can be read, message boxes are recorded (and echoed to stderr), and the sound device is
// virtual: its play position moves only when the caller advances it. Used by the tests and by
// capture.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sound_device.h"

const Platform* HeadlessPlatform();

// --- Clock ---
void HeadlessSetTickMs(uint32_t ms);
void HeadlessAdvanceMs(uint32_t ms);   // sleepMs also advances the virtual clock

// --- Message boxes ---
struct HeadlessMessage {
    std::string text;
    std::string caption;
};
const std::vector<HeadlessMessage>& HeadlessMessages();
void HeadlessClearMessages();
void HeadlessSetMessageEcho(bool echo);   // echo to stderr (on by default)

// --- Presentation ---
// The last frame presented, shown where its owner keeps it (no copy): valid while the owner
// keeps it unchanged, as a scene's trail is until its next frame. Null before the first present.
const uint16_t* HeadlessLastFrame();
uint32_t HeadlessPresentCount();
void HeadlessSetPresentFails(bool fails);  // make presentFrame report failure

// --- Resources ---
// Registers a resource (bytes copied) that findResource finds before the linked table's own;
// a later registration of the same type and name hides an earlier one. For test fixtures.
void HeadlessAddResource(const char* type, const char* name, const void* bytes, uint32_t size);
void HeadlessRemoveAddedResources();

// --- Sound: a virtual device; its play position moves only when the caller advances it ---
// The device record for a player. There is one virtual device: one player at a time plays on it.
SoundDevice HeadlessSoundDevice();
void HeadlessSoundAdvanceBytes(uint32_t bytes);       // no effect unless a ring is playing
void HeadlessSoundSetPositionBytes(uint32_t bytes);   // the 32-bit position the device reports
uint32_t HeadlessSoundPositionBytes();
const int16_t* HeadlessSoundRing();                   // the looping ring; null when not playing
uint32_t HeadlessSoundRingBytes();
bool HeadlessSoundIsOpen();
uint32_t HeadlessSoundRate();                         // rate of the last successful open
uint32_t HeadlessSoundOpenCount();                    // successful opens so far
void HeadlessSetSoundOpenFails(bool fails);           // make soundOpen fail
