// The intro's one way into the player: register the memory file, open the sound device at the
// rate chosen in the settings dialog, load the song. The frame loop starts its playback later.
#include "player/music.h"

#include "app/run_config.h"
#include "platform/platform.h"
#include "player/driver.h"
#include "player/module_file.h"
#include "player/song.h"

Song* musicSong = nullptr;

bool StartMusic(const char* fileName) {
    if (!runConfig.musicEnabled) return true;
    SetModuleFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    if (!OpenAudioDevice(uint32_t(runConfig.sampleRate))) {
        PlatformMessageBox("Can't initialize SoundSystem", "[tUVA]");
        return false;
    }
    // A module that cannot be loaded leaves the intro silent, without a message.
    musicSong = CreateSong(fileName);
    return true;
}
