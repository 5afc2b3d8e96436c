/*
 * Forwards a component's requests to its entity and world, and turns changes of the enabled flag
 * into OnEnable or OnDisable deliveries by the world.
 */
#include "engine/core/Component.h"

#include "engine/core/Entity.h"
#include "engine/core/World.h"

namespace engine {

Transform& Component::transform() const {
    return entity_->transform();
}
World& Component::world() const {
    return *entity_->world();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && entity_ && entity_->activeInHierarchy() && !destroyed_;
}

void Component::setEnabled(bool on) {
    enabled_ = on;
    RefreshEnabled();
}

void Component::RefreshEnabled() {
    if (!entity_ || !entity_->world() || destroyed_) return;
    World& w = *entity_->world();
    // An enabled component under an inactive entity matches neither branch, so nothing is
    // delivered while its entity stays inactive.
    if (enabled_ && entity_->activeInHierarchy())
        w.DeliverEnable(*this);
    else if (!enabled_)
        w.DeliverDisable(*this);
}

std::uint64_t Component::StartRoutine(float seconds, std::function<void()> fn) {
    return world().StartRoutine(this, seconds, std::move(fn));
}
void Component::StopRoutine(std::uint64_t id) {
    world().StopRoutine(id);
}
void Component::StopAllRoutines() {
    world().StopRoutines(*this);
}

}  // namespace engine
