// The settings dialog in the page. The look is the SDL backend's (platform/common/dialog_draw.h); the
// page's canvas supplies rectangles, text and the picture (web_library.js).
#include "platform/web/web_dialog.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "platform/common/dialog_draw.h"
#include "video/dib.h"

extern "C" {
// Imports from the page. Draw calls kvd_dialog_begin with the dialog's size on every redraw, then
// the fill, text and image calls paint over it, so each redraw is of the whole dialog.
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

// A zero size with null rgba means no picture, and ShowPicture then draws nothing.
struct Picture {
    int32_t width = 0, height = 0;
    std::unique_ptr<uint32_t[]> rgba;  // bytes R, G, B, A
};

// The one dialog state, shared by WebShowDialog and WebDialogInput. showing decides whether page
// input reaches the dialog at all, and desc is kept so that the picture is decoded again only for
// a different description.
struct Dialog {
    const DialogDescription* desc = nullptr;
    bool showing = false;
    void (*started)() = nullptr;
    PixelRect size = {};
    PixelRect rects[DIALOG_MAX_CONTROLS] = {};
    DialogModel model = {};
    // control is -1 while nothing is held; Hide and WebShowDialog both reset it.
    DialogPress press;   // the control held down by the mouse
    Picture picture;
};

Dialog& State() {
    static Dialog dialog;
    return dialog;
}

// Bitmap 105 as the resource table keeps it (a packed DIB). No picture when it cannot be read.
Picture DecodePicture(int32_t bitmapId) {
    Picture out;
    const Platform& p = CurrentPlatform();
    char name[16];
    std::snprintf(name, sizeof name, "#%d", static_cast<int>(bitmapId));
    // A record without findResource gives no picture rather than failing.
    const void* found = p.findResource ? p.findResource("BITMAP", name) : nullptr;
    if (!found) return out;
    const uint32_t size = p.sizeofResource(found);
    const auto* data = static_cast<const uint8_t*>(p.lockResource(p.loadResource(found)));
    DibHeader h;
    if (!ReadDibHeader(data, size, h)) return out;
    // A negative DIB height means top-down rows, so rows is the magnitude and the bottom-up case
    // is passed to DecodeDibRows as h.height > 0.
    const int32_t rows = h.height < 0 ? -h.height : h.height;
    if (!DibRowsFit(size, h, rows)) return out;
    // nothrow: a bitmap too large to allocate gives no picture instead of an exception.
    std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(h.width) * rows]);
    if (!pixels || !DecodeDibRows(data, size, h, rows, h.height > 0, pixels.get(), h.width)) return out;
    // 0xAARRGGBB to the canvas's bytes R, G, B, A (WebAssembly is little-endian).
    for (size_t i = 0; i < static_cast<size_t>(h.width) * rows; i++) {
        const uint32_t argb = pixels[i];
        // Keeps A and G and swaps R with B. For example, 0x11223344 becomes 0x11443322, which is
        // stored little-endian as the bytes 22 33 44 11, that is R, G, B, A.
        pixels[i] = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
    }
    out.width = h.width;
    out.height = rows;
    out.rgba = std::move(pixels);
    return out;
}

// --- Drawing on the page's canvas ---

void Fill(void*, int x, int y, int w, int h, uint32_t colour) {
    // Empty rectangles are not sent to the page.
    if (w > 0 && h > 0) kvd_dialog_fill(x, y, w, h, colour);
}

// An empty string measures 0 without a call into the page.
int TextWidth(void*, const char* text) { return *text ? kvd_dialog_text_width(text) : 0; }

void Text(void*, const char* text, int x, int y, const PixelRect& clip) {
    if (*text) kvd_dialog_text(text, x, y, clip.x, clip.y, clip.w, clip.h);
}

void ShowPicture(void* context, int x, int y) {
    const Picture& picture = *static_cast<const Picture*>(context);
    // context is &d.picture, as Draw builds the canvas.
    if (picture.rgba) kvd_dialog_image(reinterpret_cast<const uint8_t*>(picture.rgba.get()), picture.width, picture.height, x, y);
}

void Draw(Dialog& d) {
    kvd_dialog_begin(d.size.w, d.size.h);
    // The picture is the canvas context, so ShowPicture finds the bitmap decoded for this
    // description.
    const DialogCanvas canvas = {&d.picture, Fill, Text, TextWidth, ShowPicture, true, kvd_dialog_font_height(),
                                 kvd_dialog_line_skip()};
    DrawDialog(canvas, DialogView{d.desc, d.rects, &d.model, d.press.control, d.press.inside});
}

void Hide(Dialog& d) {
    d.showing = false;
    // Dropping the press keeps a later mouse-up from acting on a dialog that is no longer shown.
    d.press.control = -1;
    WebShowView(WebView::Nothing);
}

// Carries out what the dialog manager decided: Start leaves the dialog, Exit leaves the page.
void Act(Dialog& d, DialogAction action) {
    if (action == DialogAction::Exit) {
        // Hidden first, so the page shows nothing while the process ends.
        Hide(d);
        PlatformExitProcess(0);
    } else if (action == DialogAction::Start) {
        // Hidden before started runs, so input from then on goes to the spine's handler and not to
        // the dialog.
        Hide(d);
        if (d.started) d.started();
    }
}

void Key(Dialog& d, int32_t key, uint32_t modifiers) {
    // Alt+F4 leaves the page before the dialog manager sees the key.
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
    // Keys without a dialog meaning change nothing and cause no redraw.
    default: return;
    }
    const DialogAction action = d.desc->key(d.model, k);
    // Only None redraws, to show the model's change; Start and Exit hide the dialog in Act
    // instead.
    if (action == DialogAction::None) Draw(d);
    Act(d, action);
}

}  // namespace

void WebShowDialog(const DialogDescription* dialog, void (*started)()) {
    Dialog& d = State();
    // Null, or more controls than rects can hold: nothing is shown and the state stays as it was.
    if (!dialog || dialog->controlCount > DIALOG_MAX_CONTROLS) return;
    if (d.desc != dialog) d.picture = DecodePicture(dialog->bitmapId);
    d.desc = dialog;
    d.started = started;
    WebSetDialogInputHandler(WebDialogInput);
    DialogLayout(*dialog, d.rects, &d.size);
    // init runs on every show, so each showing starts from the description's defaults.
    dialog->init(d.model);
    d.press.control = -1;
    d.showing = true;
    Draw(d);
    WebShowView(WebView::Dialog);
}

bool WebDialogInput(WebInputKind kind, int32_t key, int32_t x, int32_t y, uint32_t modifiers) {
    Dialog& d = State();
    // false lets kvd_web_input pass the input on to the spine's handler.
    if (!d.showing) return false;
    switch (kind) {
    case WebInputKind::KeyDown: Key(d, key, modifiers); break;
    case WebInputKind::KeyUp:
    // Taken but ignored while the dialog shows.
    case WebInputKind::Close: break;
    case WebInputKind::MouseDown:
        DialogPressAt(d.press, *d.desc, d.rects, x, y);
        Draw(d);
        break;
    case WebInputKind::MouseMove:
        // Redrawn only when DialogMoveTo reports a change, not on every mouse move.
        if (DialogMoveTo(d.press, *d.desc, d.rects, x, y)) Draw(d);
        break;
    case WebInputKind::MouseUp: {
        int clicked = -1;
        if (!DialogReleaseAt(d.press, *d.desc, d.rects, x, y, &clicked)) break;
        // clicked stays -1 unless the release names a control, and then the click handler is not
        // called.
        const DialogAction action = clicked >= 0 ? d.desc->click(d.model, clicked) : DialogAction::None;
        // Drawn before Act, so the released state shows before the dialog may be hidden.
        Draw(d);
        Act(d, action);
        break;
    }
    }
    return true;
}
