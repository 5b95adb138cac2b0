// The waveOut sound device: the default device (WAVE_MAPPER) opened for 16-bit stereo PCM, one
// header that loops over the driver's whole ring, and the play position in bytes. The main
// thread opens it during the set-up, the render thread starts and closes it, and the fill
// thread asks for the position.
#include <cstring>

#include "platform/win32/win32.h"
#include "platform/win32/win32_platform.h"

#include <mmsystem.h>

namespace {

struct SoundState {
    std::atomic<HWAVEOUT> device{nullptr};
    WAVEHDR header = {};
    std::atomic<uint32_t> lastPosition{0};  // the position in force when a query fails
};

SoundState sound;

void UnprepareHeader(HWAVEOUT device) {
    if (sound.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &sound.header, sizeof sound.header);
    std::memset(&sound.header, 0, sizeof sound.header);
}

void SoundClose(void*) {
    HWAVEOUT device = sound.device.exchange(nullptr);
    if (!device) return;
    waveOutReset(device);
    UnprepareHeader(device);
    waveOutClose(device);
}

bool SoundOpen(void* user, uint32_t rate) {
    SoundClose(user);
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = rate * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    sound.lastPosition.store(0);
    sound.device.store(device);
    return true;
}

// The device loops over the ring until it is reset: one header, begin and end of the loop.
void SoundPlayLooping(void*, const int16_t* ring, uint32_t bytes) {
    HWAVEOUT device = sound.device.load();
    if (!device || !ring || bytes == 0) return;
    waveOutReset(device);
    UnprepareHeader(device);
    sound.header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(ring));
    sound.header.dwBufferLength = bytes;
    sound.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    sound.header.dwLoops = 0xFFFFFFFFu;
    sound.lastPosition.store(0);
    waveOutPrepareHeader(device, &sound.header, sizeof sound.header);
    waveOutWrite(device, &sound.header, sizeof sound.header);
}

uint32_t SoundPositionBytes(void*) {
    HWAVEOUT device = sound.device.load();
    if (!device) return sound.lastPosition.load();
    MMTIME time = {};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device, &time, sizeof time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES)
        sound.lastPosition.store(time.u.cb);
    return sound.lastPosition.load();
}

void SoundReset(void*) {
    HWAVEOUT device = sound.device.load();
    if (device) waveOutReset(device);
}

// The fill thread runs at time-critical priority and polls the position between sleeps.
void RaiseThreadPriority(void*) { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
void SleepMs(void*, uint32_t ms) { Sleep(ms); }

}  // namespace

SoundDevice Win32SoundDevice() {
    return {nullptr, SoundOpen, SoundPlayLooping, SoundPositionBytes, SoundReset, SoundClose, RaiseThreadPriority, SleepMs};
}
