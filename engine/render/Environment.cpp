/*
 * Moves an orbiting backdrop camera, turns a preset name into the colours, fog and sun of a scene,
 * and holds the render quality level. Preset is the one table of looks: the content check uses it
 * to reject unknown names, and Current uses it to look up the active scene's choice. Nothing is
 * cached here, so a changed preset shows at the next call of Current.
 */
#include "engine/render/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace engine {

RAGTAG_REGISTER(Orbit);
void Orbit::Reflect(ComponentBuilder<Orbit>& r) {
    r.field("centre", &Orbit::centre)
        .field("radius", &Orbit::radius)
        .field("height", &Orbit::height)
        .field("degreesPerSecond", &Orbit::degreesPerSecond)
        .field("angle", &Orbit::angle);
}

void Orbit::LateUpdate() {
    // Wrapping keeps the angle small, so a long run loses no float precision; fmod keeps the sign,
    // so a negative speed simply circles the other way.
    angle = std::fmod(angle + degreesPerSecond * Time::deltaTime(), 360.0f);
    float a = angle * 3.14159265f / 180;
    // Angle 0 stands on the +z side of the centre and 90 on the +x side.
    Vec3 at = centre + Vec3{std::sin(a) * radius, height, std::cos(a) * radius};
    transform().setPosition(at);
    transform().setRotation(Quat::LookRotation((centre - at).normalized()));
}

RAGTAG_REGISTER(PointLight);
void PointLight::Reflect(ComponentBuilder<PointLight>& r) {
    r.field("color", &PointLight::color)
        .field("intensity", &PointLight::intensity)
        .field("range", &PointLight::range)
        .check([](const PointLight& l, ContentCheck& c) {
            if (!(l.range > 0)) c.Fail("range", "must be above 0");
            if (!(l.intensity >= 0)) c.Fail("intensity", "must not be negative");
        });
}

RAGTAG_REGISTER(Environment);
void Environment::Reflect(ComponentBuilder<Environment>& r) {
    r.field("preset", &Environment::preset)
        .field("dressing", &Environment::dressing)
        .check([](const Environment& e, ContentCheck& c) {
            // Only the return value matters here; the look is thrown away. The names in the
            // message are a separate list, to be extended along with Preset.
            EnvironmentLook look;
            if (!Preset(e.preset, &look))
                c.Fail("preset",
                       "unknown environment '" + e.preset + "' (field, house, street, night)");
        });
}

// Fills in the field look first, then lets the other presets overwrite what differs. What a branch
// leaves out keeps the field's value: house and street inherit its mist of 0.1. A new branch must
// therefore set each value that should not look like the field.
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
    l.ambient = {0.42f, 0.47f, 0.56f};
    l.mist = 0.1f;
    l.mistColor = {0.8f, 0.87f, 0.95f};
    bool known = true;
    if (name == "house") {
        // Indoors: a warm ceiling light, the room's walls for a sky.
        l.skyTop = {0.93f, 0.9f, 0.82f};
        l.skyHorizon = {0.86f, 0.8f, 0.68f};
        l.ground = {0.55f, 0.4f, 0.26f};
        l.fog = {0.84f, 0.78f, 0.66f};
        l.fogStart = 70;
        l.fogEnd = 200;
        l.sunDirection = Vec3{0.3f, 0.9f, -0.3f}.normalized();
        l.sun = {0.95f, 0.86f, 0.7f};
        l.ambient = {0.5f, 0.47f, 0.42f};
    } else if (name == "street") {
        l.skyTop = {0.42f, 0.55f, 0.75f};
        l.skyHorizon = {0.8f, 0.8f, 0.78f};
        l.ground = {0.4f, 0.4f, 0.42f};
        l.fog = {0.72f, 0.73f, 0.75f};
        l.fogStart = 60;
        l.fogEnd = 190;
        l.sunDirection = Vec3{0.5f, 0.7f, 0.3f}.normalized();
        l.sun = {0.95f, 0.93f, 0.9f};
        l.ambient = {0.4f, 0.41f, 0.45f};
    } else if (name == "night") {
        // Moonlight: a cold, dimmer key light, the lanterns warm it up near the corners.
        l.skyTop = {0.02f, 0.03f, 0.09f};
        l.skyHorizon = {0.1f, 0.13f, 0.25f};
        l.ground = {0.12f, 0.14f, 0.16f};
        l.fog = {0.08f, 0.1f, 0.18f};
        l.fogStart = 35;
        l.fogEnd = 130;
        l.sunDirection = Vec3{-0.3f, 0.7f, 0.55f}.normalized();
        l.sun = {0.62f, 0.7f, 0.98f};
        l.ambient = {0.27f, 0.3f, 0.42f};
        l.moon = 1;
        l.mist = 0.3f;
        l.mistColor = {0.32f, 0.36f, 0.48f};
    } else if (name != "field") {
        known = false;
    }
    *out = l;
    // The output is written for an unknown name too, so callers may ignore the result and still
    // get a complete look.
    return known;
}

EnvironmentLook Environment::Current() {
    EnvironmentLook l;
    Environment* e =
        World::HasCurrent() ? World::Current().FindObjectOfType<Environment>() : nullptr;
    // A disabled Environment gives the field look; no search for another, enabled one follows.
    Preset(e && e->enabled() ? e->preset : "field", &l);
    return l;
}

namespace {
// One level for the whole process, whatever the world. It is written only through SetQualityLevel,
// so it stays within 0 to 2.
int g_quality = 1;
}

int QualitySettings::GetQualityLevel() {
    return g_quality;
}
void QualitySettings::SetQualityLevel(int level) {
    // Out-of-range levels are pulled in rather than refused: -1 becomes 0 and 5 becomes 2.
    g_quality = std::clamp(level, 0, 2);
}

}  // namespace engine
