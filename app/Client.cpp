#include "app/Client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "app/driver/ScriptDriver.h"
#include "app/driver/UiActions.h"
#include "engine/adsdk/AdNetworks.h"
#include "engine/adsdk/Overlay.h"
#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "engine/gl/GlRenderer.h"
#include "engine/render/Font.h"
#include "engine/render/Pictures.h"
#include "engine/render/UiDraw.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "app/web/WebProbe.h"
#include "app/web/WebStart.h"
#endif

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

// The window simulates in frames of 1/60 s whatever the display's rate, as headless runs do;
// a shown frame runs the simulated frames its time owes within the real-time budget
// (engine/core/Time.h). What the budget cuts is dropped: when the machine cannot keep up the
// battle slows down (the time-scale label says how far) and the window keeps drawing.
constexpr float kSimulatedFrame = engine::kRealTimeFrame;

void SetFrameBudget(engine::World& world) {
    engine::UseRealTimeBudget(world.time());
}

// A shown frame's length near a whole number of simulated frames is taken as that number, so
// that the display's small jitter does not make a frame run none or two of them in turn.
double Snapped(double dt) {
    const double frames = std::round(dt / kSimulatedFrame);
    if (frames >= 1 && std::fabs(dt - frames * kSimulatedFrame) < 0.0015)
        return frames * kSimulatedFrame;
    return dt;
}

using engine::Color;
using engine::Rect;
using engine::UiQuad;
using engine::UiShape;
using engine::Vec2;

// The full-screen advert as quads: what the simulated networks play instead of a video (a
// test card with two hopping fighters), the seconds left, Skip, Close and the progress bar.
class AdvertPainter {
public:
    AdvertPainter(const engine::Font& font, float unit) : font_(font), u_(unit) {}

    std::vector<UiQuad> Paint(const engine::adsdk::OverlayLayout& l, float elapsed) {
        const float u = u_;
        Add(l.screen, {0.03f, 0.035f, 0.05f, 1}, UiShape::Rect);
        Creative(l, elapsed);

        Text(l.titleText, 34 * u, 0, l.title, {0.86f, 0.88f, 0.94f, 1});
        if (l.ended) {
            Add(l.close, {0.95f, 0.95f, 0.97f, 1}, UiShape::Circle);
            Text("\u00d7", 72 * u, 1, l.close, {0.08f, 0.09f, 0.12f, 1});
        } else {
            Add(l.countdown, {0, 0, 0, 0.6f}, UiShape::Circle);
            Add(l.countdown, {1, 1, 1, 0.85f}, UiShape::Ring, 5 * u);
            Text(std::to_string(l.secondsLeft), 42 * u, 1, l.countdown, {1, 1, 1, 1});
        }
        if (l.skipShown) {
            if (l.skipAllowed) {
                Add(l.skip, {0.96f, 0.96f, 0.98f, 1}, UiShape::Rect, 22 * u);
                Text(l.skipText, 38 * u, 1, l.skip, {0.08f, 0.09f, 0.12f, 1});
            } else {
                Add(l.skip, {1, 1, 1, 0.35f}, UiShape::Rect, 22 * u);
                Add(Inset(l.skip, 3 * u), {0.05f, 0.06f, 0.08f, 0.9f}, UiShape::Rect, 19 * u);
                Text(l.skipText, 36 * u, 1, l.skip, {1, 1, 1, 0.7f});
            }
        }
        if (l.noteShown) {
            Add(l.note, {0, 0, 0, 0.55f}, UiShape::Rect, 44 * u);
            Text(l.noteText, 34 * u, 1, l.note, {1, 0.82f, 0.3f, 1});
        }
        Add(l.progress, {1, 1, 1, 0.18f}, UiShape::Rect);
        Rect done = l.progress;
        done.max.x = done.min.x + (l.progress.max.x - l.progress.min.x) * l.played;
        Add(done, {1, 0.78f, 0.2f, 1}, UiShape::Rect);
        return std::move(quads_);
    }

private:
    static Rect Inset(const Rect& r, float d) {
        return {{r.min.x + d, r.min.y + d}, {r.max.x - d, r.max.y - d}};
    }

    void Add(const Rect& r, Color c, UiShape shape, float radius = 0) {
        if (r.max.x <= r.min.x || r.max.y <= r.min.y) return;
        UiQuad q;
        q.screen = r;
        q.color = c;
        q.shape = shape;
        q.radius = radius;
        quads_.push_back(q);
    }

    void Text(const std::string& text, float size, int align, const Rect& box, Color c) {
        if (!(size >= 1)) return;
        engine::AppendTextQuads(font_, text, size, align, box, c, quads_);
    }

    // A fighter standing on `foot`, `height` tall: head, body, arms and legs.
    void Fighter(Vec2 foot, float height, Color c) {
        const float k = height / 5;
        auto part = [&](float x0, float y0, float x1, float y1, UiShape shape, float round) {
            Add({{foot.x + x0 * k, foot.y + y0 * k}, {foot.x + x1 * k, foot.y + y1 * k}}, c, shape,
                round * k);
        };
        part(-0.5f, 4.0f, 0.5f, 5.0f, UiShape::Circle, 0);
        part(-0.7f, 2.1f, 0.7f, 3.9f, UiShape::Rect, 0.35f);
        part(-1.3f, 2.3f, -0.85f, 3.8f, UiShape::Rect, 0.22f);
        part(0.85f, 2.3f, 1.3f, 3.8f, UiShape::Rect, 0.22f);
        part(-0.65f, 0, -0.1f, 2.0f, UiShape::Rect, 0.25f);
        part(0.1f, 0, 0.65f, 2.0f, UiShape::Rect, 0.25f);
    }

    void Creative(const engine::adsdk::OverlayLayout& l, float elapsed) {
        const Rect& c = l.creative;
        const float w = c.max.x - c.min.x, h = c.max.y - c.min.y;
        if (w <= 0 || h <= 0) return;
        const float round = 28 * u_;
        Add(c, {0.16f, 0.34f, 0.66f, 1}, UiShape::Rect, round);  // sky
        // A pale sun in the sky's far corner, clear of the title and the fighters.
        const float sun = std::min(w * 0.07f, h * 0.16f);
        const Vec2 sc{c.min.x + w * 0.12f, c.max.y - h * 0.3f};
        Add({{sc.x - sun, sc.y - sun}, {sc.x + sun, sc.y + sun}}, {1, 1, 1, 0.08f},
            UiShape::Circle);
        // The ground: square along the horizon, rounded with the card below.
        const float horizon = c.min.y + h * 0.3f;
        Add({{c.min.x, c.min.y + round}, {c.max.x, horizon}}, {0.3f, 0.55f, 0.28f, 1},
            UiShape::Rect);
        Add({{c.min.x, c.min.y}, {c.max.x, c.min.y + 2 * round}}, {0.3f, 0.55f, 0.28f, 1},
            UiShape::Rect, round);

        // Two fighters hop towards each other, as long as the advert plays.
        const float tall = std::min(h * 0.26f, w * 0.3f);
        const float hop = l.ended ? 0 : std::fabs(std::sin(elapsed * 5)) * tall * 0.25f;
        const float hop2 = l.ended ? 0 : std::fabs(std::sin(elapsed * 5 + 1.3f)) * tall * 0.25f;
        const float mid = c.min.x + w * 0.5f, gap = std::min(w * 0.18f, tall * 1.6f);
        const float foot = horizon - tall * 0.15f;
        Fighter({mid - gap, foot + hop}, tall, {0.25f, 0.5f, 1, 1});
        Fighter({mid + gap, foot + hop2}, tall, {0.95f, 0.3f, 0.25f, 1});

        // What it is, in the middle of the sky above them.
        const float big = std::min(h * 0.11f, w * 0.09f);
        const float skyLow = foot + tall * 1.35f, skyHigh = c.max.y;
        const float centre =
            std::min((skyLow + skyHigh) * 0.5f - big * 0.25f, skyHigh - big * 1.5f);
        Text("Test advert", big, 1, {{c.min.x, centre}, {c.max.x, centre + big * 1.3f}},
             {1, 1, 1, 1});
        Text(l.creativeText, big * 0.5f, 1, {{c.min.x, centre - big * 0.8f}, {c.max.x, centre}},
             {1, 1, 1, 0.8f});
    }

    const engine::Font& font_;
    float u_;
    std::vector<UiQuad> quads_;
};

}  // namespace

std::unique_ptr<Client> Client::Open(const ClientOptions& options, std::string* error) {
    std::string warning;
    auto window = engine::Window::Open(options.window, error, &warning);
    if (!window) return nullptr;
    if (!warning.empty()) std::cerr << "ragtag: " << warning << "\n";
    std::unique_ptr<Client> c(new Client());
    c->options_ = options;
    c->window_ = std::move(window);
    // In the window the player watches the adverts and ends them on the overlay.
    engine::adsdk::SetPresentation(engine::adsdk::Presentation::Player);
    engine::Application::SetWatched(true);
    g_window = c->window_.get();
#ifdef __EMSCRIPTEN__
    // The page brings no sound files and no desktop to hand links to.
    if (std::string why; !web::RenderSounds(&why))
        std::cerr << "ragtag: the game plays without sound: " << why << "\n";
    engine::Application::SetLinkOpener(web::OpenLinkInTab);
#endif
    if (!g_registered) {
        engine::RegisterFrameSystem(1000, [] { return std::make_unique<LoadingFrame>(); });
        g_registered = true;
    }
    return c;
}

Client::~Client() {
    driver::SetScreenshotTaker({});
    driver::SetPictureWriter({});
    g_window = nullptr;
    engine::adsdk::SetPresentation(engine::adsdk::Presentation::Scripted);
    engine::Application::SetWatched(false);
}

void Client::ShowLoading() {
    window_->PumpEvents(false);
    window_->renderer().RenderMessage("Loading\u2026", window_->width(), window_->height());
    window_->Present();
}

void Client::Draw(const engine::World& world) {
    const int w = window_->width(), h = window_->height();
    engine::GlRenderer& renderer = window_->renderer();
    renderer.Render(world, w, h);
    using engine::adsdk::Presentation;
    if (std::optional<engine::adsdk::Showing> ad = engine::adsdk::CurrentShow();
        ad && engine::adsdk::CurrentPresentation() == Presentation::Player) {
        engine::adsdk::OverlayLayout layout = engine::adsdk::LayOutOverlay(*ad, w, h);
        renderer.RenderOnTop(AdvertPainter(renderer.font(), layout.unit).Paint(layout, ad->elapsed),
                             w, h);
    }
    window_->SetCursorHidden(renderer.stats().cursorHidden && !engine::adsdk::CurrentShow());
}

#ifdef __EMSCRIPTEN__
// In the browser the page's frame callback is the loop: the browser calls it once a frame,
// paced by the display, and nothing may block. Play hands the loop over and returns at once;
// main then returns too and leaves the world and this client to the page (app/main.cpp).
int Client::Play(engine::World& world) {
    struct Loop {
        Client* client;
        engine::World* world;
        double last;  // ms
    };
    static Loop loop;
    loop = {this, &world, emscripten_get_now()};
    SetFrameBudget(world);
    emscripten_set_main_loop_arg(
        [](void* arg) {
            Loop& l = *static_cast<Loop*>(arg);
            engine::Window& window = *l.client->window_;
            const double now = emscripten_get_now();
            const double dt = std::clamp((now - l.last) / 1000, 0.0, 0.1);
            l.last = now;
            if (engine::Application::isQuitting() || !window.PumpEvents(true)) {
                // A page cannot close itself: its last frame says so.
                window.renderer().RenderMessage("The game has ended: reload the page to play",
                                                window.width(), window.height());
                window.Present();
                emscripten_cancel_main_loop();
                return;
            }
            // A hidden page gets no frames at all, so the game stands still while the player
            // is away; focus is the page's business (it moves to the address bar, say).
            l.world->RunFrame(static_cast<float>(Snapped(dt)), kSimulatedFrame);
            l.client->Draw(*l.world);
            window.Present();
            web::FrameShown();
        },
        &loop, 0, 0);
    return 0;
}
#else
int Client::Play(engine::World& world) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double played = 0;
    constexpr double kFrame = 1.0 / 60;
    SetFrameBudget(world);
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
        dt = Snapped(std::clamp(dt, 0.0, 0.1));
        world.RunFrame(static_cast<float>(dt), kSimulatedFrame);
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
#endif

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
    driver::SetPictureWriter([this, w](const std::string& folder, std::string* why) {
        Draw(*w);  // pictures asked for since the last frame are drawn with it
        for (std::size_t id = 0; id < engine::Pictures::count(); ++id) {
            const engine::Pictures::Entry* e = engine::Pictures::Find(static_cast<int>(id));
            std::vector<std::uint8_t> rgba;
            if (!e || !window_->renderer().ReadPicture(static_cast<int>(id), &rgba)) continue;
            const int side = engine::Pictures::kCell;
            if (!engine::WritePng(folder + "/" + e->name + ".png", side, side, rgba, why))
                return false;
        }
        return true;
    });
    Draw(world);
    window_->Present();
}

}  // namespace ragtag
