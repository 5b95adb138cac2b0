#pragma once
// How a backend that draws the dialog itself lays it out and paints it: the look (8-point
// Tahoma metrics, flat radio buttons, check box and group boxes, push buttons with a static
// edge) is worked out here once, from the DialogDescription; a backend supplies only a few
// drawing primitives on its own surface.
#include "platform/dialog.h"

// A backend's surface, as the painter draws on it. Colours are 0xAARRGGBB.
struct DialogCanvas {
    void* context;  // handed back to every call
    void (*fill)(void* context, int x, int y, int w, int h, uint32_t colour);
    // One line of text in black with its top-left at x, y, cut to clip.
    void (*text)(void* context, const char* text, int x, int y, const PixelRect& clip);
    int (*textWidth)(void* context, const char* text);
    // The picture control's bitmap with its top-left at x, y (it takes the bitmap's size).
    void (*picture)(void* context, int x, int y);
    bool hasFont;    // false where no font could be opened: texts are then not drawn
    int fontHeight;  // a line of text; 0 without a font
    int lineSkip;    // from one line of static text to the next
};

// What the painter shows of a dialog: its controls' places and the dialog manager's state.
struct DialogView {
    const DialogDescription* desc;
    const PixelRect* rects;  // one per control, from DialogLayout
    const DialogModel* model;
    int pressed;             // the control held down by the mouse, -1 for none
    bool pressedInside;      // and whether the mouse is still over it
};

// Every control's rectangle in pixels (rects holds controlCount) and the dialog's own size.
void DialogLayout(const DialogDescription& desc, PixelRect* rects, PixelRect* size);

// The control under x, y that takes clicks, or -1 (the dialog's body).
int DialogHitControl(const DialogDescription& desc, const PixelRect* rects, int x, int y);

// The left mouse button on the controls, as a dialog manager follows it: a press holds the control
// under it down, which shows pressed while the mouse stays over it, and a release over it clicks it.
struct DialogPress {
    int control = -1;      // held down, -1 for none
    bool inside = false;   // the mouse still over it
};
// Pressed at x, y: the control now held, -1 for the dialog's body.
int DialogPressAt(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y);
// Moved to x, y: true when the held control's look changed, so the dialog is drawn again.
bool DialogMoveTo(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y);
// Released at x, y: false when nothing was held. Otherwise nothing is held any more, and clicked
// is the control that was, while the mouse is still over it, or -1.
bool DialogReleaseAt(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y,
                     int* clicked);

// Paints every control in template order (which is the z order) on a surface already cleared
// to white.
void DrawDialog(const DialogCanvas& canvas, const DialogView& view);
