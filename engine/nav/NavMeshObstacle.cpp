/*
 * Passes a component's enable, disable, destroy and validate events on to the world's NavSystem,
 * which does the carving. The obstacle itself keeps no mesh state beyond what that system writes
 * into its private fields. When the entity has no world, or the world has no NavSystem, each event
 * does nothing.
 */
#include "engine/nav/NavMeshObstacle.h"

#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/nav/NavSystem.h"

namespace engine {

RAGTAG_REGISTER(NavMeshObstacle);
void NavMeshObstacle::Reflect(ComponentBuilder<NavMeshObstacle>& r) {
    r.field("shape", &NavMeshObstacle::shape)
        .field("center", &NavMeshObstacle::center)
        .field("size", &NavMeshObstacle::size)
        .field("radius", &NavMeshObstacle::radius)
        .field("height", &NavMeshObstacle::height)
        .check([](const NavMeshObstacle& o, ContentCheck& c) {
            if (o.size.x < 0 || o.size.y < 0 || o.size.z < 0)
                c.Fail("size", "must not be negative");
            if (o.radius < 0) c.Fail("radius", "must not be negative");
            if (o.height < 0) c.Fail("height", "must not be negative");
        });
}

namespace {
NavSystem* NavOf(const Component& c) {
    World* w = c.entity().world();
    return w ? w->system<NavSystem>() : nullptr;
}
}  // namespace

void NavMeshObstacle::OnEnable() {
    if (NavSystem* nav = NavOf(*this)) nav->AddObstacle(*this);
}

void NavMeshObstacle::OnDisable() {
    if (NavSystem* nav = NavOf(*this)) nav->RemoveObstacle(*this);
}

void NavMeshObstacle::OnDestroy() {
    // Harmless after an earlier disable: RemoveObstacle returns at once when slot_ is already -1.
    OnDisable();
}

void NavMeshObstacle::OnValidate() {
    if (NavSystem* nav = NavOf(*this)) nav->RefreshObstacle(*this);
}

}  // namespace engine
