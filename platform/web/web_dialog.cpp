// The settings dialog in the page. The look is the SDL backend's (platform/dialog_draw.h); the
// page's canvas supplies rectangles, text and the picture (web_library.js).
#include "platform/web/web_dialog.h"

#include <cstdio>
#include <memory>

#include "platform/dialog_draw.h"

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

int HitControl(const Dialog& d, int x, int y) { return DialogHitControl(*d.desc, d.rects, x, y); }

// --- Drawing on the page's canvas ---

void Fill(void*, int x, int y, int w, int h, uint32_t colour) {
    if (w > 0 && h > 0) kvd_dialog_fill(x, y, w, h, colour);
}

int TextWidth(void*, const char* text) { return *text ? kvd_dialog_text_width(text) : 0; }

void Text(void*, const char* text, int x, int y, const PixelRect& clip) {
    if (*text) kvd_dialog_text(text, x, y, clip.x, clip.y, clip.w, clip.h);
}

void ShowPicture(void* context, int x, int y) {
    const Picture& picture = *static_cast<const Picture*>(context);
    if (picture.rgba) kvd_dialog_image(picture.rgba.get(), picture.width, picture.height, x, y);
}

void Draw(Dialog& d) {
    kvd_dialog_begin(d.size.w, d.size.h);
    const DialogCanvas canvas = {&d.picture, Fill, Text, TextWidth, ShowPicture, true, kvd_dialog_font_height(),
                                 kvd_dialog_line_skip()};
    DrawDialog(canvas, DialogView{d.desc, d.rects, &d.model, d.pressed, d.pressedInside});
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
    DialogLayout(*dialog, d.rects, &d.size);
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
