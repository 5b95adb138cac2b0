// play's sound device through SDL2's queue (play_device.h). SDL is opened with dlopen when play
// starts: nothing of it, nor the libraries it brings in, is loaded for render and info. Only
// its header is used at build time.
#include "app/kvdplay/play_device.h"

// The text play's --help prints for this build; SDL itself reads SDL_AUDIODRIVER when its audio
// subsystem starts.
const char PLAY_DEVICE_NOTE[] = "SDL_AUDIODRIVER picks SDL's driver (disk, dummy, ...).";

#ifndef KVD_HAVE_SDL

// A build without SDL2 fails every open with a reason that points to render, and the functions
// below do nothing and report nothing queued or playing.
PlayDevice* OpenPlayDevice(uint32_t, std::string* why) {
    *why = "this build has no SDL2; use 'kvdplay render'";
    return nullptr;
}
void ClosePlayDevice(PlayDevice*) {}
void PausePlayDevice(PlayDevice*, bool) {}
void QueueFrames(PlayDevice*, const int16_t*, uint32_t) {}
uint32_t QueuedFrames(PlayDevice*) { return 0; }
void ClearQueuedFrames(PlayDevice*) {}
uint32_t DeviceTailMs(PlayDevice*) { return 0; }

#else

#include <SDL.h>
#include <dlfcn.h>

#include <new>

// Holds the dlopen handle, each SDL function looked up in it, and what was opened, so
// ClosePlayDevice can undo just the steps that succeeded.
struct PlayDevice {
    void* library = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_QueueAudio) queueAudio = nullptr;
    decltype(&SDL_GetQueuedAudioSize) getQueuedAudioSize = nullptr;
    decltype(&SDL_ClearQueuedAudio) clearQueuedAudio = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
    // Stays 0 until SDL_OpenAudioDevice succeeds, since that call returns 0 on failure; close
    // tests it.
    SDL_AudioDeviceID device = 0;
    uint32_t rate = 0;
    bool subsystemUp = false;
};

namespace {

// Looks the name up in the library and casts the address to the field's own pointer type F; false
// when the library lacks it.
template <typename F>
bool Resolve(void* library, const char* name, F* function) {
    *function = reinterpret_cast<F>(dlsym(library, name));
    return *function != nullptr;
}

// The steps run in order (load, resolve, start audio, open) and stop at the first failure with why
// set; the fields reached so far tell close what to undo.
bool OpenSdl(PlayDevice& s, uint32_t rate, std::string* why) {
    // RTLD_NOW binds all of SDL's symbols at load, so a broken library fails here rather than
    // mid-play; RTLD_LOCAL keeps them out of the global namespace.
    s.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        *why = std::string("cannot load SDL2 (") + dlerror() + ")";
        return false;
    }
    if (!Resolve(s.library, "SDL_InitSubSystem", &s.initSubSystem) ||
        !Resolve(s.library, "SDL_QuitSubSystem", &s.quitSubSystem) ||
        !Resolve(s.library, "SDL_OpenAudioDevice", &s.openAudioDevice) ||
        !Resolve(s.library, "SDL_PauseAudioDevice", &s.pauseAudioDevice) ||
        !Resolve(s.library, "SDL_QueueAudio", &s.queueAudio) ||
        !Resolve(s.library, "SDL_GetQueuedAudioSize", &s.getQueuedAudioSize) ||
        !Resolve(s.library, "SDL_ClearQueuedAudio", &s.clearQueuedAudio) ||
        !Resolve(s.library, "SDL_CloseAudioDevice", &s.closeAudioDevice) ||
        !Resolve(s.library, "SDL_GetError", &s.getError)) {
        *why = "the SDL2 library found is too old (no SDL_QueueAudio)";
        return false;
    }
    if (s.initSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = s.getError();
        return false;
    }
    // Set only after the init succeeded, so close quits the subsystem only when it was started.
    s.subsystemUp = true;
    SDL_AudioSpec want = {};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // Frames per device buffer; DeviceTailMs counts on this 1024.
    want.samples = 1024;
    SDL_AudioSpec have = {};
    s.device = s.openAudioDevice(nullptr, 0, &want, &have, 0);   // SDL converts what the device lacks
    if (!s.device) {
        *why = s.getError();
        return false;
    }
    s.rate = rate;
    return true;
}

}  // namespace

PlayDevice* OpenPlayDevice(uint32_t rate, std::string* why) {
    PlayDevice* s = new (std::nothrow) PlayDevice;
    if (!s) {
        *why = "out of memory";
        return nullptr;
    }
    if (OpenSdl(*s, rate, why)) return s;
    // Undoes whatever OpenSdl got through before it failed, then frees the struct.
    ClosePlayDevice(s);
    return nullptr;
}

void ClosePlayDevice(PlayDevice* s) {
    if (!s) return;
    if (s->device) s->closeAudioDevice(s->device);
    if (s->subsystemUp) s->quitSubSystem(SDL_INIT_AUDIO);
    // The library stays loaded: SDL's threads may still be on their way out.
    delete s;
}

void PausePlayDevice(PlayDevice* s, bool paused) { s->pauseAudioDevice(s->device, paused ? 1 : 0); }

// A frame is two 16-bit samples, 4 bytes: 1024 frames queue 4096 bytes.
void QueueFrames(PlayDevice* s, const int16_t* frames, uint32_t count) { s->queueAudio(s->device, frames, count * 4); }

// SDL counts bytes; 4096 queued bytes come back as 1024 frames.
uint32_t QueuedFrames(PlayDevice* s) { return s->getQueuedAudioSize(s->device) / 4; }

void ClearQueuedFrames(PlayDevice* s) { s->clearQueuedAudio(s->device); }

// SDL's own buffer: the 1024 frames asked for, twice over at most, and a little more.
uint32_t DeviceTailMs(PlayDevice* s) { return 1000 * 2048 / s->rate + 20; }

#endif
