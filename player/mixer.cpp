// Software mixer (placeholder until the real mixer lands).
#include "player/mixer.h"

MixVoice voices[VOICE_COUNT];

void MixVoices(float*, int32_t) {}
void ConvertToPcm16(int16_t*, const float*, int32_t) {}
