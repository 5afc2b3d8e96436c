#pragma once
// The walkable surface of a scene. It bakes once the scene has loaded (its first Start) or
// when Bake() is called, from the static colliders on `layerMask`: colliders that belong to no
// rigid body, are no triggers and are active and enabled. Every such collider adds its shape
// (a box as 12 triangles, a sphere or capsule as its bounding box); Recast keeps what is flat
// enough to walk on and treats the rest as walls. Run-time obstacles (NavMeshObstacle) are
// carved into the same mesh.
//
// One surface is active per world: the latest one to bake. Disabling or destroying it drops the
// mesh (paths come back empty); enabling it again bakes afresh.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace engine {

class NavMeshSurface : public Component {
    RAGTAG_COMPONENT(NavMeshSurface)
public:
    float agentRadius = 0.4f;
    float agentHeight = 1.8f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45;  // degrees
    float cellSize = 0.2f;     // metres, across
    float cellHeight = 0.1f;   // metres, up
    int tileSize = 48;         // cells along a tile's side
    int layerMask = ~0;        // every layer

    // Builds the mesh now from the scene as it is. False (with one warning) when the settings
    // are unusable or no collider contributes; the world then has no mesh.
    bool Bake();
    bool isBaked() const { return baked_; }

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool baked_ = false;
    bool started_ = false;
};

}  // namespace engine
