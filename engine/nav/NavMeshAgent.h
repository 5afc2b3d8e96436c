#pragma once
// Path queries for a unit. The agent is only an oracle: it answers where to go and never moves
// its entity; the unit's own locomotion follows the corners.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

enum class NavMeshPathStatus { Complete, Partial, Invalid };
RAGTAG_ENUM(NavMeshPathStatus, Complete, Partial, Invalid)

// The corners of a path: the first is the start snapped onto the mesh, the last the end point.
// Keep one per caller and reuse it: its storage is kept between queries.
class NavMeshPath {
public:
    const std::vector<Vec3>& corners() const { return corners_; }
    NavMeshPathStatus status() const { return status_; }
    void Clear() {
        corners_.clear();
        status_ = NavMeshPathStatus::Invalid;
    }

private:
    friend class NavSystem;
    std::vector<Vec3> corners_;
    NavMeshPathStatus status_ = NavMeshPathStatus::Invalid;
};

class NavMeshAgent : public Component {
    RAGTAG_COMPONENT(NavMeshAgent)
public:
    // Informational: the mesh is baked for the surface's agent size, not for each agent.
    float radius = 0.5f;
    float height = 2;

    // A path from this entity's world position to `target`. Both ends snap to the nearest
    // polygon within 2 m sideways and 4 m up or down.
    //   true,  Complete: the path reaches the target's nearest point on the mesh.
    //   true,  Partial:  the target is unreachable; the path ends at the reachable point
    //                    nearest to it.
    //   false, Invalid:  no mesh near either end, no baked mesh, or a non-finite position
    //                    (one warning); the path is empty.
    bool CalculatePath(Vec3 target, NavMeshPath* path) const;

    // Remembers the destination and computes path() towards it now (same results as above).
    bool SetDestination(Vec3 target);
    Vec3 destination() const { return destination_; }
    const NavMeshPath& path() const { return path_; }

private:
    Vec3 destination_;
    NavMeshPath path_;
};

}  // namespace engine
