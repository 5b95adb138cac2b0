// The settings dialog: its defaults, the command table that writes runConfig, and the keyboard
// and mouse behaviour of the self-drawn dialog.
#include <gtest/gtest.h>

#include "app/settings_dialog.h"
#include "platform/common/dialog_draw.h"

namespace {

class SettingsDialog : public testing::Test {
protected:
    void SetUp() override {
        saved = runConfig;
        runConfig = {0, 0, OutputMode::GdiWindowed};
        DialogModelInit(model);
    }
    void TearDown() override { runConfig = saved; }
    RunConfig saved{};
    DialogAction Click(int32_t id) { return DialogModelClick(model, DialogModelIndexOf(id)); }
    bool Checked(int32_t id) const { return model.checked[DialogModelIndexOf(id)]; }
    DialogModel model{};
};

TEST_F(SettingsDialog, OpensWith44kMusicOnFullscreen) {
    EXPECT_EQ(runConfig.sampleRate, 44100);
    EXPECT_EQ(runConfig.musicEnabled, 1);
    EXPECT_EQ(runConfig.outputMode, OutputMode::DirectDrawFullscreen);
    EXPECT_TRUE(Checked(IDC_RATE_44K));
    EXPECT_TRUE(Checked(IDC_MUSIC_ON));
    EXPECT_TRUE(Checked(IDC_DIRECTDRAW));
    EXPECT_FALSE(Checked(IDC_RATE_11K) || Checked(IDC_RATE_22K) || Checked(IDC_GDI_WINDOWED));
    EXPECT_EQ(model.focus, -1);
}

TEST_F(SettingsDialog, CommandTableComparesTheWholeWParam) {
    struct Case { uintptr_t wParam; bool box; DialogAction action; int32_t rate; int32_t music; OutputMode mode; };
    const uintptr_t clickedHigh = uintptr_t{1} << 16;  // a notification other than BN_CLICKED
    const Case cases[] = {
        {1001, true, DialogAction::None, 11500, 1, OutputMode::DirectDrawFullscreen},
        {1002, true, DialogAction::None, 22500, 1, OutputMode::DirectDrawFullscreen},
        {1003, true, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
        {1006, true, DialogAction::None, 44100, 1, OutputMode::GdiWindowed},
        {1005, true, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
        {1007, false, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
        {1008, false, DialogAction::Start, 44100, 0, OutputMode::DirectDrawFullscreen},
        {1008, true, DialogAction::Start, 44100, 1, OutputMode::DirectDrawFullscreen},
        {1009, true, DialogAction::Exit, 44100, 1, OutputMode::DirectDrawFullscreen},
        {2, true, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
        {clickedHigh | 1001, true, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
        {clickedHigh | 1009, true, DialogAction::None, 44100, 1, OutputMode::DirectDrawFullscreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wParam " << c.wParam);
        SettingsDialogInit();
        EXPECT_EQ(SettingsDialogCommand(c.wParam, c.box), c.action);
        EXPECT_EQ(runConfig.sampleRate, c.rate);
        EXPECT_EQ(runConfig.musicEnabled, c.music);
        EXPECT_EQ(runConfig.outputMode, c.mode);
    }
}

TEST_F(SettingsDialog, LastChoiceWinsAndTheBoxIsReadAtStart) {
    EXPECT_EQ(Click(IDC_RATE_11K), DialogAction::None);
    EXPECT_EQ(Click(IDC_RATE_44K), DialogAction::None);
    EXPECT_EQ(runConfig.sampleRate, 44100);
    Click(IDC_RATE_22K);
    EXPECT_EQ(runConfig.sampleRate, 22500);
    EXPECT_TRUE(Checked(IDC_RATE_22K));
    EXPECT_FALSE(Checked(IDC_RATE_44K));
    EXPECT_TRUE(Checked(IDC_DIRECTDRAW));  // the other group is untouched

    Click(IDC_GDI_WINDOWED);
    Click(IDC_DIRECTDRAW);
    EXPECT_EQ(runConfig.outputMode, OutputMode::DirectDrawFullscreen);

    Click(IDC_MUSIC_ON);  // off: only the box changes
    EXPECT_EQ(runConfig.musicEnabled, 1);
    Click(IDC_MUSIC_ON);
    Click(IDC_MUSIC_ON);
    EXPECT_EQ(Click(IDC_START), DialogAction::Start);
    EXPECT_EQ(runConfig.musicEnabled, 0);
}

TEST_F(SettingsDialog, KeyboardWorksAsADialogDoes) {
    // Escape matches no control; Enter is the default button "start".
    EXPECT_EQ(DialogModelKey(model, DialogKey::Escape), DialogAction::None);
    EXPECT_EQ(DialogModelKey(model, DialogKey::Space), DialogAction::None);

    // Tab visits start, exit, the checked rate, the checked mode, the box, and wraps.
    const int32_t tabOrder[] = {IDC_START, IDC_EXIT, IDC_RATE_44K, IDC_DIRECTDRAW, IDC_MUSIC_ON, IDC_START};
    for (int32_t id : tabOrder) {
        DialogModelKey(model, DialogKey::Tab);
        EXPECT_EQ(model.focus, DialogModelIndexOf(id)) << id;
    }
    DialogModelKey(model, DialogKey::ShiftTab);
    EXPECT_EQ(model.focus, DialogModelIndexOf(IDC_MUSIC_ON));
    EXPECT_EQ(DialogModelKey(model, DialogKey::Space), DialogAction::None);
    EXPECT_FALSE(Checked(IDC_MUSIC_ON));

    // Arrows move the choice within the rate group only, wrapping at its ends.
    DialogModelKey(model, DialogKey::ShiftTab);
    DialogModelKey(model, DialogKey::ShiftTab);
    ASSERT_EQ(model.focus, DialogModelIndexOf(IDC_RATE_44K));
    DialogModelKey(model, DialogKey::Down);
    EXPECT_TRUE(Checked(IDC_RATE_11K));
    EXPECT_EQ(runConfig.sampleRate, 11500);
    DialogModelKey(model, DialogKey::Right);
    EXPECT_EQ(runConfig.sampleRate, 22500);
    DialogModelKey(model, DialogKey::Up);
    DialogModelKey(model, DialogKey::Left);
    EXPECT_EQ(runConfig.sampleRate, 44100);
    EXPECT_TRUE(Checked(IDC_DIRECTDRAW));
    EXPECT_EQ(runConfig.outputMode, OutputMode::DirectDrawFullscreen);

    EXPECT_EQ(DialogModelKey(model, DialogKey::Enter), DialogAction::Start);
    EXPECT_EQ(runConfig.musicEnabled, 0);

    // Space and Enter on a focused "exit" press it.
    model.focus = DialogModelIndexOf(IDC_EXIT);
    EXPECT_EQ(DialogModelKey(model, DialogKey::Enter), DialogAction::Exit);
    EXPECT_EQ(DialogModelKey(model, DialogKey::Space), DialogAction::Exit);
}

TEST_F(SettingsDialog, TemplateLaysOutAsTahomaEightPoint) {
    PixelRect dialog = DialogUnitsToPixels(0, 0, SETTINGS_DIALOG_WIDTH_DU, SETTINGS_DIALOG_HEIGHT_DU, TAHOMA8_BASE_X, TAHOMA8_BASE_Y);
    EXPECT_EQ(dialog.w, 222);
    EXPECT_EQ(dialog.h, 328);
    const DialogControl& picture = settingsControls[11];
    ASSERT_EQ(picture.kind, ControlKind::StaticBitmap);
    PixelRect r = DialogUnitsToPixels(picture.x, picture.y, picture.cx, picture.cy, TAHOMA8_BASE_X, TAHOMA8_BASE_Y);
    EXPECT_EQ(r.x, 11);
    EXPECT_EQ(r.y, 8);
    EXPECT_EQ(r.w, 200);
    EXPECT_EQ(r.h, 101);
    // Clicks go to buttons and boxes; the rest belongs to the body that drags the dialog.
    int takers = 0;
    for (int i = 0; i < SETTINGS_CONTROL_COUNT; i++) takers += DialogControlTakesClicks(i);
    EXPECT_EQ(takers, 8);
    EXPECT_EQ(DialogModelIndexOf(1005), -1);
}

// The mouse as the self-drawn dialogs follow it: a control is clicked only when the button went
// down and up over it, leaving it and coming back shows in its look, and a press on the body
// (here the picture) holds nothing.
TEST_F(SettingsDialog, MouseClicksOnlyWhatItWasPressedAndReleasedOver) {
    const DialogDescription& desc = SettingsDialogDescription();
    PixelRect rects[DIALOG_MAX_CONTROLS];
    PixelRect size;
    DialogLayout(desc, rects, &size);
    const PixelRect start = rects[DialogModelIndexOf(IDC_START)], exit = rects[DialogModelIndexOf(IDC_EXIT)];
    const PixelRect body = rects[11];
    const int startX = start.x + start.w / 2, startY = start.y + start.h / 2;
    const int exitX = exit.x + exit.w / 2, exitY = exit.y + exit.h / 2;
    DialogPress press;
    int clicked = 99;

    EXPECT_EQ(DialogPressAt(press, desc, rects, body.x + 5, body.y + 5), -1);
    EXPECT_FALSE(DialogMoveTo(press, desc, rects, startX, startY));
    EXPECT_FALSE(DialogReleaseAt(press, desc, rects, startX, startY, &clicked));
    EXPECT_EQ(clicked, 99);

    EXPECT_EQ(DialogPressAt(press, desc, rects, startX, startY), DialogModelIndexOf(IDC_START));
    EXPECT_TRUE(press.inside);
    EXPECT_TRUE(DialogMoveTo(press, desc, rects, exitX, exitY));   // off "start": drawn raised
    EXPECT_FALSE(press.inside);
    EXPECT_FALSE(DialogMoveTo(press, desc, rects, exitX + 1, exitY));
    EXPECT_TRUE(DialogMoveTo(press, desc, rects, startX + 1, startY));
    EXPECT_TRUE(press.inside);
    ASSERT_TRUE(DialogReleaseAt(press, desc, rects, startX, startY, &clicked));
    EXPECT_EQ(clicked, DialogModelIndexOf(IDC_START));
    EXPECT_EQ(press.control, -1);

    // Released over another control: neither is clicked.
    DialogPressAt(press, desc, rects, startX, startY);
    ASSERT_TRUE(DialogReleaseAt(press, desc, rects, exitX, exitY, &clicked));
    EXPECT_EQ(clicked, -1);
    EXPECT_FALSE(DialogReleaseAt(press, desc, rects, exitX, exitY, &clicked));
}

}  // namespace
