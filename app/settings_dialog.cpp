// The settings dialog's template, its procedure's logic, and the small dialog manager that the
// self-drawn dialog of the SDL backend runs on.
#include "app/settings_dialog.h"

// clang-format off
const DialogControl settingsControls[SETTINGS_CONTROL_COUNT] = {
    // kind                          id                text                          x    y   cx  cy  tab    group  flat   edge
    {ControlKind::DefPushButton,   IDC_START,        "start",                       5, 165,  50, 14, true,  false, false, true},
    {ControlKind::PushButton,      IDC_EXIT,         "exit",                       90, 165,  50, 14, true,  false, false, true},
    {ControlKind::GroupBox,        IDC_STATIC,       "music settings",              5,  75, 135, 45, false, false, true,  false},
    {ControlKind::AutoRadioButton, IDC_RATE_11K,     "11kHz",                      10,  85,  35, 10, false, false, true,  false},
    {ControlKind::AutoRadioButton, IDC_RATE_22K,     "22kHz",                      10,  95,  35, 10, false, false, true,  false},
    {ControlKind::AutoRadioButton, IDC_RATE_44K,     "44kHz",                      10, 105,  35, 10, false, false, true,  false},
    {ControlKind::GroupBox,        IDC_STATIC,       "gfx settings",                5, 125, 134, 35, false, false, true,  false},
    {ControlKind::AutoRadioButton, IDC_DIRECTDRAW,   "direct draw (requires dx7)", 10, 135, 102, 10, false, true,  true,  false},
    {ControlKind::AutoRadioButton, IDC_GDI_WINDOWED, "gdi windowed",               10, 145,  61, 10, false, false, true,  false},
    {ControlKind::AutoCheckBox,    IDC_MUSIC_ON,     "music on|off",               75,  85,  57, 10, true,  false, true,  false},
    {ControlKind::StaticText,      IDC_STATIC,       "intro engine coded by pildek[mBX]\n  engine gfx made by zorp[mBX]",
                                                                                   15, 182, 119, 20, false, true,  false, false},
    {ControlKind::StaticBitmap,    IDC_STATIC,       nullptr,                       7,   5, 133, 62, false, false, false, false},
};
// clang-format on

namespace {

// First control of the group that index belongs to: groups begin at the first control and at
// every control marked WS_GROUP.
int GroupStart(int index) {
    while (index > 0 && !settingsControls[index].group) index--;
    // The walk stops at index 0 or at the first control above with its group flag set, so every
    // control maps to one start index.
    return index;
}

// With this table's flags, controls 0–6 share one group, 7–9 form the next, and 10–11 the last. So
// the three rate radios share a group, and the two output radios share one with the music check
// box.
bool SameGroup(int a, int b) { return GroupStart(a) == GroupStart(b); }

bool IsRadio(int index) { return settingsControls[index].kind == ControlKind::AutoRadioButton; }

// A radio button takes the tab stop while it is checked, so Tab reaches each radio group once,
// at its current choice.
bool IsTabStop(const DialogModel& model, int index) {
    // A radio's own tabStop flag in the table is never read; only its checked state decides.
    if (IsRadio(index)) return model.checked[index];
    return settingsControls[index].tabStop;
}

// Sets every radio of the chosen one's group to (i == index), so exactly one stays checked.
// Non-radio controls in that group, such as the music box beside the output radios, are left
// alone.
void CheckRadio(DialogModel& model, int index) {
    for (int i = 0; i < SETTINGS_CONTROL_COUNT; i++)
        if (IsRadio(i) && SameGroup(i, index)) model.checked[i] = (i == index);
}

// CheckRadioButton(first..last, chosen): by id range, as the procedure calls it.
void CheckRadioRange(DialogModel& model, int32_t first, int32_t last, int32_t chosen) {
    // This matches by id, not by group. IDC_STATIC (-1) never falls in these positive ranges, and
    // no control has id 1005 inside 1004..1006.
    for (int i = 0; i < SETTINGS_CONTROL_COUNT; i++) {
        int32_t id = settingsControls[i].id;
        if (id >= first && id <= last) model.checked[i] = (id == chosen);
    }
}

// Walks at most one full lap in template order. Adding the count before the modulo keeps a step of
// -1 non-negative: from 0 that gives (0 - 1 + 12) % 12 = 11.
int NextTabStop(const DialogModel& model, int from, int step) {
    int index = from;
    for (int n = 0; n < SETTINGS_CONTROL_COUNT; n++) {
        // With no focus (-1), the first candidate is index 0 going forward or index 11 going back,
        // so the first Tab after init lands on "start".
        if (index < 0) index = step > 0 ? 0 : SETTINGS_CONTROL_COUNT - 1;
        else index = (index + step + SETTINGS_CONTROL_COUNT) % SETTINGS_CONTROL_COUNT;
        if (IsTabStop(model, index)) return index;
    }
    // Reached only when no control is a tab stop; the focus stays where it was.
    return from;
}

// Scans the whole table cyclically and skips every non-radio. From "gdi windowed" (8), step +1
// passes the check box at 9 and the other groups, then wraps to "direct draw" (7).
int NextRadioInGroup(int from, int step) {
    int index = from;
    for (int n = 0; n < SETTINGS_CONTROL_COUNT; n++) {
        index = (index + step + SETTINGS_CONTROL_COUNT) % SETTINGS_CONTROL_COUNT;
        if (IsRadio(index) && SameGroup(index, from)) return index;
    }
    // A radio alone in its group returns itself.
    return from;
}

}  // namespace

void SettingsDialogInit() {
    runConfig.sampleRate = 44100;
    runConfig.musicEnabled = 1;
    runConfig.outputMode = OutputMode::DirectDrawFullscreen;
}

// Rate and output choices reach runConfig at once, on each click. musicEnabled is written only on
// "start", so "exit" leaves it untouched.
DialogAction SettingsDialogCommand(uintptr_t wParam, bool musicBoxChecked) {
    switch (wParam) {
    case IDC_RATE_11K: runConfig.sampleRate = 11500; break;
    case IDC_RATE_22K: runConfig.sampleRate = 22500; break;
    case IDC_RATE_44K: runConfig.sampleRate = 44100; break;
    case IDC_DIRECTDRAW: runConfig.outputMode = OutputMode::DirectDrawFullscreen; break;
    case IDC_GDI_WINDOWED: runConfig.outputMode = OutputMode::GdiWindowed; break;
    case IDC_START:
        runConfig.musicEnabled = musicBoxChecked ? 1 : 0;
        return DialogAction::Start;
    case IDC_EXIT: return DialogAction::Exit;
    default: break;  // 1007 and everything else: nothing
    }
    return DialogAction::None;
}

// The clear leaves focus at 0, a real control, so it is set to -1 next. runConfig is filled first
// so that it agrees with the checks set below.
void DialogModelInit(DialogModel& model) {
    model = {};
    model.focus = -1;
    SettingsDialogInit();
    CheckRadioRange(model, IDC_RATE_11K, IDC_RATE_44K, IDC_RATE_44K);
    model.checked[DialogModelIndexOf(IDC_MUSIC_ON)] = true;
    CheckRadioRange(model, IDC_DIRECTDRAW, IDC_GDI_WINDOWED, IDC_DIRECTDRAW);
}

// Linear search that returns the first match. IDC_STATIC is shared by four controls, so looking it
// up gives index 2, the first group box.
int DialogModelIndexOf(int32_t id) {
    for (int i = 0; i < SETTINGS_CONTROL_COUNT; i++)
        if (settingsControls[i].id == id) return i;
    return -1;
}

// -1 and any other index outside the table take no clicks.
bool DialogControlTakesClicks(int index) {
    if (index < 0 || index >= SETTINGS_CONTROL_COUNT) return false;
    switch (settingsControls[index].kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton:
    case ControlKind::AutoRadioButton:
    case ControlKind::AutoCheckBox: return true;
    default: return false;
    }
}

// Checks change before the music box is read, so a click on the box itself sees its new state; its
// id 1007 still leads to no action.
DialogAction DialogModelClick(DialogModel& model, int index) {
    if (!DialogControlTakesClicks(index)) return DialogAction::None;
    model.focus = index;
    if (IsRadio(index)) CheckRadio(model, index);
    // Clicking a radio that is already checked leaves it checked, while the check box flips on
    // every click.
    if (settingsControls[index].kind == ControlKind::AutoCheckBox) model.checked[index] = !model.checked[index];
    bool music = model.checked[DialogModelIndexOf(IDC_MUSIC_ON)];
    return SettingsDialogCommand(static_cast<uintptr_t>(settingsControls[index].id), music);
}

DialogAction DialogModelKey(DialogModel& model, DialogKey key) {
    // Read once up front; only the Enter and Escape cases pass it on.
    bool music = model.checked[DialogModelIndexOf(IDC_MUSIC_ON)];
    switch (key) {
    case DialogKey::Tab: model.focus = NextTabStop(model, model.focus, 1); return DialogAction::None;
    case DialogKey::ShiftTab: model.focus = NextTabStop(model, model.focus, -1); return DialogAction::None;
    case DialogKey::Right:
    case DialogKey::Down:
    case DialogKey::Left:
    case DialogKey::Up: {
        // Within a radio group the arrows move the choice itself, as auto radio buttons do.
        if (model.focus < 0 || !IsRadio(model.focus)) return DialogAction::None;
        // Going through DialogModelClick moves the focus, updates runConfig and wraps: Down from
        // 44kHz (1003) goes back to 11kHz (1001).
        int step = (key == DialogKey::Right || key == DialogKey::Down) ? 1 : -1;
        return DialogModelClick(model, NextRadioInGroup(model.focus, step));
    }
    case DialogKey::Space:
        // Space on a push button sends its command just as a mouse click does.
        if (model.focus < 0) return DialogAction::None;
        return DialogModelClick(model, model.focus);
    case DialogKey::Enter: {
        // A focused push button takes Enter; otherwise the default button ("start") does.
        int target = DialogModelIndexOf(IDC_START);
        // Only PushButton matches, so Enter goes to "exit" only when "exit" has focus. Focus on a
        // radio, the check box or "start" sends "start".
        if (model.focus >= 0 && settingsControls[model.focus].kind == ControlKind::PushButton) target = model.focus;
        return SettingsDialogCommand(static_cast<uintptr_t>(settingsControls[target].id), music);
    }
    // IDCANCEL_COMMAND falls to SettingsDialogCommand's default case, so Escape returns None.
    case DialogKey::Escape: return SettingsDialogCommand(IDCANCEL_COMMAND, music);
    }
    return DialogAction::None;
}

namespace {

// The native procedure reads the check box for "start" only, as it always has.
DialogAction Command(uintptr_t wParam, const DialogModel& model) {
    // The model's check flag answers for the check box that a native procedure would query.
    return SettingsDialogCommand(wParam, model.checked[DialogModelIndexOf(IDC_MUSIC_ON)]);
}

}  // namespace

const DialogDescription& SettingsDialogDescription() {
    // Built once on the first call, then the same reference is returned every time. The
    // aggregate's values go to DialogDescription's fields in declaration order, so this list must
    // follow that order.
    static const DialogDescription description = {
        SETTINGS_DIALOG_ID, SETTINGS_DIALOG_TITLE, SETTINGS_DIALOG_WIDTH_DU, SETTINGS_DIALOG_HEIGHT_DU,
        SETTINGS_DIALOG_FONT, SETTINGS_DIALOG_FONT_POINTS, TAHOMA8_BASE_X, TAHOMA8_BASE_Y,
        SETTINGS_ICON_ID, SETTINGS_BITMAP_ID, settingsControls, SETTINGS_CONTROL_COUNT,
        DialogModelInit, Command, DialogModelClick, DialogModelKey, DialogControlTakesClicks,
    };
    return description;
}
