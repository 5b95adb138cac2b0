// Output driver (placeholder until the real driver lands): no device, no playback.
#include "player/driver.h"

uint32_t outputRate = 44100;
int32_t blockFrames = 0;
int32_t ringFrames = 0;
int32_t rampFrames = 128;
float rampReciprocal = 1.0f / 128.0f;

bool OpenAudioDevice(uint32_t) { return false; }
void CloseAudioDevice() {}
void SetBpm(Song*, int32_t) {}
bool StartPlayback(Song*) { return false; }
bool StopPlayback(Song* song) { return song != nullptr; }
void FillBlock() {}
int FillThread(void*) { return 0; }
bool MixingBusy() { return false; }
