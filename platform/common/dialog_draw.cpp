// The self-drawn dialog's look, shared by the backends without real dialogs (SDL, web).
#include "platform/common/dialog_draw.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t FACE = 0xFFF0F0F0;
constexpr uint32_t LIGHT = 0xFFE3E3E3;
constexpr uint32_t SHADOW = 0xFFA0A0A0;
constexpr uint32_t DARK = 0xFF696969;
constexpr uint32_t FLAT_LINE = 0xFF808080;

// Where the font is missing, group-box titles and static text still keep this much room.
constexpr int NO_FONT_LINE = 12;

void Fill(const DialogCanvas& c, int x, int y, int w, int h, uint32_t colour) { c.fill(c.context, x, y, w, h, colour); }

// A one-pixel outline: the top and left edges take topLeft, then the bottom and right edges take
// bottomRight, so the top-right and bottom-left corner pixels end up in bottomRight. Light over
// dark reads as raised, dark over light as sunken.
void Frame(const DialogCanvas& c, int x, int y, int w, int h, uint32_t topLeft, uint32_t bottomRight) {
    Fill(c, x, y, w, 1, topLeft);
    Fill(c, x, y, 1, h, topLeft);
    Fill(c, x, y + h - 1, w, 1, bottomRight);
    Fill(c, x + w - 1, y, 1, h, bottomRight);
}

// Every other pixel of each edge, counted from the top-left corner: with w = 10 the top edge sets
// x + 0, 2, 4, 6, 8.
void DottedFrame(const DialogCanvas& c, int x, int y, int w, int h) {
    for (int i = 0; i < w; i += 2) {
        Fill(c, x + i, y, 1, 1, BLACK);
        Fill(c, x + i, y + h - 1, 1, 1, BLACK);
    }
    for (int i = 0; i < h; i += 2) {
        Fill(c, x, y + i, 1, 1, BLACK);
        Fill(c, x + w - 1, y + i, 1, 1, BLACK);
    }
}

int TextWidth(const DialogCanvas& c, const char* text) { return c.textWidth(c.context, text); }

void Text(const DialogCanvas& c, const char* text, int x, int y, const PixelRect& clip) {
    c.text(c.context, text, x, y, clip);
}

// Layers are painted from the outside in, each shrinking the rectangle: the sunken edge, a black
// border for the default or focused button, the face, then a flat shadow frame while down or a
// two-step raised bevel.
void PushButton(const DialogCanvas& cv, const DialogView& v, int i) {
    const DialogControl& c = v.desc->controls[i];
    const PixelRect r = v.rects[i];
    // Shows pressed only while the mouse is still over the held button; dragged off, it is drawn
    // raised again.
    const bool down = v.pressed == i && v.pressedInside;
    // The static edge: a one-pixel sunken border around the whole control.
    Frame(cv, r.x, r.y, r.w, r.h, SHADOW, WHITE);
    int x = r.x + 1, y = r.y + 1, w = r.w - 2, h = r.h - 2;
    if (c.kind == ControlKind::DefPushButton || v.model->focus == i) {
        Frame(cv, x, y, w, h, BLACK, BLACK);
        x++, y++, w -= 2, h -= 2;
    }
    Fill(cv, x, y, w, h, FACE);
    if (down) {
        Frame(cv, x, y, w, h, SHADOW, SHADOW);
    } else {
        Frame(cv, x, y, w, h, WHITE, DARK);
        Frame(cv, x + 1, y + 1, w - 2, h - 2, LIGHT, SHADOW);
    }
    const int tw = TextWidth(cv, c.text);
    const int th = cv.fontHeight;
    const int shift = down ? 1 : 0;
    // Centred in what is left inside the bevel, for example w = 75 and tw = 31 give x + 22, moved
    // one pixel right and down while pressed; the clip cuts a label wider than the button.
    Text(cv, c.text, x + (w - tw) / 2 + shift, y + (h - th) / 2 + shift, PixelRect{x, y, w, h});
    if (v.model->focus == i) DottedFrame(cv, x + 3, y + 3, w - 6, h - 6);
}

// Flat radio button and check box: a 13-pixel mark with a one-pixel outline, the text beside it.
void MarkedButton(const DialogCanvas& cv, const DialogView& v, int i) {
    const DialogControl& c = v.desc->controls[i];
    const PixelRect r = v.rects[i];
    // The mark is centred vertically: r.h = 20 puts it at r.y + 3.
    const int bx = r.x, by = r.y + (r.h - 13) / 2;
    const bool checked = v.model->checked[i];
    if (c.kind == ControlKind::AutoRadioButton) {
        for (int y = 0; y < 13; y++)
            for (int x = 0; x < 13; x++) {
                // Distance from the centre pixel (6, 6): a white disc, then a black ring painted
                // over its rim, then a black dot when checked.
                const float dist = std::sqrt((x - 6.0f) * (x - 6.0f) + (y - 6.0f) * (y - 6.0f));
                if (dist < 5.5f) Fill(cv, bx + x, by + y, 1, 1, WHITE);
                if (dist >= 5.2f && dist < 6.4f) Fill(cv, bx + x, by + y, 1, 1, BLACK);
                if (checked && dist < 2.6f) Fill(cv, bx + x, by + y, 1, 1, BLACK);
            }
    } else {
        Fill(cv, bx, by, 13, 13, WHITE);
        Frame(cv, bx, by, 13, 13, BLACK, BLACK);
        if (checked) {
            // The check mark: a short stroke down and a long one up, each three pixels thick.
            for (int k = 0; k < 7; k++) {
                const int x = bx + 3 + k;
                // Columns bx + 3 to bx + 9: the first three step down from by + 5 to by + 7, the
                // last four climb from by + 8 to by + 5.
                const int y = k < 3 ? by + 5 + k : by + 9 - (k - 2);
                Fill(cv, x, y, 1, 3, BLACK);
            }
        }
    }
    const int th = cv.fontHeight;
    // The text starts 16 pixels from the mark's left edge: 13 for the mark and a 3-pixel gap.
    const int tx = bx + 16, ty = r.y + (r.h - th) / 2;
    Text(cv, c.text, tx, ty, r);
    if (v.model->focus == i) {
        const int tw = TextWidth(cv, c.text);
        // The focus frame is the text width plus one pixel each side, cut so it never passes the
        // control's last column, r.x + r.w - 1.
        const int fw = tw + 2 < r.x + r.w - tx + 1 ? tw + 2 : r.x + r.w - tx + 1;
        DottedFrame(cv, tx - 1, ty, fw, th);
    }
}

void GroupBox(const DialogCanvas& cv, const DialogView& v, int i) {
    const DialogControl& c = v.desc->controls[i];
    const PixelRect r = v.rects[i];
    // The frame line runs at half the title's height, and the white strip behind the title, two
    // pixels wider on each side, breaks the line there.
    const int th = cv.hasFont ? cv.fontHeight : NO_FONT_LINE;
    const int top = r.y + th / 2;
    Frame(cv, r.x, top, r.w, r.h - (top - r.y), FLAT_LINE, FLAT_LINE);
    Fill(cv, r.x + 6, r.y, TextWidth(cv, c.text) + 4, th, WHITE);
    Text(cv, c.text, r.x + 8, r.y, r);
}

void StaticText(const DialogCanvas& cv, const DialogView& v, int i) {
    const DialogControl& c = v.desc->controls[i];
    const PixelRect r = v.rects[i];
    // Lines are split at '\n', each copied into a 128-byte buffer and cut to 127 characters. A
    // trailing newline ends the loop without an empty line, and lines below the rectangle are
    // still sent but clipped by r.
    const int th = cv.hasFont ? cv.lineSkip : NO_FONT_LINE;
    char line[128];
    const char* p = c.text;
    for (int y = r.y; *p; y += th) {
        const char* end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n >= sizeof line) n = sizeof line - 1;
        std::memcpy(line, p, n);
        line[n] = 0;
        Text(cv, line, r.x, y, r);
        p += end ? (end - p) + 1 : n;
    }
}

}  // namespace

// rects must hold controlCount entries; the dialog's size is converted from origin 0, 0 with the
// same base units.
void DialogLayout(const DialogDescription& desc, PixelRect* rects, PixelRect* size) {
    for (int i = 0; i < desc.controlCount; i++) {
        const DialogControl& c = desc.controls[i];
        rects[i] = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, desc.baseX, desc.baseY);
    }
    *size = DialogUnitsToPixels(0, 0, desc.widthDu, desc.heightDu, desc.baseX, desc.baseY);
}

// The first match in template order wins, and controls whose takesClicks is false are skipped, so
// a button inside a group box gets the hit. The right and bottom edges are exclusive.
int DialogHitControl(const DialogDescription& desc, const PixelRect* rects, int x, int y) {
    for (int i = 0; i < desc.controlCount; i++) {
        const PixelRect& r = rects[i];
        if (desc.takesClicks(i) && x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return i;
    }
    return -1;
}

// A press on the body leaves control at -1, so the move and release that follow return false.
int DialogPressAt(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y) {
    press.control = DialogHitControl(desc, rects, x, y);
    press.inside = press.control >= 0;
    return press.control;
}

// Returns true only when the mouse crosses the held control's edge, so a backend redraws only on
// entering or leaving it.
bool DialogMoveTo(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y) {
    if (press.control < 0) return false;
    const bool inside = DialogHitControl(desc, rects, x, y) == press.control;
    if (inside == press.inside) return false;
    press.inside = inside;
    return true;
}

// clicked is left untouched when nothing was held; otherwise the hold ends wherever the release
// falls.
bool DialogReleaseAt(DialogPress& press, const DialogDescription& desc, const PixelRect* rects, int x, int y,
                     int* clicked) {
    if (press.control < 0) return false;
    *clicked = DialogHitControl(desc, rects, x, y) == press.control ? press.control : -1;
    press.control = -1;
    return true;
}

// Later controls paint over earlier ones, and the picture is drawn at its rectangle's top-left at
// the bitmap's own size.
void DrawDialog(const DialogCanvas& canvas, const DialogView& view) {
    for (int i = 0; i < view.desc->controlCount; i++) {
        switch (view.desc->controls[i].kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: PushButton(canvas, view, i); break;
        case ControlKind::AutoRadioButton:
        case ControlKind::AutoCheckBox: MarkedButton(canvas, view, i); break;
        case ControlKind::GroupBox: GroupBox(canvas, view, i); break;
        case ControlKind::StaticText: StaticText(canvas, view, i); break;
        case ControlKind::StaticBitmap: canvas.picture(canvas.context, view.rects[i].x, view.rects[i].y); break;
        }
    }
}
