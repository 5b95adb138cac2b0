#pragma once
// The settings dialog's platform-neutral half: the template as data (ids, texts, positions in
// dialog units, styles), the dialog procedure's logic (defaults, the command table that writes
// runConfig), and a small dialog manager (focus, Tab, arrows within a radio group, Space, Enter,
// clicks) for backends that draw the dialog themselves. SettingsDialogDescription hands all of
// it to a backend (platform/dialog.h): the Win32 backend shows the real template and calls init
// and command from its dialog procedure; the SDL backend draws the table and runs the manager.
#include <cstdint>

#include "app/run_config.h"
#include "platform/dialog.h"

constexpr int SETTINGS_DIALOG_ID = 102;
constexpr int SETTINGS_ICON_ID = 101;
constexpr int SETTINGS_BITMAP_ID = 105;
constexpr int SETTINGS_DIALOG_WIDTH_DU = 148;
constexpr int SETTINGS_DIALOG_HEIGHT_DU = 202;
constexpr const char* SETTINGS_DIALOG_TITLE = "mBxKVD2oo2";
constexpr const char* SETTINGS_DIALOG_FONT = "Tahoma";
constexpr int SETTINGS_DIALOG_FONT_POINTS = 8;
// Dialog base units of 8-point Tahoma at 96 dpi: one dialog unit is baseX / 4 pixels across and
// baseY / 8 pixels down. The template's picture box (133 x 62 units) is then the bitmap's 200 x 100.
constexpr int TAHOMA8_BASE_X = 6;
constexpr int TAHOMA8_BASE_Y = 13;

constexpr int32_t IDC_RATE_11K = 1001;
constexpr int32_t IDC_RATE_22K = 1002;
constexpr int32_t IDC_RATE_44K = 1003;
constexpr int32_t IDC_DIRECTDRAW = 1004;
constexpr int32_t IDC_GDI_WINDOWED = 1006;
constexpr int32_t IDC_MUSIC_ON = 1007;
constexpr int32_t IDC_START = 1008;
constexpr int32_t IDC_EXIT = 1009;
constexpr int32_t IDC_STATIC = -1;
// The command the dialog manager sends for Escape; it matches no control and does nothing.
constexpr int32_t IDCANCEL_COMMAND = 2;

constexpr int SETTINGS_CONTROL_COUNT = 12;
static_assert(SETTINGS_CONTROL_COUNT <= DIALOG_MAX_CONTROLS, "a model holds every control's check");
// Template order, which is also the tab and z order.
extern const DialogControl settingsControls[SETTINGS_CONTROL_COUNT];

// --- The dialog procedure's logic ---

// WM_INITDIALOG: 44 kHz, music on, fullscreen, stored in runConfig (the caller shows 1003, 1007
// and 1004 checked).
void SettingsDialogInit();
// WM_COMMAND: the whole wParam against the control ids. musicBoxChecked is the check box's state
// at that moment (read only for "start"). Start means: end the dialog and go on; Exit means: end
// the process with code 0 at once.
DialogAction SettingsDialogCommand(uintptr_t wParam, bool musicBoxChecked);

// --- A dialog manager for backends that draw the dialog themselves ---
// Runs SettingsDialogInit and checks 1003, 1007 and 1004; no control has the focus yet (the
// procedure sets none of its own).
void DialogModelInit(DialogModel& model);
int DialogModelIndexOf(int32_t id);
// A completed click on a control (mouse released over it, or Space on it): moves the focus there,
// checks an auto radio button within its group or flips the check box, and sends its command.
DialogAction DialogModelClick(DialogModel& model, int index);
DialogAction DialogModelKey(DialogModel& model, DialogKey key);
// True for the controls that take clicks; the rest (group boxes, text, picture) let clicks
// through to the dialog's body, which drags the dialog.
bool DialogControlTakesClicks(int index);

// The template and the callbacks above, as a backend takes them.
const DialogDescription& SettingsDialogDescription();
