#pragma once
// A shape that living units' paths avoid, carved into the navigation mesh while its entity is
// active and the component enabled (a corpse, a dropped shield).
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

enum class NavMeshObstacleShape { Box, Capsule };
RAGTAG_ENUM(NavMeshObstacleShape, Box, Capsule)

// Placement is read from the entity when the carve is applied, which is at the next path query
// or physics step after the obstacle becomes active (all changes queued until then go in one
// batch). Moving the entity afterwards does not move the carve; re-enabling it does.
//   Box:     `size` around `center`, scaled and rotated with the entity; only its turn about
//            the vertical axis is kept (a tilted box carves the upright box around it).
//   Capsule: an upright cylinder of `radius` and `height` around `center`.
// The carve is widened by the surface's agent radius, and reaches down by its agent height so
// that a floor under a raised shape is blocked too.
class NavMeshObstacle : public Component {
    RAGTAG_COMPONENT(NavMeshObstacle)
public:
    NavMeshObstacleShape shape = NavMeshObstacleShape::Box;
    Vec3 center;
    Vec3 size{1, 1, 1};
    float radius = 0.5f;
    float height = 2;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnValidate() override;  // an active obstacle is carved again with the new values

private:
    friend class NavSystem;
    int slot_ = -1;            // index in the system's list while registered
    unsigned int handle_ = 0;  // the tile cache's obstacle, 0 when not carved
    bool queued_ = false;      // waiting to be carved
};

}  // namespace engine
