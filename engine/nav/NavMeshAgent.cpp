/*
 * Passes an agent's path queries to the world's NavSystem and remembers the last destination and
 * its path.
 */
#include "engine/nav/NavMeshAgent.h"

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/nav/NavSystem.h"

namespace engine {

RAGTAG_REGISTER(NavMeshAgent);
void NavMeshAgent::Reflect(ComponentBuilder<NavMeshAgent>& r) {
    r.field("radius", &NavMeshAgent::radius).field("height", &NavMeshAgent::height);
}

bool NavMeshAgent::CalculatePath(Vec3 target, NavMeshPath* path) const {
    if (!path) return false;
    World* w = entity().world();
    NavSystem* nav = w ? w->system<NavSystem>() : nullptr;
    // Callers reuse path objects, so old corners must not survive a failed query.
    if (!nav) {
        path->Clear();
        return false;
    }
    return nav->CalculatePath(transform().position(), target, *path, &entity());
}

// The destination is stored before the query, so it changes even when this returns false.
bool NavMeshAgent::SetDestination(Vec3 target) {
    destination_ = target;
    return CalculatePath(target, &path_);
}

}  // namespace engine
