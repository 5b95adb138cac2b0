#pragma once
// The Win32 backend as a program installs it: WinMain hands over its instance and show command,
// then installs the record and runs the program.
#include "platform/platform.h"
#include "platform/sound_device.h"

// First thing in WinMain: instance is the program's HINSTANCE.
void Win32Start(void* instance, int showCommand);
const Platform* Win32Platform();
// The waveOut sound device, for the intro's player.
SoundDevice Win32SoundDevice();
