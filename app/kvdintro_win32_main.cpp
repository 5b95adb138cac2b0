// kvdintro.exe: the settings dialog first, then the intro, on the Win32 backend. The command line
// is not used: the dialog is the only source of settings.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "app/intro.h"
#include "platform/win32/win32_platform.h"
#include "player/kvdplayer.h"
#include "scene/scene.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    Win32Start(instance, showCommand);
    InstallPlatform(Win32Platform());
    // The tune's player and the scene live until the process ends, as everything built at
    // start-up does.
    const SoundDevice device = Win32SoundDevice();
    SceneState* scene = CreateScene();
    if (!scene) return 0;
    SetMusicPlayer(*scene, CreatePlayer(&device));
    return RunIntro(IntroSceneSteps(), scene, true);
}
