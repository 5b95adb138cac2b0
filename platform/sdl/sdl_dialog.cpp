// The settings dialog on SDL: a borderless, white, centred window drawn to look like the
// template (8-point Tahoma metrics, flat radio buttons, check box and group boxes, push buttons
// with a static edge, the bitmap in its place). The program hands over the template and the
// dialog's logic (platform/dialog.h); this file only draws it and turns SDL events into its keys
// and clicks.
#include <SDL_ttf.h>

#include <cmath>
#include <cstring>

#include "platform/dialog.h"
#include "platform/sdl/sdl_internal.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t FACE = 0xFFF0F0F0;
constexpr uint32_t LIGHT = 0xFFE3E3E3;
constexpr uint32_t SHADOW = 0xFFA0A0A0;
constexpr uint32_t DARK = 0xFF696969;
constexpr uint32_t FLAT_LINE = 0xFF808080;

// Debian's sans fonts, the closest first to Tahoma's narrow 8-point letters.
const char* const FONT_PATHS[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

struct Dialog {
    const DialogDescription* desc = nullptr;
    SDL_Window* window = nullptr;
    TTF_Font* font = nullptr;
    SDL_Surface* picture = nullptr;
    PixelRect rects[DIALOG_MAX_CONTROLS] = {};
    DialogModel model = {};
    int pressed = -1;        // control held down by the mouse
    bool pressedInside = false;
    bool dragging = false;   // manual drag, where the window system offers no hit test
    int dragX = 0, dragY = 0, windowX = 0, windowY = 0;
};

Dialog* current = nullptr;

PixelRect ControlRect(const DialogDescription& desc, int index) {
    const DialogControl& c = desc.controls[index];
    return DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, desc.baseX, desc.baseY);
}

int HitControl(const Dialog& d, int x, int y) {
    for (int i = 0; i < d.desc->controlCount; i++) {
        const PixelRect& r = d.rects[i];
        if (d.desc->takesClicks(i) && x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return i;
    }
    return -1;
}

// --- Drawing on the window's surface ---

// Colours are written 0xAARRGGBB and mapped to whatever format the window's surface has.
void Fill(SDL_Surface* s, int x, int y, int w, int h, uint32_t colour) {
    SDL_Rect r = {x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
}

void Frame(SDL_Surface* s, int x, int y, int w, int h, uint32_t topLeft, uint32_t bottomRight) {
    Fill(s, x, y, w, 1, topLeft);
    Fill(s, x, y, 1, h, topLeft);
    Fill(s, x, y + h - 1, w, 1, bottomRight);
    Fill(s, x + w - 1, y, 1, h, bottomRight);
}

void DottedFrame(SDL_Surface* s, int x, int y, int w, int h) {
    for (int i = 0; i < w; i += 2) {
        Fill(s, x + i, y, 1, 1, BLACK);
        Fill(s, x + i, y + h - 1, 1, 1, BLACK);
    }
    for (int i = 0; i < h; i += 2) {
        Fill(s, x, y + i, 1, 1, BLACK);
        Fill(s, x + w - 1, y + i, 1, 1, BLACK);
    }
}

int TextWidth(TTF_Font* font, const char* text) {
    int w = 0, h = 0;
    if (!font || !*text || TTF_SizeUTF8(font, text, &w, &h) != 0) return 0;
    return w;
}

// Draws one line, clipped to clip, with its top at y.
void Text(SDL_Surface* s, TTF_Font* font, const char* text, int x, int y, const SDL_Rect& clip) {
    if (!font || !*text) return;
    SDL_Surface* line = TTF_RenderUTF8_Blended(font, text, SDL_Color{0, 0, 0, 255});
    if (!line) return;
    SDL_Rect to = {x, y, line->w, line->h};
    SDL_SetClipRect(s, &clip);
    SDL_BlitSurface(line, nullptr, s, &to);
    SDL_SetClipRect(s, nullptr);
    SDL_FreeSurface(line);
}

SDL_Rect ClipOf(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }

void PushButton(SDL_Surface* s, const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    PixelRect r = d.rects[i];
    bool down = d.pressed == i && d.pressedInside;
    // The static edge: a one-pixel sunken border around the whole control.
    Frame(s, r.x, r.y, r.w, r.h, SHADOW, WHITE);
    int x = r.x + 1, y = r.y + 1, w = r.w - 2, h = r.h - 2;
    if (c.kind == ControlKind::DefPushButton || d.model.focus == i) {
        Frame(s, x, y, w, h, BLACK, BLACK);
        x++, y++, w -= 2, h -= 2;
    }
    Fill(s, x, y, w, h, FACE);
    if (down) {
        Frame(s, x, y, w, h, SHADOW, SHADOW);
    } else {
        Frame(s, x, y, w, h, WHITE, DARK);
        Frame(s, x + 1, y + 1, w - 2, h - 2, LIGHT, SHADOW);
    }
    int tw = TextWidth(d.font, c.text);
    int th = d.font ? TTF_FontHeight(d.font) : 0;
    int shift = down ? 1 : 0;
    Text(s, d.font, c.text, x + (w - tw) / 2 + shift, y + (h - th) / 2 + shift, SDL_Rect{x, y, w, h});
    if (d.model.focus == i) DottedFrame(s, x + 3, y + 3, w - 6, h - 6);
}

// Flat radio button and check box: a 13-pixel mark with a one-pixel outline, the text beside it.
void MarkedButton(SDL_Surface* s, const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    PixelRect r = d.rects[i];
    int bx = r.x, by = r.y + (r.h - 13) / 2;
    bool checked = d.model.checked[i];
    if (c.kind == ControlKind::AutoRadioButton) {
        for (int y = 0; y < 13; y++)
            for (int x = 0; x < 13; x++) {
                float dist = std::sqrt((x - 6.0f) * (x - 6.0f) + (y - 6.0f) * (y - 6.0f));
                if (dist < 5.5f) Fill(s, bx + x, by + y, 1, 1, WHITE);
                if (dist >= 5.2f && dist < 6.4f) Fill(s, bx + x, by + y, 1, 1, BLACK);
                if (checked && dist < 2.6f) Fill(s, bx + x, by + y, 1, 1, BLACK);
            }
    } else {
        Fill(s, bx, by, 13, 13, WHITE);
        Frame(s, bx, by, 13, 13, BLACK, BLACK);
        if (checked) {
            // The check mark: a short stroke down and a long one up, each three pixels thick.
            for (int k = 0; k < 7; k++) {
                int x = bx + 3 + k;
                int y = k < 3 ? by + 5 + k : by + 9 - (k - 2);
                Fill(s, x, y, 1, 3, BLACK);
            }
        }
    }
    int th = d.font ? TTF_FontHeight(d.font) : 0;
    int tx = bx + 16, ty = r.y + (r.h - th) / 2;
    Text(s, d.font, c.text, tx, ty, ClipOf(r));
    if (d.model.focus == i) {
        int tw = TextWidth(d.font, c.text);
        int fw = tw + 2 < r.x + r.w - tx + 1 ? tw + 2 : r.x + r.w - tx + 1;
        DottedFrame(s, tx - 1, ty, fw, th);
    }
}

void GroupBox(SDL_Surface* s, const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    PixelRect r = d.rects[i];
    int th = d.font ? TTF_FontHeight(d.font) : 12;
    int top = r.y + th / 2;
    Frame(s, r.x, top, r.w, r.h - (top - r.y), FLAT_LINE, FLAT_LINE);
    int tw = TextWidth(d.font, c.text);
    Fill(s, r.x + 6, r.y, tw + 4, th, WHITE);
    Text(s, d.font, c.text, r.x + 8, r.y, ClipOf(r));
}

void StaticText(SDL_Surface* s, const Dialog& d, int i) {
    const DialogControl& c = d.desc->controls[i];
    PixelRect r = d.rects[i];
    int th = d.font ? TTF_FontLineSkip(d.font) : 12;
    char line[128];
    const char* p = c.text;
    for (int y = r.y; *p; y += th) {
        const char* end = std::strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n >= sizeof line) n = sizeof line - 1;
        std::memcpy(line, p, n);
        line[n] = 0;
        Text(s, d.font, line, r.x, y, ClipOf(r));
        p += end ? (end - p) + 1 : n;
    }
}

void Draw(Dialog& d) {
    SDL_Surface* s = SDL_GetWindowSurface(d.window);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    for (int i = 0; i < d.desc->controlCount; i++) {
        switch (d.desc->controls[i].kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: PushButton(s, d, i); break;
        case ControlKind::AutoRadioButton:
        case ControlKind::AutoCheckBox: MarkedButton(s, d, i); break;
        case ControlKind::GroupBox: GroupBox(s, d, i); break;
        case ControlKind::StaticText: StaticText(s, d, i); break;
        case ControlKind::StaticBitmap:
            if (d.picture) {
                // A picture control takes the size of its bitmap.
                SDL_Rect to = {d.rects[i].x, d.rects[i].y, d.picture->w, d.picture->h};
                SDL_BlitSurface(d.picture, nullptr, s, &to);
            }
            break;
        }
    }
    SDL_UpdateWindowSurface(d.window);
}

// The body of the dialog (everything but buttons and boxes) drags it, as a caption would.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* point, void*) {
    if (current && HitControl(*current, point->x, point->y) < 0) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

void CloseDialog(Dialog& d) {
    if (d.picture) SDL_FreeSurface(d.picture);
    if (d.font) TTF_CloseFont(d.font);
    if (d.window) SDL_DestroyWindow(d.window);
    if (TTF_WasInit()) TTF_Quit();
    current = nullptr;
    d = Dialog{};
}

// Carries out what the dialog manager decided: Start leaves the dialog, Exit leaves the process.
bool Act(Dialog& d, DialogAction action) {
    if (action == DialogAction::Exit) {
        CloseDialog(d);
        SdlExitProcess(0);
    }
    return action == DialogAction::Start;
}

bool Key(Dialog& d, const SDL_KeyboardEvent& key) {
    if ((key.keysym.mod & KMOD_ALT) && key.keysym.sym == SDLK_F4) return Act(d, DialogAction::Exit);
    DialogKey k;
    switch (key.keysym.sym) {
    case SDLK_TAB: k = (key.keysym.mod & KMOD_SHIFT) ? DialogKey::ShiftTab : DialogKey::Tab; break;
    case SDLK_LEFT: k = DialogKey::Left; break;
    case SDLK_RIGHT: k = DialogKey::Right; break;
    case SDLK_UP: k = DialogKey::Up; break;
    case SDLK_DOWN: k = DialogKey::Down; break;
    case SDLK_SPACE: k = DialogKey::Space; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: k = DialogKey::Enter; break;
    case SDLK_ESCAPE: k = DialogKey::Escape; break;
    default: return false;
    }
    return Act(d, d.desc->key(d.model, k));
}

}  // namespace

bool SdlSettingsDialog(const DialogDescription* desc) {
    if (!desc || desc->controlCount < 0 || desc->controlCount > DIALOG_MAX_CONTROLS) return false;
    Dialog d;
    d.desc = desc;
    for (int i = 0; i < desc->controlCount; i++) d.rects[i] = ControlRect(*desc, i);
    PixelRect size = DialogUnitsToPixels(0, 0, desc->widthDu, desc->heightDu, desc->baseX, desc->baseY);
    d.window = SDL_CreateWindow(desc->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    // A dialog that cannot be shown leaves the program's settings as they were; the defaults are
    // stored only once it exists, as WM_INITDIALOG does.
    if (!d.window) return false;
    desc->init(d.model);
    current = &d;
    if (SDL_Surface* icon = SdlLoadIcon101()) {
        SDL_SetWindowIcon(d.window, icon);
        SDL_FreeSurface(icon);
    }
    if (TTF_Init() == 0) {
        for (const char* path : FONT_PATHS) {
            d.font = TTF_OpenFontDPI(path, desc->fontPoints, 96, 96);
            if (d.font) break;
        }
    }
    uint32_t pictureSize = 0;
    char pictureName[16];
    SDL_snprintf(pictureName, sizeof pictureName, "#%d", static_cast<int>(desc->bitmapId));
    const unsigned char* picture = SdlFindResource("BITMAP", pictureName, &pictureSize);
    d.picture = SdlDecodeDib(picture, pictureSize);
    bool hitTest = SDL_SetWindowHitTest(d.window, HitTest, nullptr) == 0;
    SDL_RaiseWindow(d.window);
    Draw(d);

    bool started = false;
    while (!started) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) break;
        switch (e.type) {
        case SDL_QUIT: Act(d, DialogAction::Exit); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) Act(d, DialogAction::Exit);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Draw(d);
            break;
        case SDL_KEYDOWN:
            started = Key(d, e.key);
            Draw(d);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            d.pressed = HitControl(d, e.button.x, e.button.y);
            d.pressedInside = d.pressed >= 0;
            if (d.pressed < 0 && !hitTest) {
                d.dragging = true;
                SDL_GetGlobalMouseState(&d.dragX, &d.dragY);
                SDL_GetWindowPosition(d.window, &d.windowX, &d.windowY);
            }
            Draw(d);
            break;
        case SDL_MOUSEMOTION:
            if (d.pressed >= 0) {
                bool inside = HitControl(d, e.motion.x, e.motion.y) == d.pressed;
                if (inside != d.pressedInside) {
                    d.pressedInside = inside;
                    Draw(d);
                }
            } else if (d.dragging) {
                int x = 0, y = 0;
                SDL_GetGlobalMouseState(&x, &y);
                SDL_SetWindowPosition(d.window, d.windowX + x - d.dragX, d.windowY + y - d.dragY);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            d.dragging = false;
            if (d.pressed >= 0) {
                int index = d.pressed;
                bool inside = HitControl(d, e.button.x, e.button.y) == index;
                d.pressed = -1;
                if (inside) started = Act(d, d.desc->click(d.model, index));
                Draw(d);
            }
            break;
        default: break;
        }
    }
    CloseDialog(d);
    return started;
}
