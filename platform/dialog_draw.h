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

// Paints every control in template order (which is the z order) on a surface already cleared
// to white.
void DrawDialog(const DialogCanvas& canvas, const DialogView& view);
