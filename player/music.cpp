// The intro's one way into the player: register the memory file, open the sound device at the
// chosen rate, load the song. The frame loop starts its playback later.
#include "player/music.h"

#include "platform/platform.h"
#include "player/driver.h"
#include "player/module_file.h"
#include "player/song.h"

Song* musicSong = nullptr;

bool StartMusic(const char* fileName, int32_t sampleRate, bool musicEnabled) {
    if (!musicEnabled) return true;
    SetModuleFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    if (!OpenAudioDevice(uint32_t(sampleRate))) {
        PlatformMessageBox("Can't initialize SoundSystem", "[tUVA]");
        return false;
    }
    // A module that cannot be loaded leaves the intro silent, without a message.
    musicSong = CreateSong(fileName);
    return true;
}
