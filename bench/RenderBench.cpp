// Rendering: a 126-unit battle at 1280x720 in a window on SDL's offscreen driver (the software
// rasteriser here), against an empty frame (sky only) in the same run. "cpu" is this thread's
// CPU time inside the renderer per frame (our gathering, culling, batching and UI layout plus
// the GL calls it makes); the battle's extra over the empty frame is the renderer's own work.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/gl/GlRenderer.h"
#include "engine/platform/Window.h"
#include "engine/render/Camera.h"
#include "engine/render/Effects.h"
#include "engine/render/Environment.h"
#include "engine/render/Pictures.h"
#include "game/units/Movement.h"

using namespace engine;
using bench::Report;

namespace {

constexpr int kPerSide = 63;
constexpr int kFrames = 60;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

struct Measured {
    double cpuMs = 0, ownMs = 0, gatherMs = 0, wallMs = 0;
    int drawCalls = 0;
    std::size_t instances = 0;
    int picturesDrawn = 0;  // in the measured frames, all together
};

Measured Measure(Window& win, World& world) {
    // Cameras and environments are looked up in the current world: make it this one.
    world.RunFrame(0);
    Measured m;
    std::vector<double> cpu, own, gather, wall;
    for (int i = 0; i < kFrames + 5; ++i) {
        win.PumpEvents(false);
        auto a = std::chrono::steady_clock::now();
        double c0 = ThreadCpuMs();
        win.renderer().Render(world, win.width(), win.height());
        double c1 = ThreadCpuMs();
        win.Present();  // the frame is finished by the rasteriser before the next one starts
        auto b = std::chrono::steady_clock::now();
        if (i < 5) continue;  // warm-up: buffers grow, shaders settle
        cpu.push_back(c1 - c0);
        own.push_back(win.renderer().stats().cpuMilliseconds);
        gather.push_back(win.renderer().stats().sceneGatherMilliseconds);
        wall.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        m.drawCalls = win.renderer().stats().drawCalls;
        m.picturesDrawn += win.renderer().stats().picturesDrawn;
        m.instances = win.renderer().stats().instances;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    m.cpuMs = median(cpu);
    m.ownMs = median(own);
    m.gatherMs = median(gather);
    m.wallMs = median(wall);
    return m;
}

void SetQuality(World& world, int level) {
    QualitySettings::SetQualityLevel(level);
    // As the battle's settings do it: FXAA from medium on, post-processing on high.
    for (Camera* c : world.FindObjectsOfType<Camera>()) {
        c->antialiasing = level == 0 ? AntialiasingMode::None : AntialiasingMode::FXAA;
        c->renderPostProcessing = level == 2;
    }
}

// A battle scene with its enemy army replaced by 63 a side on a grid, the camera at its
// planning pose.
std::unique_ptr<World> MakeBattle(int scene) {
    auto battle = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 1});
    battle->LoadSceneNow(scene);
    for (int i = 0; i < 80; ++i)
        battle->RunFrame(1.0f / 60);  // the camera reaches its planning pose
    const Template* unit = battle->content()->FindTemplate("units/Brawler");
    if (!unit) {
        std::fprintf(stderr, "render: no units/Brawler template\n");
        return nullptr;
    }
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kPerSide; ++i) {
            Vec3 at{-10.5f + 1.5f * static_cast<float>(i % 15), 0,
                    (side ? 5.0f : -11.0f) + 1.5f * static_cast<float>(i / 15)};
            Entity* e =
                battle->Instantiate(*unit, at, Quat::AngleAxis(side ? 180.0f : 0.0f, Vec3::up()));
            if (auto* m = e->GetComponent<game::Movement>()) {
                m->currTeam = side ? game::Teams::Team2 : game::Teams::Team1;
                m->ChangeColour();
            }
        }
    battle->RunFrame(1.0f / 60);
    return battle;
}

int RunRender() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Prefs::Install(nullptr);
    Audio::Install(MakeNullAudioBackend());
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.vsync = false;
    std::string error, warning;
    auto win = Window::Open(o, &error, &warning);
    if (!win) {
        std::fprintf(stderr, "render: no window: %s\n", error.c_str());
        return 1;
    }
    std::printf("render.context = %s\n", win->description().c_str());

    std::unique_ptr<World> battlePtr = MakeBattle(1);
    if (!battlePtr) return 1;
    World& battle = *battlePtr;

    // The empty frame: a camera over nothing, the same window and settings.
    World empty;
    Entity* camera = empty.CreateEntity("Camera");
    camera->AddComponent<Camera>();
    camera->transform().setPosition({0, 24, -23});

    // The roster's pictures, asked for by the battle's start: drawn in the first frame after
    // that and never again. Their start-up cost: frames that draw them all again against
    // frames that do not.
    battle.RunFrame(0);
    auto frameWall = [&](bool redraw) {
        std::vector<double> wall;
        for (int i = 0; i < 25; ++i) {
            if (redraw) Pictures::Invalidate();
            win->PumpEvents(false);
            auto a = std::chrono::steady_clock::now();
            win->renderer().Render(battle, win->width(), win->height());
            win->Present();
            auto b = std::chrono::steady_clock::now();
            if (i >= 5) wall.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        }
        std::sort(wall.begin(), wall.end());
        return wall[wall.size() / 2];
    };
    const double plain = frameWall(false), drawing = frameWall(true);
    Report("render.pictures", static_cast<double>(Pictures::count()));
    Report("render.pictures_startup_ms", drawing - plain);
    Report("render.pictures_startup_cpu_ms", win->renderer().stats().picturesMilliseconds);

    int units = 0;
    for (auto* m : battle.FindObjectsOfType<game::Movement>()) units += m->enabled() ? 1 : 0;
    Report("render.units", units);
    const char* names[] = {"low", "medium", "high"};
    for (int level = 0; level < 3; ++level) {
        SetQuality(battle, level);
        SetQuality(empty, level);
        Measured e = Measure(*win, empty);
        Measured b = Measure(*win, battle);
        std::string q = std::string("render.") + names[level];
        Report(q + ".empty_cpu_ms", e.cpuMs);
        Report(q + ".battle_cpu_ms", b.cpuMs);
        Report(q + ".renderer_cpu_ms", b.cpuMs - e.cpuMs);
        Report(q + ".own_work_ms", b.ownMs);
        Report(q + ".own_work_scene_ms", b.gatherMs);
        Report(q + ".draw_calls", b.drawCalls);
        Report(q + ".instances", static_cast<double>(b.instances));
        Report(q + ".fps", 1000.0 / b.wallMs);
        Report(q + ".pictures_drawn", b.picturesDrawn);  // after start-up: none
    }
    // Each environment, dressed, at medium quality: the same army on each battlefield.
    const char* envs[] = {"field", "house", "street", "night"};
    for (int scene = 1; scene <= 4; ++scene) {
        std::unique_ptr<World> w = MakeBattle(scene);
        if (!w) return 1;
        SetQuality(*w, 1);
        Measured m = Measure(*win, *w);
        std::string q = std::string("render.medium.") + envs[scene - 1];
        Report(q + ".own_work_ms", m.ownMs);
        Report(q + ".own_work_scene_ms", m.gatherMs);
        Report(q + ".draw_calls", m.drawCalls);
        Report(q + ".instances", static_cast<double>(m.instances));
        Report(q + ".fps", 1000.0 / m.wallMs);
    }
    return 0;
}

bench::Registrar reg("render", "126-unit battle frames at 1280x720 against an empty frame",
                     RunRender);

}  // namespace

namespace {

// Close-ups of the effects at fixed moments, written as PNGs into the working folder
// (effects-*.png), for looking at them: a blast, a pet's blast, the torrent, hits and a death
// on the field, a fight at night. Reports how many billboards and instances each shows.
int RunEffectPictures() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Prefs::Install(nullptr);
    Audio::Install(MakeNullAudioBackend());
    WindowOptions o;
    o.width = 960;
    o.height = 540;
    o.vsync = false;
    std::string error, warning;
    auto win = Window::Open(o, &error, &warning);
    if (!win) {
        std::fprintf(stderr, "effects: no window: %s\n", error.c_str());
        return 1;
    }
    struct Shot {
        int scene;
        const char* effect;  // a template, spawned at the origin
        float at;            // seconds after it starts
        const char* name;
    };
    const Shot shots[] = {
        {1, "projectiles/BigBlast", 0.1f, "blast-0.1"},
        {1, "projectiles/BigBlast", 0.3f, "blast-0.3"},
        {1, "projectiles/BigBlast", 0.7f, "blast-0.7"},
        {1, "effects/PetBlast", 0.2f, "petblast-0.2"},
        {1, "effects/WaterTorrent", 0.5f, "torrent"},
        {1, "", 0.12f, "hit"},
        {4, "", 0.2f, "night"},
        {2, "", 0.1f, "house"},
        {3, "", 0.1f, "street"},
    };
    for (const Shot& s : shots) {
        World w({RAGTAG_CONTENT_DIR, 1});
        w.LoadSceneNow(s.scene);
        for (int i = 0; i < 80; ++i) w.RunFrame(1.0f / 60);
        const Template* unit = w.content()->FindTemplate("units/Brawler");
        std::vector<game::Movement*> units;
        for (int i = 0; i < 6 && unit; ++i) {
            Vec3 at{-3.0f + 1.2f * static_cast<float>(i), 0, i % 2 ? 1.5f : -1.5f};
            Entity* e = w.Instantiate(*unit, at, Quat::AngleAxis(i % 2 ? 180.0f : 0, Vec3::up()));
            if (auto* m = e->GetComponent<game::Movement>()) {
                m->currTeam = i % 2 ? game::Teams::Team2 : game::Teams::Team1;
                m->ChangeColour();
                m->isStandby = true;  // standing for the picture, as placed units do
                units.push_back(m);
            }
        }
        SetQuality(w, 1);
        if (*s.effect) {
            if (const Template* fx = w.content()->FindTemplate(s.effect)) {
                Entity* e = w.Instantiate(*fx, {0, 0.8f, 0}, Quat::identity());
                if (std::string(s.effect) == "effects/WaterTorrent")
                    for (auto& child : e->children()) child->SetActive(true);
            }
        } else if (!units.empty()) {
            // A blow on the first unit and a death beside it.
            auto hipOf = [](game::Movement* m) {
                return m->hip ? m->hip->transform().position() : m->transform().position();
            };
            effects::Burst(BurstKind::Sparks, hipOf(units[0]) + Vec3{0, 0.3f, -0.3f});
            if (units[0]->smr) units[0]->smr->Flash(0.3f);
            effects::Burst(BurstKind::Puff, hipOf(units.back()));
        }
        for (int f = 0; f < static_cast<int>(s.at * 60); ++f) w.RunFrame(1.0f / 60);
        // The camera close to the middle, after the planning flight has had its say; no UI.
        for (Camera* c : w.FindObjectsOfType<Camera>()) {
            c->transform().setPosition({0, 5.5f, -11});
            c->transform().setRotation(Quat::LookRotation(Vec3{0, -4.5f, 11}.normalized()));
        }
        if (Entity* canvas = w.FindEntity("Canvas")) canvas->SetActive(false);
        win->PumpEvents(false);
        win->renderer().Render(w, win->width(), win->height());
        std::vector<std::uint8_t> rgba;
        std::string why;
        std::string file = std::string("effects-") + s.name + ".png";
        if (!win->renderer().ReadPixels(win->width(), win->height(), &rgba) ||
            !WritePng(file, win->width(), win->height(), rgba, &why)) {
            std::fprintf(stderr, "effects: %s: %s\n", file.c_str(), why.c_str());
            return 1;
        }
        win->Present();
        Report(std::string("effects.") + s.name + ".instances",
               static_cast<double>(win->renderer().stats().instances));
    }
    return 0;
}

bench::Registrar pictures("effects", "pictures of the effects at fixed moments (effects-*.png)",
                          RunEffectPictures);

}  // namespace
