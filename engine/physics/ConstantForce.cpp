// ConstantForce: a continuous force on its entity's body, added in every FixedUpdate.
#include <string>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

RAGTAG_REGISTER(Ragdoll);
void Ragdoll::Reflect(ComponentBuilder<Ragdoll>&) {}

RAGTAG_REGISTER(ConstantForce);
void ConstantForce::Reflect(ComponentBuilder<ConstantForce>& r) {
    r.field("force", &ConstantForce::force).check([](const ConstantForce& f, ContentCheck& c) {
        if (!Finite(f.force)) c.Fail("force", "must be a number");
        if (!f.entity().GetComponent<Rigidbody>())
            c.Fail("", "a ConstantForce needs a Rigidbody on its entity");
    });
}

void ConstantForce::OnEnable() {
    body_ = entity().GetComponent<Rigidbody>();
}

void ConstantForce::FixedUpdate() {
    Rigidbody* b = body_.get();
    if (!b || b->isDestroyed() || b->isKinematic) return;
    Rigidbody::Impl* i = b->impl_;
    if (!i || !b->isActiveAndEnabled()) return;
    if (!Finite(force)) {
        i->sys->Refuse(Refused::Force, "a force that is not a number was refused");
        return;
    }
    // No wake-up: a resting army keeps sleeping under its helper forces.
    i->rb->applyCentralForce(Bt(force));
}

}  // namespace engine
