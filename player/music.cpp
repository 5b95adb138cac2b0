// The intro's one way into the player: register the memory file, open the sound device at the
// rate chosen in the settings dialog, load the song. The frame loop starts its playback later.
#include "player/music.h"

#include "app/run_config.h"
#include "platform/platform.h"
#include "player/driver.h"
#include "player/module_file.h"
#include "player/song.h"

Song* musicSong = nullptr;

bool StartMusic(const char* fileName, void (*fileRead)()) {
    if (!runConfig.musicEnabled) {
        if (fileRead) fileRead();
        return true;
    }
    SetModuleFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    // The song is read before the device is opened: a device that cannot be opened shows a box
    // that waits for the user, and by then the file is gone. A module that cannot be loaded
    // leaves the intro silent, without a message.
    Song* song = CreateSong(fileName);
    if (fileRead) fileRead();
    if (!OpenAudioDevice(uint32_t(runConfig.sampleRate))) {
        FreeSong(song);
        PlatformMessageBox("Can't initialize SoundSystem", "[tUVA]");
        return false;
    }
    musicSong = song;
    return true;
}
