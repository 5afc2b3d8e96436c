#include "app/Client.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/driver/ScriptDriver.h"
#include "app/driver/UiActions.h"
#include "engine/core/Application.h"
#include "engine/gl/GlRenderer.h"

namespace ragtag {

namespace {

// The window the loading frame goes to; one client a process.
engine::Window* g_window = nullptr;

class LoadingFrame : public engine::FrameSystem {
public:
    void OnSceneLoading(int) override {
        if (!g_window) return;
        g_window->renderer().RenderMessage("Loading\u2026", g_window->width(), g_window->height());
        g_window->Present();
    }
};

bool g_registered = false;

}  // namespace

std::unique_ptr<Client> Client::Open(const ClientOptions& options, std::string* error) {
    std::string warning;
    auto window = engine::Window::Open(options.window, error, &warning);
    if (!window) return nullptr;
    if (!warning.empty()) std::cerr << "ragtag: " << warning << "\n";
    std::unique_ptr<Client> c(new Client());
    c->options_ = options;
    c->window_ = std::move(window);
    g_window = c->window_.get();
    if (!g_registered) {
        engine::RegisterFrameSystem(1000, [] { return std::make_unique<LoadingFrame>(); });
        g_registered = true;
    }
    return c;
}

Client::~Client() {
    driver::SetScreenshotTaker({});
    g_window = nullptr;
}

void Client::ShowLoading() {
    window_->PumpEvents(false);
    window_->renderer().RenderMessage("Loading\u2026", window_->width(), window_->height());
    window_->Present();
}

void Client::Draw(const engine::World& world) {
    window_->renderer().Render(world, window_->width(), window_->height());
    window_->SetCursorHidden(window_->renderer().stats().cursorHidden);
}

int Client::Play(engine::World& world) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double played = 0;
    constexpr double kFrame = 1.0 / 60;
    while (!engine::Application::isQuitting()) {
        if (!window_->PumpEvents(true)) break;
        auto now = Clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        if (window_->paused()) {
            // Nothing moves while the player is away; the frame is redrawn now and then.
            Draw(world);
            window_->Present();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        dt = std::clamp(dt, 0.0, 0.1);
        world.RunFrame(static_cast<float>(dt));
        played += dt;
        Draw(world);
        if (options_.screenshot && played >= options_.screenshotAfter) {
            std::string why;
            bool ok = window_->Screenshot(*options_.screenshot, &why);
            if (!ok)
                std::cerr << "ragtag: screenshot " << *options_.screenshot << ": " << why << "\n";
            return ok ? 0 : 2;
        }
        window_->Present();
        if (!window_->vsync()) {
            // No vsync: pace to about 60 frames a second.
            double spent = std::chrono::duration<double>(Clock::now() - now).count();
            if (spent < kFrame)
                std::this_thread::sleep_for(std::chrono::duration<double>(kFrame - spent));
        }
    }
    return 0;
}

void Client::Drive(engine::World& world, driver::ScriptDriver& script) {
    engine::World* w = &world;
    script.SetFrameHook([this, w] {
        // A scripted run plays alone: the window's own input is left out, but it stays
        // responsive and closing it ends the run.
        if (!window_->PumpEvents(false)) engine::Application::Quit();
        Draw(*w);
        window_->Present();
    });
    driver::SetScreenshotTaker([this, w](const std::string& file, std::string* why) {
        Draw(*w);  // the current frame again: the one shown last is gone with the swap
        return window_->Screenshot(file, why);
    });
    Draw(world);
    window_->Present();
}

}  // namespace ragtag
