#pragma once
// How a scene is lit and what surrounds it: sky, fog and sun. A scene picks one of the built-in
// looks with an Environment component ({"type": "Environment", "preset": "night"}); a scene
// without one is lit as "field". The same preset dresses the world beyond the battlefield's
// edge (trees and hills, a room's furniture, a street's houses, a graveyard) from primitives:
// drawn only, never simulated, so it costs no physics. Also the render-quality level the
// settings choose, and point lights (lanterns).
#include <string>
#include <vector>
#include "engine/render/MeshRenderer.h"
#include "engine/render/Meshes.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderMath.h"

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct EnvironmentLook {
    Color skyTop, skyHorizon, ground;
    Color fog;
    float fogStart = 40, fogEnd = 160;
    Vec3 sunDirection;   // towards the sun, unit length
    Color sun, ambient;  // ambient: the sky half of the hemisphere light
    float moon = 0;      // 0: the sun shows as a glow; 1: a moon disc and stars
    float mist = 0;      // ground mist, 0 to 1
    Color mistColor{0.6f, 0.65f, 0.8f};
};

// One primitive of the dressing, in world space.
struct SceneryPiece {
    Primitive mesh = Primitive::Box;
    Mat4 model;
    Color color;
    MaterialPattern pattern = MaterialPattern::None;
    float stretch = 0;
    bool shadow = false;
};

// A light that falls off to nothing at `range` metres (a lantern, a street lamp).
struct PointLightData {
    Vec3 position;
    Color color;
    float range = 8;
};

// Circles its entity slowly round `centre`, looking at it: a backdrop's camera.
class Orbit : public Component {
    RAGTAG_COMPONENT(Orbit)
public:
    Vec3 centre;
    float radius = 30;
    float height = 12;
    float degreesPerSecond = 4;
    float angle = 0;  // degrees round y, where it is now

    void LateUpdate() override;
};

class PointLight : public Component {
    RAGTAG_COMPONENT(PointLight)
public:
    Color color{1, 0.8f, 0.5f};
    float intensity = 1;
    float range = 8;
};

class Environment : public Component {
    RAGTAG_COMPONENT(Environment)
public:
    std::string preset = "field";  // field, house, street, night
    bool dressing = true;          // the scenery beyond the edge (off: a bare plane)

    // The look of a preset; false (and the field look) for an unknown name.
    static bool Preset(const std::string& name, EnvironmentLook* out);
    // The first active Environment of the current world, else the field look.
    static EnvironmentLook Current();

    // The scenery beyond the battlefield's edge and its lights, built once per preset (the
    // same pieces every time: a fixed sequence of random numbers places them).
    const std::vector<SceneryPiece>& scenery() const;
    const std::vector<PointLightData>& sceneryLights() const;
    // Built for a preset name; exposed for tests.
    static void BuildScenery(const std::string& preset, std::vector<SceneryPiece>* pieces,
                             std::vector<PointLightData>* lights);

private:
    mutable std::vector<SceneryPiece> scenery_;
    mutable std::vector<PointLightData> lights_;
    mutable std::string builtFor_;
};

}  // namespace engine
