#pragma once
// The settings dialog in the page: drawn into its own canvas as the SDL backend draws it (the
// template's layout in 8-point Tahoma metrics, flat radio buttons, check box and group boxes,
// push buttons with a static edge, bitmap 105), run by the platform-neutral dialog manager of
// app/settings_dialog, with the mouse and the keyboard.
#include <cstdint>

#include "platform/web/web_platform.h"

// Shows the dialog (its defaults stored in runConfig, as WM_INITDIALOG does). After "start" or
// Enter it hides and calls started, still inside the user's gesture (so that sound and
// fullscreen may start there); "exit" ends the page (exitProcess).
void WebShowDialog(void (*started)());
bool WebDialogShowing();
// Input from the page; true when the dialog took it.
bool WebDialogInput(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers);
