// play's sound device on Windows (play_device.h): the default waveOut device, the one
// kvdintro.exe plays through, fed a few blocks at a time from a queue. The intro's device code
// (platform/win32) loops over a ring that its fill thread keeps ahead of the play position;
// play wants a queue it can pause and drop at once, so it keeps its own blocks here. The
// blocks are refilled whenever play looks at the queue, which it does every few milliseconds.
#include "app/kvdplay/play_device.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <new>
#include <vector>

const char PLAY_DEVICE_NOTE[] = "It plays through the default waveOut device.";

namespace {

constexpr int BLOCKS = 4;
constexpr uint32_t BLOCK_FRAMES = 2048;

}  // namespace

struct PlayDevice {
    HWAVEOUT device = nullptr;
    uint32_t rate = 0;
    bool paused = true;
    WAVEHDR headers[BLOCKS] = {};
    std::vector<int16_t> blocks[BLOCKS];   // each header's frames
    std::vector<int16_t> queue;            // frames not yet in a block, oldest first
    size_t queueStart = 0;                 // the frames before it were handed on
};

namespace {

bool BlockFree(const WAVEHDR& h) { return !(h.dwFlags & WHDR_PREPARED) || (h.dwFlags & WHDR_DONE); }

// Hands queued frames to every block the device has finished with.
void Pump(PlayDevice* d) {
    for (int k = 0; k < BLOCKS; ++k) {
        WAVEHDR& h = d->headers[k];
        const size_t left = (d->queue.size() - d->queueStart) / 2;
        if (left == 0) break;
        if (!BlockFree(h)) continue;
        if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(d->device, &h, sizeof h);
        const uint32_t n = uint32_t(std::min<size_t>(left, BLOCK_FRAMES));
        std::vector<int16_t>& block = d->blocks[k];
        block.assign(d->queue.begin() + ptrdiff_t(d->queueStart), d->queue.begin() + ptrdiff_t(d->queueStart + 2 * n));
        d->queueStart += 2 * size_t(n);
        h = {};
        h.lpData = reinterpret_cast<LPSTR>(block.data());
        h.dwBufferLength = n * 4;
        waveOutPrepareHeader(d->device, &h, sizeof h);
        waveOutWrite(d->device, &h, sizeof h);
    }
    // What was handed on goes once it is most of the queue.
    if (d->queueStart > 0 && d->queueStart * 2 >= d->queue.size()) {
        d->queue.erase(d->queue.begin(), d->queue.begin() + ptrdiff_t(d->queueStart));
        d->queueStart = 0;
    }
}

}  // namespace

PlayDevice* OpenPlayDevice(uint32_t rate, std::string* why) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = rate * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    HWAVEOUT device = nullptr;
    const MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        char text[MAXERRORLENGTH] = "";
        waveOutGetErrorTextA(result, text, sizeof text);
        *why = "the waveOut device does not open at " + std::to_string(rate) + " Hz" + (*text ? std::string(" (") + text + ")" : "");
        return nullptr;
    }
    PlayDevice* d = new (std::nothrow) PlayDevice;
    if (!d) {
        waveOutClose(device);
        *why = "out of memory";
        return nullptr;
    }
    d->device = device;
    d->rate = rate;
    waveOutPause(device);
    return d;
}

void ClosePlayDevice(PlayDevice* d) {
    if (!d) return;
    waveOutReset(d->device);
    for (WAVEHDR& h : d->headers)
        if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(d->device, &h, sizeof h);
    waveOutClose(d->device);
    delete d;
}

void PausePlayDevice(PlayDevice* d, bool paused) {
    if (paused == d->paused) return;
    d->paused = paused;
    if (paused) waveOutPause(d->device);
    else waveOutRestart(d->device);
}

void QueueFrames(PlayDevice* d, const int16_t* frames, uint32_t count) {
    d->queue.insert(d->queue.end(), frames, frames + 2 * size_t(count));
    Pump(d);
}

uint32_t QueuedFrames(PlayDevice* d) {
    Pump(d);
    return uint32_t((d->queue.size() - d->queueStart) / 2);
}

void ClearQueuedFrames(PlayDevice* d) {
    waveOutReset(d->device);   // every block comes back done
    if (d->paused) waveOutPause(d->device);
    d->queue.clear();
    d->queueStart = 0;
}

uint32_t DeviceTailMs(PlayDevice* d) { return uint32_t(1000ull * BLOCKS * BLOCK_FRAMES / d->rate + 20); }
