// The settings dialog on SDL: a borderless, white, centred window drawn to look like the
// template (8-point Tahoma metrics, flat radio buttons, check box and group boxes, push buttons
// with a static edge, the bitmap in its place). The program hands over the template and the
// dialog's logic (platform/dialog.h) and platform/common/dialog_draw.h works out the look; this file
// lends it SDL's surface and fonts and turns SDL events into the dialog's keys and clicks.
#include <SDL_ttf.h>

#include "platform/dialog.h"
#include "platform/common/dialog_draw.h"
#include "platform/posix/stop_signals.h"
#include "platform/sdl/sdl_internal.h"

namespace {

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
    DialogPress press;       // the control held down by the mouse
    bool dragging = false;   // manual drag, where the window system offers no hit test
    int dragX = 0, dragY = 0, windowX = 0, windowY = 0;
};

Dialog* current = nullptr;

// --- Drawing on the window's surface ---

struct Surface {
    SDL_Surface* surface;
    const Dialog* dialog;
};

// Colours are mapped to whatever format the window's surface has.
void Fill(void* context, int x, int y, int w, int h, uint32_t colour) {
    SDL_Surface* s = static_cast<Surface*>(context)->surface;
    SDL_Rect r = {x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
}

int TextWidth(void* context, const char* text) {
    TTF_Font* font = static_cast<Surface*>(context)->dialog->font;
    int w = 0, h = 0;
    if (!font || !*text || TTF_SizeUTF8(font, text, &w, &h) != 0) return 0;
    return w;
}

void Text(void* context, const char* text, int x, int y, const PixelRect& clip) {
    const Surface& to = *static_cast<Surface*>(context);
    TTF_Font* font = to.dialog->font;
    if (!font || !*text) return;
    SDL_Surface* line = TTF_RenderUTF8_Blended(font, text, SDL_Color{0, 0, 0, 255});
    if (!line) return;
    SDL_Rect at = {x, y, line->w, line->h};
    SDL_Rect cut = {clip.x, clip.y, clip.w, clip.h};
    SDL_SetClipRect(to.surface, &cut);
    SDL_BlitSurface(line, nullptr, to.surface, &at);
    SDL_SetClipRect(to.surface, nullptr);
    SDL_FreeSurface(line);
}

void Picture(void* context, int x, int y) {
    const Surface& to = *static_cast<Surface*>(context);
    SDL_Surface* picture = to.dialog->picture;
    if (!picture) return;
    SDL_Rect at = {x, y, picture->w, picture->h};
    SDL_BlitSurface(picture, nullptr, to.surface, &at);
}

void Draw(Dialog& d) {
    SDL_Surface* s = SDL_GetWindowSurface(d.window);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    Surface surface = {s, &d};
    DialogCanvas canvas = {&surface, Fill, Text, TextWidth, Picture, d.font != nullptr,
                           d.font ? TTF_FontHeight(d.font) : 0, d.font ? TTF_FontLineSkip(d.font) : 0};
    DrawDialog(canvas, DialogView{d.desc, d.rects, &d.model, d.press.control, d.press.inside});
    SDL_UpdateWindowSurface(d.window);
}

// The body of the dialog (everything but buttons and boxes) drags it, as a caption would.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* point, void*) {
    if (current && DialogHitControl(*current->desc, current->rects, point->x, point->y) < 0)
        return SDL_HITTEST_DRAGGABLE;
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

// Opens the dialog's window with its icon, font and picture, and stores the defaults (as
// WM_INITDIALOG does). False when there is no window: the program's settings stay as they were.
bool OpenDialog(Dialog& d, const DialogDescription* desc) {
    d.desc = desc;
    PixelRect size = {};
    DialogLayout(*desc, d.rects, &size);
    // The dialog draws in software into the window system's own image of the window: no GL
    // context, whose library would crash rather than report a server that has just gone away.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    d.window = SDL_CreateWindow(desc->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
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
    return true;
}

// The left button pressed on a control presses it; elsewhere it drags the window, where the
// window manager does not (no hit test).
void MouseDown(Dialog& d, const SDL_MouseButtonEvent& button, bool hitTest) {
    if (button.button != SDL_BUTTON_LEFT) return;
    if (DialogPressAt(d.press, *d.desc, d.rects, button.x, button.y) < 0 && !hitTest) {
        d.dragging = true;
        SDL_GetGlobalMouseState(&d.dragX, &d.dragY);
        SDL_GetWindowPosition(d.window, &d.windowX, &d.windowY);
    }
    Draw(d);
}

void MouseMotion(Dialog& d, const SDL_MouseMotionEvent& motion) {
    if (d.press.control >= 0) {
        if (DialogMoveTo(d.press, *d.desc, d.rects, motion.x, motion.y)) Draw(d);
    } else if (d.dragging) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_SetWindowPosition(d.window, d.windowX + x - d.dragX, d.windowY + y - d.dragY);
    }
}

// True when the release clicked "start".
bool MouseUp(Dialog& d, const SDL_MouseButtonEvent& button) {
    if (button.button != SDL_BUTTON_LEFT) return false;
    d.dragging = false;
    int clicked = -1;
    if (!DialogReleaseAt(d.press, *d.desc, d.rects, button.x, button.y, &clicked)) return false;
    const bool started = clicked >= 0 && Act(d, d.desc->click(d.model, clicked));
    Draw(d);
    return started;
}

// One event; true when it started the intro. "exit" and a close end the process in Act.
bool HandleEvent(Dialog& d, const SDL_Event& e, bool hitTest) {
    switch (e.type) {
    case SDL_QUIT: Act(d, DialogAction::Exit); return false;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) Act(d, DialogAction::Exit);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Draw(d);
        return false;
    case SDL_KEYDOWN: {
        const bool started = Key(d, e.key);
        Draw(d);
        return started;
    }
    case SDL_MOUSEBUTTONDOWN: MouseDown(d, e.button, hitTest); return false;
    case SDL_MOUSEMOTION: MouseMotion(d, e.motion); return false;
    case SDL_MOUSEBUTTONUP: return MouseUp(d, e.button);
    default: return false;
    }
}

}  // namespace

bool SdlSettingsDialog(const DialogDescription* desc) {
    if (!desc || desc->controlCount < 0 || desc->controlCount > DIALOG_MAX_CONTROLS) return false;
    Dialog d;
    if (!OpenDialog(d, desc)) return false;
    const bool hitTest = SDL_SetWindowHitTest(d.window, HitTest, nullptr) == 0;
    SDL_RaiseWindow(d.window);
    Draw(d);

    bool started = false;
    while (!started) {
        SDL_Event e;
        // A stop signal does not wake SDL: it is looked for between events.
        if (StopSignal()) Act(d, DialogAction::Exit);
        if (SDL_WaitEventTimeout(&e, 20)) started = HandleEvent(d, e, hitTest);
    }
    CloseDialog(d);
    return started;
}
