#include "app/web/WebProbe.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <string>

#include "app/driver/PathEval.h"
#include "app/driver/UiActions.h"
#include "engine/core/World.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"

namespace ragtag::web {

namespace {

int g_frames = 0;
std::string g_answer;  // what the last probe returned, alive until the next one

// Screen pixels (the drawable, origin bottom-left) to the page's CSS pixels (origin top-left),
// as the start of a JSON object: {"x":..,"y":.. (the caller closes it); "" without a canvas.
std::string CssPoint(engine::Vec2 screen) {
    int pw = 0, ph = 0;
    double cw = 0, ch = 0;
    emscripten_get_canvas_element_size("#canvas", &pw, &ph);
    emscripten_get_element_css_size("#canvas", &cw, &ch);
    if (pw <= 0 || ph <= 0) return "";
    const double x = screen.x * cw / pw, y = (ph - screen.y) * ch / ph;
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y);
}

}  // namespace

void FrameShown() {
    ++g_frames;
}

}  // namespace ragtag::web

using ragtag::web::g_answer;

extern "C" {

EMSCRIPTEN_KEEPALIVE int ragtag_probe_frames() {
    return ragtag::web::g_frames;
}

// The centre of the named entity's UI rect, {"x":..,"y":..,"w":..} in CSS pixels (w: its width
// in screen pixels, which changes while it eases in), while the player can tap it (active and
// taking the pointer); "" otherwise.
EMSCRIPTEN_KEEPALIVE const char* ragtag_probe_element(const char* name) {
    g_answer.clear();
    if (!engine::World::HasCurrent()) return "";
    engine::Entity* e = driver::PathEval(engine::World::Current()).FindNamed(name);
    if (e && e->activeInHierarchy() && engine::UI::ReceivesPointer(*e)) {
        const engine::Rect r = engine::UI::RectOf(*e);
        const float w = driver::ReferenceToScreen(r.max).x - driver::ReferenceToScreen(r.min).x;
        g_answer = ragtag::web::CssPoint(driver::ReferenceToScreen(r.center()));
        if (!g_answer.empty()) g_answer += ",\"w\":" + std::to_string(w) + "}";
    }
    return g_answer.c_str();
}

// Where the active camera sees a world point, in CSS pixels; "" without a camera.
EMSCRIPTEN_KEEPALIVE const char* ragtag_probe_world(float x, float y, float z) {
    g_answer.clear();
    if (engine::Vec2 screen; driver::WorldToScreen({x, y, z}, &screen)) {
        g_answer = ragtag::web::CssPoint(screen);
        if (!g_answer.empty()) g_answer += "}";
    }
    return g_answer.c_str();
}

// A driver path's value as the driver prints it ("BattleSystem.Team1Stats.count").
EMSCRIPTEN_KEEPALIVE const char* ragtag_probe_value(const char* path) {
    g_answer.clear();
    if (!engine::World::HasCurrent()) return "";
    try {
        driver::PathEval eval(engine::World::Current());
        g_answer = eval.Format(eval.Resolve(path));
    } catch (const driver::PathError& e) {
        g_answer = "error: " + e.reason;
    }
    return g_answer.c_str();
}

}  // extern "C"
