#pragma once
// A trail left behind a moving entity, as data the renderer draws as a fading ribbon.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

// Points left behind the entity over the last `time` seconds, drawn as a tapering ribbon.
class TrailRenderer : public Component {
    RAGTAG_COMPONENT(TrailRenderer)
public:
    // While set, the moving entity lays new points; cleared, what it laid fades away.
    bool emitting = true;
    float time = 0.35f;  // seconds a point lives
    float width = 0.12f;
    Color color{1, 1, 1, 0.7f};

    void OnEnable() override { points_.clear(); }
    void LateUpdate() override;
    void Clear() { points_.clear(); }

    struct Point {
        Vec3 position;
        float age = 0;
    };
    const std::vector<Point>& points() const { return points_; }

private:
    std::vector<Point> points_;
};

}  // namespace engine
