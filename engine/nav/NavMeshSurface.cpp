/*
 * Ties the baked mesh to the component's life. The first bake waits for Start, later enables bake
 * afresh, and disabling gives the mesh back to NavSystem. baked_ holds the result of the latest
 * Bake, while started_ keeps OnEnable from baking before Start has run.
 */
#include "engine/nav/NavMeshSurface.h"

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/nav/NavBuild.h"
#include "engine/nav/NavSystem.h"

namespace engine {

RAGTAG_REGISTER(NavMeshSurface);
void NavMeshSurface::Reflect(ComponentBuilder<NavMeshSurface>& r) {
    r.field("agentRadius", &NavMeshSurface::agentRadius)
        .field("agentHeight", &NavMeshSurface::agentHeight)
        .field("agentMaxClimb", &NavMeshSurface::agentMaxClimb)
        .field("agentMaxSlope", &NavMeshSurface::agentMaxSlope)
        .field("cellSize", &NavMeshSurface::cellSize)
        .field("cellHeight", &NavMeshSurface::cellHeight)
        .field("tileSize", &NavMeshSurface::tileSize)
        .field("layerMask", &NavMeshSurface::layerMask)
        .op("Bake", &NavMeshSurface::Bake)
        .check([](const NavMeshSurface& s, ContentCheck& c) {
            // The braces fill the settings by position, so their order must match the one Build
            // uses.
            if (auto fault =
                    nav::CheckSettings({s.agentRadius, s.agentHeight, s.agentMaxClimb,
                                        s.agentMaxSlope, s.cellSize, s.cellHeight, s.tileSize}))
                c.Fail(fault.field, fault.reason);
        });
}

bool NavMeshSurface::Bake() {
    World* w = entity().world();
    NavSystem* nav = w ? w->system<NavSystem>() : nullptr;
    // Build drops the previous mesh before it tries, so a failed rebake leaves baked_ false and
    // the world without a mesh.
    baked_ = nav && nav->Build(*this);
    return baked_;
}

// The scene's colliders are all in place by the first Start (unless baked by hand already).
void NavMeshSurface::Start() {
    started_ = true;
    if (!baked_) Bake();
}

void NavMeshSurface::OnEnable() {
    if (started_) Bake();
}

void NavMeshSurface::OnDisable() {
    baked_ = false;
    if (NavSystem* nav = world().system<NavSystem>()) nav->Release(*this);
}

void NavMeshSurface::OnDestroy() {
    OnDisable();
}

}  // namespace engine
