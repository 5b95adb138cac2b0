// The settings dialog in the page. The drawing follows the SDL backend's control for control;
// the page's canvas supplies rectangles, text and the picture (web_library.js).
#include "platform/web/web_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>


extern "C" {
void kvd_dialog_begin(int width, int height);
void kvd_dialog_fill(int x, int y, int w, int h, uint32_t colour);
void kvd_dialog_text(const char* text, int x, int y, int clipX, int clipY, int clipW, int clipH);
int kvd_dialog_text_width(const char* text);
int kvd_dialog_font_height();
int kvd_dialog_line_skip();
void kvd_dialog_image(const uint8_t* rgba, int width, int height, int x, int y);
}

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t FACE = 0xFFF0F0F0;
constexpr uint32_t LIGHT = 0xFFE3E3E3;
constexpr uint32_t SHADOW = 0xFFA0A0A0;
constexpr uint32_t DARK = 0xFF696969;
constexpr uint32_t FLAT_LINE = 0xFF808080;

// Virtual-key codes the dialog manager understands.
constexpr int32_t VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32;
constexpr int32_t VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_F4 = 115;

struct Picture {
    int32_t width = 0, height = 0;
    std::unique_ptr<uint8_t[]> rgba;
};

struct Dialog {
    const DialogDescription* desc = nullptr;
    bool showing = false;
    void (*started)() = nullptr;
    PixelRect size = {};
    PixelRect rects[DIALOG_MAX_CONTROLS] = {};
    DialogModel model = {};
    int pressed = -1;   // control held down by the mouse
    bool pressedInside = false;
    Picture picture;
};

Dialog& State() {
    static Dialog dialog;
    return dialog;
}

uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Bitmap 105 as the resource table keeps it (a packed DIB, 8 bits with a palette, rows bottom
// up); every length is checked before it is read. No picture when it is anything else.
Picture DecodePicture(int32_t bitmapId) {
    Picture out;
    const Platform& p = CurrentPlatform();
    char name[16];
    std::snprintf(name, sizeof name, "#%d", static_cast<int>(bitmapId));
    const void* found = p.findResource ? p.findResource("BITMAP", name) : nullptr;
    if (!found) return out;
    const uint32_t size = p.sizeofResource(found);
    const auto* data = static_cast<const uint8_t*>(p.lockResource(p.loadResource(found)));
    if (!data || size < 40) return out;
    const uint32_t headerSize = Read32(data);
    const int32_t width = static_cast<int32_t>(Read32(data + 4));
    const int32_t height = static_cast<int32_t>(Read32(data + 8));
    uint32_t colours = Read32(data + 32);
    if (colours == 0) colours = 256;
    if (headerSize < 40 || headerSize > size || Read16(data + 12) != 1 || Read16(data + 14) != 8 ||
        Read32(data + 16) != 0 || colours > 256 || width <= 0 || width > 4096 || height == 0 || height > 4096 ||
        height < -4096)
        return out;
    const int32_t rows = height < 0 ? -height : height;
    const uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
    const uint32_t pixelsAt = headerSize + colours * 4;
    if (pixelsAt > size || static_cast<uint64_t>(stride) * rows > size - pixelsAt) return out;
    out.width = width;
    out.height = rows;
    out.rgba.reset(new uint8_t[static_cast<size_t>(width) * rows * 4]);
    const uint8_t* palette = data + headerSize;
    for (int32_t y = 0; y < rows; y++) {
        const uint8_t* row = data + pixelsAt + static_cast<size_t>(height > 0 ? rows - 1 - y : y) * stride;
        uint8_t* to = out.rgba.get() + static_cast<size_t>(y) * width * 4;
        for (int32_t x = 0; x < width; x++) {
            uint32_t index = row[x];
            if (index >= colours) index = 0;
            const uint8_t* bgr = palette + index * 4;
            to[4 * x + 0] = bgr[2];
            to[4 * x + 1] = bgr[1];
            to[4 * x + 2] = bgr[0];
            to[4 * x + 3] = 255;
        }
    }
    return out;
}

int HitControl(const Dialog& d, int x, int y) {
    for (int i = 0; i < d.desc->controlCount; i++) {
        const PixelRect& r = d.rects[i];
        if (d.desc->takesClicks(i) && x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return i;
    }
    return -1;
}

// --- Drawing ---

void Fill(int x, int y, int w, int h, uint32_t colour) {
    if (w > 0 && h > 0) kvd_dialog_fill(x, y, w, h, colour);
}

void Frame(int x, int y, int w, int h, uint32_t topLeft, uint32_t bottomRight) {
    Fill(x, y, w, 1, topLeft);
    Fill(x, y, 1, h, topLeft);
    Fill(x, y + h - 1, w, 1, bottomRight);
    Fill(x + w - 1, y, 1, h, bottomRight);
}

void DottedFrame(int x, int y, int w, int h) {
    for (int i = 0; i < w; i += 2) {
        Fill(x + i, y, 1, 1, BLACK);
        Fill(x + i, y + h - 1, 1, 1, BLACK);
    }
    for (int i = 0; i < h; i += 2) {
        Fill(x, y + i, 1, 1, BLACK);
        Fill(x + w - 1, y + i, 1, 1, BLACK);
    }
}

int TextWidth(const char* text) { return *text ? kvd_dialog_text_width(text) : 0; }

void Text(const char* text, int x, int y, const PixelRect& clip) {
    if (*text) kvd_dialog_text(text, x, y, clip.x, clip.y, clip.w, clip.h);
}

void PushButton(const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    const PixelRect r = d.rects[i];
    const bool down = d.pressed == i && d.pressedInside;
    // The static edge: a one-pixel sunken border around the whole control.
    Frame(r.x, r.y, r.w, r.h, SHADOW, WHITE);
    int x = r.x + 1, y = r.y + 1, w = r.w - 2, h = r.h - 2;
    if (c.kind == ControlKind::DefPushButton || d.model.focus == i) {
        Frame(x, y, w, h, BLACK, BLACK);
        x++, y++, w -= 2, h -= 2;
    }
    Fill(x, y, w, h, FACE);
    if (down) {
        Frame(x, y, w, h, SHADOW, SHADOW);
    } else {
        Frame(x, y, w, h, WHITE, DARK);
        Frame(x + 1, y + 1, w - 2, h - 2, LIGHT, SHADOW);
    }
    const int tw = TextWidth(c.text);
    const int th = kvd_dialog_font_height();
    const int shift = down ? 1 : 0;
    Text(c.text, x + (w - tw) / 2 + shift, y + (h - th) / 2 + shift, PixelRect{x, y, w, h});
    if (d.model.focus == i) DottedFrame(x + 3, y + 3, w - 6, h - 6);
}

// Flat radio button and check box: a 13-pixel mark with a one-pixel outline, the text beside it.
void MarkedButton(const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    const PixelRect r = d.rects[i];
    const int bx = r.x, by = r.y + (r.h - 13) / 2;
    const bool checked = d.model.checked[i];
    if (c.kind == ControlKind::AutoRadioButton) {
        for (int y = 0; y < 13; y++)
            for (int x = 0; x < 13; x++) {
                const float dist = std::sqrt((x - 6.0f) * (x - 6.0f) + (y - 6.0f) * (y - 6.0f));
                if (dist < 5.5f) Fill(bx + x, by + y, 1, 1, WHITE);
                if (dist >= 5.2f && dist < 6.4f) Fill(bx + x, by + y, 1, 1, BLACK);
                if (checked && dist < 2.6f) Fill(bx + x, by + y, 1, 1, BLACK);
            }
    } else {
        Fill(bx, by, 13, 13, WHITE);
        Frame(bx, by, 13, 13, BLACK, BLACK);
        if (checked) {
            // The check mark: a short stroke down and a long one up, each three pixels thick.
            for (int k = 0; k < 7; k++) {
                const int x = bx + 3 + k;
                const int y = k < 3 ? by + 5 + k : by + 9 - (k - 2);
                Fill(x, y, 1, 3, BLACK);
            }
        }
    }
    const int th = kvd_dialog_font_height();
    const int tx = bx + 16, ty = r.y + (r.h - th) / 2;
    Text(c.text, tx, ty, r);
    if (d.model.focus == i) {
        const int tw = TextWidth(c.text);
        const int fw = tw + 2 < r.x + r.w - tx + 1 ? tw + 2 : r.x + r.w - tx + 1;
        DottedFrame(tx - 1, ty, fw, th);
    }
}

void GroupBox(const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    const PixelRect r = d.rects[i];
    const int th = kvd_dialog_font_height();
    const int top = r.y + th / 2;
    Frame(r.x, top, r.w, r.h - (top - r.y), FLAT_LINE, FLAT_LINE);
    Fill(r.x + 6, r.y, TextWidth(c.text) + 4, th, WHITE);
    Text(c.text, r.x + 8, r.y, r);
}

void StaticText(const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    const PixelRect r = d.rects[i];
    const int th = kvd_dialog_line_skip();
    char line[128];
    const char* p = c.text;
    for (int y = r.y; *p; y += th) {
        const char* end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n >= sizeof line) n = sizeof line - 1;
        std::memcpy(line, p, n);
        line[n] = 0;
        Text(line, r.x, y, r);
        p += end ? (end - p) + 1 : n;
    }
}

void Draw(const Dialog& d) {
    kvd_dialog_begin(d.size.w, d.size.h);
    for (int i = 0; i < d.desc->controlCount; i++) {
        switch (d.desc->controls[i].kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: PushButton(d, i); break;
        case ControlKind::AutoRadioButton:
        case ControlKind::AutoCheckBox: MarkedButton(d, i); break;
        case ControlKind::GroupBox: GroupBox(d, i); break;
        case ControlKind::StaticText: StaticText(d, i); break;
        case ControlKind::StaticBitmap:
            // A picture control takes the size of its bitmap.
            if (d.picture.rgba)
                kvd_dialog_image(d.picture.rgba.get(), d.picture.width, d.picture.height, d.rects[i].x, d.rects[i].y);
            break;
        }
    }
}

void Hide(Dialog& d) {
    d.showing = false;
    d.pressed = -1;
    WebShowView(WebView::Nothing);
}

// Carries out what the dialog manager decided: Start leaves the dialog, Exit leaves the page.
void Act(Dialog& d, DialogAction action) {
    if (action == DialogAction::Exit) {
        Hide(d);
        PlatformExitProcess(0);
    } else if (action == DialogAction::Start) {
        Hide(d);
        if (d.started) d.started();
    }
}

void Key(Dialog& d, int32_t key, uint32_t modifiers) {
    if ((modifiers & WEB_ALT) && key == VK_F4) return Act(d, DialogAction::Exit);
    DialogKey k;
    switch (key) {
    case VK_TAB: k = (modifiers & WEB_SHIFT) ? DialogKey::ShiftTab : DialogKey::Tab; break;
    case VK_LEFT: k = DialogKey::Left; break;
    case VK_RIGHT: k = DialogKey::Right; break;
    case VK_UP: k = DialogKey::Up; break;
    case VK_DOWN: k = DialogKey::Down; break;
    case VK_SPACE: k = DialogKey::Space; break;
    case VK_RETURN: k = DialogKey::Enter; break;
    case VK_ESCAPE: k = DialogKey::Escape; break;
    default: return;
    }
    const DialogAction action = d.desc->key(d.model, k);
    if (action == DialogAction::None) Draw(d);
    Act(d, action);
}

}  // namespace

void WebShowDialog(const DialogDescription* dialog, void (*started)()) {
    Dialog& d = State();
    if (!dialog || dialog->controlCount > DIALOG_MAX_CONTROLS) return;
    if (d.desc != dialog) d.picture = DecodePicture(dialog->bitmapId);
    d.desc = dialog;
    d.started = started;
    for (int i = 0; i < dialog->controlCount; i++) {
        const DialogControl& c = dialog->controls[i];
        d.rects[i] = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, dialog->baseX, dialog->baseY);
    }
    d.size = DialogUnitsToPixels(0, 0, dialog->widthDu, dialog->heightDu, dialog->baseX, dialog->baseY);
    dialog->init(d.model);
    d.pressed = -1;
    d.showing = true;
    Draw(d);
    WebShowView(WebView::Dialog);
}

bool WebDialogShowing() { return State().showing; }

bool WebDialogInput(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers) {
    Dialog& d = State();
    if (!d.showing) return false;
    switch (kind) {
    case WebInputKind::KeyDown: Key(d, key, modifiers); break;
    case WebInputKind::KeyUp:
    case WebInputKind::Close: break;
    case WebInputKind::MouseDown:
        d.pressed = HitControl(d, x, y);
        d.pressedInside = d.pressed >= 0;
        Draw(d);
        break;
    case WebInputKind::MouseMove:
        if (d.pressed >= 0) {
            const bool inside = HitControl(d, x, y) == d.pressed;
            if (inside != d.pressedInside) {
                d.pressedInside = inside;
                Draw(d);
            }
        }
        break;
    case WebInputKind::MouseUp:
        if (d.pressed >= 0) {
            const int index = d.pressed;
            const bool inside = HitControl(d, x, y) == index;
            d.pressed = -1;
            if (!inside) {
                Draw(d);
                break;
            }
            const DialogAction action = d.desc->click(d.model, index);
            Draw(d);
            Act(d, action);
        }
        break;
    }
    return true;
}
