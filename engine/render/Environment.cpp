#include "engine/render/Environment.h"

#include <algorithm>

#include "engine/core/World.h"

namespace engine {

RAGTAG_REGISTER(Environment);
void Environment::Reflect(ComponentBuilder<Environment>& r) {
    r.field("preset", &Environment::preset).check([](const Environment& e, ContentCheck& c) {
        EnvironmentLook look;
        if (!Preset(e.preset, &look))
            c.Fail("preset",
                   "unknown environment '" + e.preset + "' (field, house, street, night)");
    });
}

bool Environment::Preset(const std::string& name, EnvironmentLook* out) {
    EnvironmentLook l;
    l.skyTop = {0.33f, 0.55f, 0.9f};
    l.skyHorizon = {0.78f, 0.87f, 0.96f};
    l.ground = {0.35f, 0.5f, 0.3f};
    l.fog = {0.75f, 0.85f, 0.95f};
    l.fogStart = 60;
    l.fogEnd = 220;
    l.sunDirection = Vec3{-0.4f, 0.8f, -0.45f}.normalized();
    l.sun = {1.0f, 0.96f, 0.88f};
    l.ambient = {0.38f, 0.42f, 0.5f};
    bool known = true;
    if (name == "house") {
        l.skyTop = {0.55f, 0.45f, 0.38f};
        l.skyHorizon = {0.86f, 0.76f, 0.62f};
        l.fog = {0.8f, 0.72f, 0.6f};
        l.fogStart = 30;
        l.fogEnd = 120;
        l.sunDirection = Vec3{0.3f, 0.9f, -0.3f}.normalized();
        l.sun = {1.0f, 0.9f, 0.75f};
        l.ambient = {0.45f, 0.4f, 0.36f};
    } else if (name == "street") {
        l.skyTop = {0.45f, 0.5f, 0.58f};
        l.skyHorizon = {0.75f, 0.74f, 0.72f};
        l.fog = {0.68f, 0.68f, 0.7f};
        l.fogStart = 40;
        l.fogEnd = 150;
        l.sunDirection = Vec3{0.5f, 0.7f, 0.3f}.normalized();
        l.sun = {0.95f, 0.93f, 0.9f};
        l.ambient = {0.4f, 0.41f, 0.45f};
    } else if (name == "night") {
        l.skyTop = {0.02f, 0.03f, 0.09f};
        l.skyHorizon = {0.1f, 0.12f, 0.25f};
        l.fog = {0.06f, 0.07f, 0.15f};
        l.fogStart = 25;
        l.fogEnd = 110;
        l.sunDirection = Vec3{-0.3f, 0.85f, 0.4f}.normalized();
        l.sun = {0.55f, 0.62f, 0.9f};
        l.ambient = {0.2f, 0.22f, 0.32f};
    } else if (name != "field") {
        known = false;
    }
    *out = l;
    return known;
}

EnvironmentLook Environment::Current() {
    EnvironmentLook l;
    Environment* e =
        World::HasCurrent() ? World::Current().FindObjectOfType<Environment>() : nullptr;
    Preset(e && e->enabled() ? e->preset : "field", &l);
    return l;
}

namespace {
int g_quality = 1;
}

int QualitySettings::GetQualityLevel() {
    return g_quality;
}
void QualitySettings::SetQualityLevel(int level) {
    g_quality = std::clamp(level, 0, 2);
}

}  // namespace engine
