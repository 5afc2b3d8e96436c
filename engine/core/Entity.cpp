/*
 * Maintains an entity tree and each entity's effective active state, its own flag combined with
 * its parent's. Attaching a component or toggling a flag ends in calls to the world, which
 * delivers enable and disable hooks; without a world only stored state changes. Lookups return the
 * first match in list order, or null.
 */
#include "engine/core/Entity.h"

#include "engine/core/Registry.h"
#include "engine/core/World.h"

namespace engine {

Entity::Entity(std::string n) : name(std::move(n)) {}

Entity::~Entity() {
    // Children and components go first, so their Refs are cleared before ours.
    children_.clear();
    components_.clear();
}

Entity* Entity::FindChild(const std::string& childName) const {
    for (auto& c : children_)
        if (c->name == childName) return c.get();
    return nullptr;
}

Entity* Entity::root() {
    Entity* e = this;
    while (e->parent_) e = e->parent_;
    return e;
}

Component* Entity::AddComponent(const ComponentInfo& info) {
    if (!info.create) return nullptr;
    return Attach(info.create(), &info, info.hooks);
}

Component* Entity::GetComponent(const ComponentInfo& info) const {
    for (auto& c : components_)
        if (!c->isDestroyed() && info.accepts(*c)) return c.get();
    return nullptr;
}

Component* Entity::Attach(std::unique_ptr<Component> c, const ComponentInfo* info,
                          std::uint32_t hooks) {
    Component* raw = c.get();
    // Linked before the world sees it, so hooks run from here find their entity. On an inactive
    // entity the enable waits for RecomputeActive.
    raw->entity_ = this;
    raw->info_ = info;
    raw->hooks_ = hooks;
    components_.push_back(std::move(c));
    if (world_) {
        world_->EnrollComponent(*raw);
        if (activeInHierarchy_) world_->DeliverEnable(*raw);
    }
    return raw;
}

void Entity::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    RecomputeActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void Entity::RecomputeActive(bool parentActive) {
    bool now = parentActive && activeSelf_;
    // Descendants depend only on this result and their own flags, so an unchanged one ends the
    // walk. Activating a child under an inactive parent gives false && true = false: no hook runs.
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    if (world_ && !destroyed_) {
        // Index loops: hooks may add components or children while we walk.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (now)
                world_->DeliverEnable(c);
            else
                world_->DeliverDisable(c);
        }
        if (!now) world_->NotifyDeactivated(*this);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->RecomputeActive(now);
}

}  // namespace engine
