/*
 * Runs one SDL window with its OpenGL context and turns SDL events into the engine's own input
 * queue and state flags. Open does the set-up in a fixed order: video subsystem, window and
 * context, renderer, sizes, then clipboard; the destructor takes it down in reverse. Calls that
 * can change the window's size end in UpdateSize, which refreshes both the pixel and the point
 * sizes. PumpEvents relies on those two sizes to turn mouse positions into drawable pixels, and it
 * keeps the table that gives each finger a small slot number.
 */
#include "engine/platform/Window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Clipboard.h"
#include "engine/gl/GlRenderer.h"
#include "engine/input/Input.h"

namespace engine {

namespace {

// The header holds the window as void* to keep SDL types out of it, so each SDL call here casts it
// back.
SDL_Window* Sdl(void* w) {
    return static_cast<SDL_Window*>(w);
}

// Keys by position (scancodes), so WASD stays WASD on any layout. SDL's names match ours
// once the spaces are gone, except for the control keys.
bool KeyOf(SDL_Scancode code, Key* out) {
    // The comma stores the key first and then returns true. SDL calls these keys "Left Ctrl" and
    // "Right Ctrl", which would not match LeftControl and RightControl.
    if (code == SDL_SCANCODE_LCTRL) return *out = Key::LeftControl, true;
    if (code == SDL_SCANCODE_RCTRL) return *out = Key::RightControl, true;
    // "Left Shift" becomes "LeftShift" before the lookup. SDL gives an empty name for a scancode
    // it has no name for, and that counts as no key.
    std::string name = SDL_GetScancodeName(code);
    std::erase(name, ' ');
    return !name.empty() && KeyFromName(name, out);
}

// A window size that leaves room on the display: 1280x720, or 80% of a smaller display,
// at 16:9.
void DefaultSize(int* w, int* h) {
    *w = 1280;
    *h = 720;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // One factor for both sides keeps 16:9, and the 1.0 stops a large display from enlarging
        // the window. A usable area of 1366x728 gives min(1, 0.854, 0.809), so the window is
        // 1035x582.
        float k = std::min({1.0f, usable.w * 0.8f / *w, usable.h * 0.8f / *h});
        *w = std::max(320, static_cast<int>(*w * k));
        *h = std::max(180, static_cast<int>(*h * k));
    }
}

}  // namespace

// error must point to a string, since the failure paths write to it unchecked; warning may be
// null. After the context exists, an early return leaves the clean-up to the destructor of win.
std::unique_ptr<Window> Window::Open(const WindowOptions& o, std::string* error,
                                     std::string* warning) {
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // a mouse is a mouse, not a finger
    // A fullscreen window stays up when another window takes the focus, instead of being
    // minimised.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no display (") + SDL_GetError() + ")";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Window> win(new Window());
    win->dpi_ = o.dpi;
    int w = o.width, h = o.height;
    // One missing side replaces both: 1600x0 opens at the default size, not at 1600 wide.
    if (w <= 0 || h <= 0) DefaultSize(&w, &h);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

    // OpenGL ES 3.0 first (what phones and WebGL 2 have), then desktop GL 3.3 core.
    struct Attempt {
        int profile, major, minor;
        bool gles;
    };
    std::string failures;
    for (Attempt a : {Attempt{SDL_GL_CONTEXT_PROFILE_ES, 3, 0, true},
                      {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, false}}) {
        // SDL reads these attributes when it creates the window and the context, so they are set
        // before both. The reset keeps the ES request from leaking into the desktop attempt.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_Window* sw = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!sw) {
            failures += std::string(failures.empty() ? "" : "; ") + "window: " + SDL_GetError();
            continue;
        }
        SDL_GLContext ctx = SDL_GL_CreateContext(sw);
        if (!ctx) {
            failures += std::string(failures.empty() ? "" : "; ") +
                        (a.gles ? "GL ES 3.0: " : "GL 3.3 core: ") + SDL_GetError();
            // The window was made for this attempt's attributes, so the next attempt starts with a
            // new one. Its failure text is added to the others, and the final error names every
            // attempt.
            SDL_DestroyWindow(sw);
            continue;
        }
        win->window_ = sw;
        win->context_ = ctx;
        win->gles_ = a.gles;
        break;
    }
    if (!win->context_) {
        *error = "no usable OpenGL context (" + failures + ")";
        // With neither window nor context stored, the destructor skips its own SDL_QuitSubSystem,
        // so the start-up is balanced here.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    win->fullscreen_ = o.fullscreen;
    // vsync_ records what the driver accepted, not what was asked. A refused or unwanted vsync
    // sets the interval to 0 explicitly, because the driver's default may differ.
    win->vsync_ = o.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (!win->vsync_) SDL_GL_SetSwapInterval(0);

    win->renderer_ = std::make_unique<GlRenderer>();
    std::string why, note;
    if (!win->renderer_->Init(win->gles_, o.fontPath, &why, &note)) {
        *error =
            "the renderer cannot start on " + win->renderer_->contextDescription() + ": " + why;
        return nullptr;
    }
    // note comes from a renderer that did start, so it is passed on as a warning and Open still
    // succeeds.
    if (warning) {
        *warning = note;
        if (o.vsync && !win->vsync_)
            *warning += std::string(warning->empty() ? "" : "; ") +
                        "no vsync: frames are paced by the clock";
    }
    win->UpdateSize();
    // Set-up codes are copied and pasted through the system's clipboard.
    Clipboard::Install(
        {[](const std::string& text) { return SDL_SetClipboardText(text.c_str()) == 0; },
         [] {
             std::string text;
             if (char* got = SDL_GetClipboardText()) {
                 text = got;
                 SDL_free(got);
             }
             return text;
         }});
    // Text arrives only while a text field has the keyboard (SDL starts it at once on a
    // desktop); PumpEvents follows the field.
    SDL_StopTextInput();
    return win;
}

Window::~Window() {
    // The installed callbacks call SDL, so they are replaced before the video subsystem shuts
    // down.
    Clipboard::Install({});
    // Members are destroyed only after this body ends, which would be after the context is
    // deleted, so the renderer is released by hand first.
    renderer_.reset();  // its GL objects go with the context
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(Sdl(window_));
    // Runs only when Open got as far as a context; the earlier failure paths have no start-up left
    // to balance.
    if (window_ || context_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Reads the sizes back from SDL instead of trusting what was requested, then hands them to Screen,
// whose width and height Camera uses for its rays and projections.
void Window::UpdateSize() {
    int dw = 0, dh = 0, pw = 0, ph = 0;
    SDL_GL_GetDrawableSize(Sdl(window_), &dw, &dh);
    SDL_GetWindowSize(Sdl(window_), &pw, &ph);
    // A minimised or 1x1 window keeps at least one pixel, so nothing divides by zero.
    width_ = std::max(1, dw);
    height_ = std::max(1, dh);
    pointsW_ = std::max(1, pw);
    pointsH_ = std::max(1, ph);
    Screen::SetSize(width_, height_);
    float dpi = dpi_;
    if (!(dpi > 0)) {
        // SDL reports the display's DPI in points; a high-DPI drawable has more pixels per
        // point. A display that cannot say (the offscreen driver) is taken as a desktop one.
        float ddpi = 0;
        int display = SDL_GetWindowDisplayIndex(Sdl(window_));
        if (display < 0 || SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0))
            ddpi = 96;
        // Scales the display's DPI by pixels per point: 96 DPI with 2560 pixels across 1280 points
        // gives 192. A DPI asked for in the options skips this and is used as it is.
        dpi = ddpi * static_cast<float>(width_) / static_cast<float>(pointsW_);
    }
    Screen::SetDpi(dpi);
}

// Maps SDL's finger ids to small stable slots, with -1 marking a free one. If fingers 7 and 9 hold
// slots 0 and 1 and 7 lifts, finger 12 takes slot 0 while 9 keeps slot 1. Without create, an
// unknown finger gives -1, so a move or release whose press was not recorded is dropped.
int Window::TouchSlot(std::int64_t finger, bool create) {
    for (std::size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == finger) return static_cast<int>(i);
    if (!create) return -1;
    for (std::size_t i = 0; i < fingers_.size(); ++i)
        if (fingers_[i] == -1) {
            fingers_[i] = finger;
            return static_cast<int>(i);
        }
    fingers_.push_back(finger);
    return static_cast<int>(fingers_.size() - 1);
}

bool Window::PumpEvents(bool feedInput) {
    bool open = true;
    // Window points to drawable pixels, origin bottom-left.
    auto toPixels = [&](int x, int y) {
        // Aims at the middle of the point and flips y. With 1280x720 points on a 2560x1440
        // drawable, point (0, 0) at the top left becomes pixel (1, 1439).
        return Vec2{(static_cast<float>(x) + 0.5f) * width_ / pointsW_,
                    (static_cast<float>(pointsH_ - y) - 0.5f) * height_ / pointsH_};
    };
    // Text input on while a field has the keyboard: a phone (or a browser on one) shows its
    // keyboard for it.
    const bool wantText = feedInput && Input::textInputWanted();
    // Compares with SDL's present state so that text input is started or stopped only on a change,
    // not on every pump.
    if (wantText != (SDL_IsTextInputActive() == SDL_TRUE)) {
        if (wantText)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                // The loop goes on after a close request, so the events still waiting are handled
                // before false is returned.
                open = false;
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    // SDL can send both events for one resize; running UpdateSize twice is
                    // harmless because it only reads the current sizes again.
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        UpdateSize();
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        focused_ = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        focused_ = false;
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        minimised_ = true;
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        minimised_ = false;
                        UpdateSize();
                        break;
                    case SDL_WINDOWEVENT_CLOSE:
                        open = false;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // Works without feedInput too, so a scripted run can still be switched. Ignoring
                // repeats keeps a held F11 from toggling back and forth.
                if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F11 &&
                    !e.key.repeat)
                    SetFullscreen(!fullscreen_);
                Key k;
                if (feedInput && !e.key.repeat && KeyOf(e.key.keysym.scancode, &k))
                    Input::QueueKey(k, e.type == SDL_KEYDOWN);
                // Backspace held while typing goes on taking characters: each repeat is a
                // release and a press again.
                if (feedInput && e.key.repeat && e.type == SDL_KEYDOWN &&
                    e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE && SDL_IsTextInputActive()) {
                    Input::QueueKey(Key::Backspace, false);
                    Input::QueueKey(Key::Backspace, true);
                }
                break;
            }
            case SDL_TEXTINPUT:
                // Only for a field that has the keyboard (an input method may send some late).
                if (wantText) Input::QueueText(e.text.text);
                break;
            case SDL_MOUSEMOTION:
                // SDL also makes mouse events out of touches. Those are skipped here and below,
                // since the finger events already report the same touch.
                if (feedInput && e.motion.which != SDL_TOUCH_MOUSEID)
                    Input::QueuePointerMove(toPixels(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (!feedInput || e.button.which == SDL_TOUCH_MOUSEID) break;
                int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                        : e.button.button == SDL_BUTTON_RIGHT  ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                               : -1;
                if (b < 0) break;
                // The position goes in ahead of the button, so the click is queued after the
                // pointer has reached the place where it happened.
                Input::QueuePointerMove(toPixels(e.button.x, e.button.y));
                Input::QueuePointerButton(b, e.type == SDL_MOUSEBUTTONDOWN);
                break;
            }
            case SDL_MOUSEWHEEL: {
                if (!feedInput || e.wheel.which == SDL_TOUCH_MOUSEID) break;
                float dy = e.wheel.preciseY;
                // A flipped wheel reports its values with the opposite sign, so negating them
                // gives one direction for all settings.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy;
                Input::QueueWheel(dy);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                if (!feedInput) break;
                int slot = TouchSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
                if (slot < 0) break;
                // SDL gives finger positions as 0 to 1 from the top left. On a 1280x720 drawable,
                // (0.25, 0.25) becomes (320, 540) from the bottom left.
                Vec2 at{std::clamp(e.tfinger.x, 0.0f, 1.0f) * width_,
                        (1 - std::clamp(e.tfinger.y, 0.0f, 1.0f)) * height_};
                Input::QueueTouch(slot, at, e.type != SDL_FINGERUP);
                // The slot is freed only after its release has been queued under the same number;
                // the next finger down may then reuse it.
                if (e.type == SDL_FINGERUP) fingers_[static_cast<std::size_t>(slot)] = -1;
                break;
            }
            default:
                break;
        }
    }
    return open;
}

void Window::SetFullscreen(bool on) {
    // The flag follows only a successful switch, so after a refusal fullscreen() still tells the
    // real state and the next F11 tries again.
    if (SDL_SetWindowFullscreen(Sdl(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        fullscreen_ = on;
    UpdateSize();
}

void Window::Resize(int w, int h) {
    // SDL takes points here, while width() and height() give pixels; UpdateSize then picks up the
    // size the window really has.
    SDL_SetWindowSize(Sdl(window_), std::max(1, w), std::max(1, h));
    UpdateSize();
}

void Window::SetCursorHidden(bool hidden) {
    // SDL is called only on a change, so this can be called every frame with the same value.
    if (hidden == cursorHidden_) return;
    cursorHidden_ = hidden;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void Window::Present() {
    SDL_GL_SwapWindow(Sdl(window_));
}

bool Window::Screenshot(const std::string& path, std::string* error) {
    std::vector<std::uint8_t> rgba;
    // Reads at the drawable size, in pixels, and the same two numbers go to WritePng so that they
    // match the buffer.
    if (!renderer_->ReadPixels(width_, height_, &rgba)) {
        *error = "cannot read the frame back";
        return false;
    }
    return WritePng(path, width_, height_, rgba, error);
}

std::string Window::description() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL gives a null driver name when video is not running, hence the "?". The renderer is used
    // unchecked, so this needs a window that Open returned.
    return std::string(driver ? driver : "?") + " " + std::to_string(width_) + "x" +
           std::to_string(height_) + ", " + renderer_->contextDescription() +
           (vsync_ ? ", vsync" : "");
}

}  // namespace engine
