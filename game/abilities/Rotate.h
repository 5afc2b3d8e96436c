#pragma once
// Turns its entity steadily about the vertical axis, 100 degrees a second, keeping whatever
// tilt it had at the start.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace game {

class Rotate : public engine::Component {
    RAGTAG_COMPONENT(Rotate)
public:
    void Start() override;
    void Update() override;

    engine::Vec3 angle;  // Euler angles in degrees
    static constexpr float DEGREES_PER_SECOND = 100;
};

}  // namespace game
