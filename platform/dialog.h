#pragma once
// A dialog as the program hands it to a backend: the template as data (controls in dialog units,
// title, font) and the dialog's logic as callbacks. A backend with real dialogs shows its own copy
// of the template (Win32: the resource script) and calls init and command from its dialog
// procedure; a backend that draws the dialog itself lays the controls out from the table and
// feeds clicks and keys to click and key. Either way the backend knows nothing of what the
// controls mean.
#include <cstdint>

enum class ControlKind { DefPushButton, PushButton, GroupBox, AutoRadioButton, AutoCheckBox, StaticText, StaticBitmap };

struct DialogControl {
    ControlKind kind;
    int32_t id;
    const char* text;      // null for the picture
    int16_t x, y, cx, cy;  // dialog units
    bool tabStop;          // WS_TABSTOP
    bool group;            // WS_GROUP: starts a new group
    bool flat;             // BS_FLAT
    bool staticEdge;       // WS_EX_STATICEDGE
};

// What a command or a key asks of the backend: nothing, close the dialog and go on, or end the
// process with code 0 at once.
enum class DialogAction { None, Start, Exit };
enum class DialogKey { Tab, ShiftTab, Left, Right, Up, Down, Space, Enter, Escape };

constexpr int DIALOG_MAX_CONTROLS = 16;

// The state a dialog shows: which radio buttons and check boxes are checked, and the focus.
struct DialogModel {
    bool checked[DIALOG_MAX_CONTROLS];  // by control index
    int focus;                          // control index, -1 while no control has the focus
};

struct PixelRect {
    int32_t x, y, w, h;
};

// Dialog units to pixels, rounded as the dialog manager rounds (MulDiv: half away from zero).
inline PixelRect DialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t baseX, int32_t baseY) {
    auto mulDiv = [](int32_t a, int32_t b, int32_t c) {
        const int64_t p = static_cast<int64_t>(a) * b, half = c / 2;
        return static_cast<int32_t>(p >= 0 ? (p + half) / c : (p - half) / c);
    };
    return {mulDiv(x, baseX, 4), mulDiv(y, baseY, 8), mulDiv(cx, baseX, 4), mulDiv(cy, baseY, 8)};
}

struct DialogDescription {
    // --- The template ---
    int32_t templateId;                 // the native template's resource id, where there is one
    const char* title;
    int32_t widthDu, heightDu;          // the dialog's size in dialog units
    const char* fontName;
    int32_t fontPoints;
    int32_t baseX, baseY;               // the font's dialog base units at 96 dpi
    int32_t iconId;                     // the window's icon
    int32_t bitmapId;                   // the picture control's bitmap
    const DialogControl* controls;      // template order, which is also the tab and z order
    int32_t controlCount;               // at most DIALOG_MAX_CONTROLS

    // --- The dialog procedure ---
    // WM_INITDIALOG: stores the defaults and says which buttons start checked; no focus.
    void (*init)(DialogModel& model);
    // WM_COMMAND with its whole wParam; model holds the buttons' states at that moment.
    DialogAction (*command)(uintptr_t wParam, const DialogModel& model);

    // --- A dialog manager, for backends that draw the dialog themselves ---
    // A completed click on a control (released over it, or Space on it).
    DialogAction (*click)(DialogModel& model, int index);
    DialogAction (*key)(DialogModel& model, DialogKey key);
    // False for group boxes, text and the picture: clicks there go to the dialog's body.
    bool (*takesClicks)(int index);
};
