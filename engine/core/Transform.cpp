/*
 * Converts between local and world placement by climbing the parent chain on each call. Only local
 * values are stored, so a change to an ancestor shows in the next query without any update pass.
 * The links themselves belong to the entities, and SetParent moves ownership between child lists
 * and the world's roots.
 */
#include "engine/core/Transform.h"

#include <cstring>

#include "engine/core/Entity.h"
#include "engine/core/World.h"

namespace engine {

// A zero scale yields 0 instead of infinity, so a flattened axis maps back to 0.
static float SafeInv(float s) {
    return s == 0 ? 0 : 1.0f / s;
}

// Scale, then rotation, then offset: unrotated, with scale 2 and position 1, x = 3 becomes 7.
Vec3 Transform::TransformPoint(Vec3 local) const {
    Vec3 p = localPosition_ + localRotation_ * Vec3::Scale(localScale_, local);
    Transform* par = parent();
    return par ? par->TransformPoint(p) : p;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Transform* par = parent();
    Vec3 p = par ? par->InverseTransformPoint(world) : world;
    // Undoes TransformPoint's steps in reverse, after the ancestors' own: (7 - 1) / 2 = 3.
    Vec3 q = localRotation_.inverse() * (p - localPosition_);
    return {q.x * SafeInv(localScale_.x), q.y * SafeInv(localScale_.y),
            q.z * SafeInv(localScale_.z)};
}

Vec3 Transform::position() const {
    Transform* par = parent();
    return par ? par->TransformPoint(localPosition_) : localPosition_;
}

Quat Transform::rotation() const {
    Transform* par = parent();
    return par ? par->rotation() * localRotation_ : localRotation_;
}

// Multiplies scales per axis and ignores rotations, so it is inexact when a rotated child sits
// under unevenly scaled parents.
Vec3 Transform::lossyScale() const {
    Transform* par = parent();
    return par ? Vec3::Scale(par->lossyScale(), localScale_) : localScale_;
}

void Transform::setPosition(Vec3 world) {
    Transform* par = parent();
    localPosition_ = par ? par->InverseTransformPoint(world) : world;
}

void Transform::setRotation(Quat world) {
    Transform* par = parent();
    localRotation_ = par ? (par->rotation().inverse() * world).normalized() : world;
}

Transform* Transform::parent() const {
    return entity_->parent() ? &entity_->parent()->transform() : nullptr;
}

std::size_t Transform::childCount() const {
    return entity_->children().size();
}

Transform* Transform::GetChild(std::size_t i) const {
    auto& ch = entity_->children();
    return i < ch.size() ? &ch[i]->transform() : nullptr;
}

Transform* Transform::Find(const char* name) const {
    Entity* e = entity_->FindChild(name);
    return e ? &e->transform() : nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    Entity& self = *entity_;
    Entity* target = newParent ? &newParent->entity() : nullptr;
    if (target == self.parent()) return;
    // Never under itself or its own subtree, never across worlds or into a template.
    for (Entity* a = target; a; a = a->parent())
        if (a == &self) return;
    if (target && target->world() != self.world()) return;
    // Two entities without a world pass the comparison above and stop here.
    World* w = self.world();
    if (!w) return;

    // Read before relinking, since these depend on the old parent.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossyScale();

    std::unique_ptr<Entity> owned;
    auto take = [&](std::vector<std::unique_ptr<Entity>>& list) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == &self) {
                // Moved out before the erase, which would otherwise free the entity.
                owned = std::move(*it);
                list.erase(it);
                return;
            }
    };
    if (self.parent_)
        take(self.parent_->children_);
    else
        take(w->roots_);
    if (!owned) return;
    self.parent_ = target;
    if (target)
        target->children_.push_back(std::move(owned));
    else
        w->roots_.push_back(std::move(owned));

    // The new parent is already linked, so the setters convert through it; world scale 6 under
    // scale 2 gives local 3.
    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
        Vec3 ps = target ? target->transform().lossyScale() : Vec3::one();
        localScale_ = {ws.x * SafeInv(ps.x), ws.y * SafeInv(ps.y), ws.z * SafeInv(ps.z)};
    }
    // A root counts as having an active parent.
    self.RecomputeActive(target ? target->activeInHierarchy() : true);
}

}  // namespace engine
