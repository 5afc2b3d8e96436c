#pragma once
// How a scene is lit and what surrounds it: sky, fog and sun. A scene picks one of the built-in
// looks with an Environment component ({"type": "Environment", "preset": "night"}); a scene
// without one is lit as "field". Also the render-quality level the settings choose.
#include <string>
#include "engine/render/QualitySettings.h"

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct EnvironmentLook {
    Color skyTop, skyHorizon, ground;
    Color fog;
    float fogStart = 40, fogEnd = 160;
    Vec3 sunDirection;  // towards the sun, unit length
    Color sun, ambient;
};

class Environment : public Component {
    RAGTAG_COMPONENT(Environment)
public:
    std::string preset = "field";  // field, house, street, night

    // The look of a preset; false (and the field look) for an unknown name.
    static bool Preset(const std::string& name, EnvironmentLook* out);
    // The first active Environment of the current world, else the field look.
    static EnvironmentLook Current();
};

}  // namespace engine
