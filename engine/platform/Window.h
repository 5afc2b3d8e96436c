#pragma once
// The game window over SDL2: a resizable, high-DPI aware window with an OpenGL ES 3.0 context
// (desktop GL 3.3 core where ES is missing), vsync, and the event pump that feeds
// engine/input. No SDL or GL type shows here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GlRenderer;

struct WindowOptions {
    std::string title = "Ragtag";
    int width = 0, height = 0;  // 0: a sensible size for the display
    bool fullscreen = false;
    bool vsync = true;
    std::string fontPath;  // empty: the default UI font
    float dpi = 0;         // pixels per inch for the UI's physical sizes; 0: the display's
};

class Window {
public:
    // Opens the window and its context and sets up the renderer. Null, with *error saying
    // why, when there is no display or no usable GL context. *warning (may stay empty)
    // reports what works only in part (no font: no labels; no vsync).
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* error,
                                        std::string* warning);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles the waiting window events; with feedInput, mouse, keys, wheel and touches go
    // to engine/input (scripted runs leave them out so that a script plays alone). F11
    // toggles fullscreen. False once the window has been asked to close.
    bool PumpEvents(bool feedInput);

    // Drawable size in pixels (high-DPI screens: more than the window's size in points).
    int width() const { return width_; }
    int height() const { return height_; }
    bool focused() const { return focused_; }
    bool minimised() const { return minimised_; }
    // Focus lost or minimised: the game pauses.
    bool paused() const { return !focused_ || minimised_; }

    void Resize(int width, int height);  // in points; at least 1x1
    void SetFullscreen(bool on);
    bool fullscreen() const { return fullscreen_; }
    void SetCursorHidden(bool hidden);
    bool vsync() const { return vsync_; }

    GlRenderer& renderer() { return *renderer_; }
    void Present();
    // Writes the frame drawn last (call before Present) as a PNG; false with a reason.
    bool Screenshot(const std::string& path, std::string* error);

    std::string description() const;  // driver, context and size, for the log

private:
    Window() = default;
    void UpdateSize();
    int TouchSlot(std::int64_t finger, bool create);

    void* window_ = nullptr;   // SDL_Window
    void* context_ = nullptr;  // SDL_GLContext
    std::unique_ptr<GlRenderer> renderer_;
    int width_ = 1, height_ = 1, pointsW_ = 1, pointsH_ = 1;
    float dpi_ = 0;  // the one asked for, else 0: SDL's display DPI
    bool focused_ = true, minimised_ = false, fullscreen_ = false, vsync_ = false,
         cursorHidden_ = false;
    bool gles_ = true;
    std::vector<std::int64_t> fingers_;  // touch ids handed to engine/input are slots here
};

}  // namespace engine
