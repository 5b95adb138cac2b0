#pragma once
// A dialog in the page: drawn into its own canvas as the SDL backend draws it (the template's
// layout in its font's metrics, flat radio buttons, check box and group boxes, push buttons with
// a static edge, the picture's bitmap), run by the dialog manager the description brings, with
// the mouse and the keyboard.
#include <cstdint>

#include "platform/dialog.h"
#include "platform/web/web_platform.h"

// Shows the dialog (its init stores the defaults, as WM_INITDIALOG does). After "start" or
// Enter it hides and calls started, still inside the user's gesture (so that sound and
// fullscreen may start there); "exit" ends the page (exitProcess).
void WebShowDialog(const DialogDescription* dialog, void (*started)());
// Input from the page; true when the dialog took it.
bool WebDialogInput(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers);
