#pragma once
// The game in its window: the real-time loop (events, frame, drawing, pause when the window
// loses focus), the loading frame while a scene loads, and the window's part in scripted runs
// (each scripted frame is drawn and shown; `screenshot` writes it).
#include <memory>
#include <optional>
#include <string>

#include "engine/core/World.h"
#include "engine/platform/Window.h"

namespace driver {
class ScriptDriver;
}

namespace ragtag {

struct ClientOptions {
    engine::WindowOptions window;
    std::optional<std::string> screenshot;  // written after screenshotAfter seconds, then quit
    double screenshotAfter = 3;
};

class Client {
public:
    // Null with *error when the window or its GL context cannot be had.
    static std::unique_ptr<Client> Open(const ClientOptions& options, std::string* error);
    ~Client();

    void ShowLoading();
    // Plays until the window closes or the game quits; the exit code.
    int Play(engine::World& world);
    // Hooks the window into a scripted run.
    void Drive(engine::World& world, driver::ScriptDriver& script);
    engine::Window& window() { return *window_; }

private:
    Client() = default;
    void Draw(const engine::World& world);

    ClientOptions options_;
    std::unique_ptr<engine::Window> window_;
};

}  // namespace ragtag
