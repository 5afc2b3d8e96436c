#include "game/weapons/Throwable.h"

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/render/Effects.h"
#include "game/units/Movement.h"

namespace game {

using engine::Rigidbody;
using engine::Vec3;

RAGTAG_REGISTER(Throwable);
void Throwable::Reflect(engine::ComponentBuilder<Throwable>& r) {
    // What the thrower hands over when it lets go is run-time state, like the clocks.
    r.runtime("rb", &Throwable::rb)
        .runtime("coll", &Throwable::coll)
        .runtime("tr", &Throwable::tr)
        .field("lifeTimer", &Throwable::lifeTimer)
        .runtime("hitSomething", &Throwable::hitSomething)
        .runtime("weaponDamage", &Throwable::weaponDamage)
        .runtime("knockbackForce", &Throwable::knockbackForce)
        .field("_clip", &Throwable::_clip)
        .runtime("_audio", &Throwable::_audio)
        .op("Initialize", &Throwable::Initialize);
}

void Throwable::Initialize() {
    rb = entity().GetComponent<Rigidbody>();
    coll = entity().GetComponent<engine::BoxCollider>();
    _audio = entity().GetComponent<engine::AudioSource>();
    tr = entity().GetComponent<engine::TrailRenderer>();
    engine::Destroy(&entity(), lifeTimer);
}

void Throwable::Update() {
    if (hitSomething || !rb) return;
    // Point along the way it flies; a spear at rest keeps its last heading.
    const Vec3 v = rb->velocity();
    if (v.sqrMagnitude() > 1e-6f) transform().setRotation(engine::Quat::LookRotation(v));
}

void Throwable::OnCollisionEnter(const engine::Collision& collision) {
    engine::Entity* struck = collision.entity;
    if (!struck) return;
    // Spears stick once, and never in another projectile.
    if (hitSomething || struck->CompareTag("Projectiles")) return;

    // Stuck: it rides along with what it struck, frozen, silent and no longer solid.
    if (tr) tr->emitting = false;
    transform().SetParent(&struck->transform(), true);
    if (coll) coll->setEnabled(false);
    hitSomething = true;
    if (rb) rb->setConstraints(engine::kFreezeAll);

    // The ground and the scenery only hold it.
    if (struck->CompareTag("Untagged")) return;

    if (_audio) {
        _audio->clip = _clip;
        _audio->Play();
    }

    Movement* unit = struck->GetComponentInParent<Movement>();
    if (!unit) return;
    engine::effects::Burst(engine::BurstKind::Dust, transform().position());
    if (unit->smr) unit->smr->Flash();
    unit->TakeDamage(*this, transform().position(), struck->GetComponent<Rigidbody>());
}

// The thrown form of a unit's damage: the spear's own damage, knockback and position.
void Movement::TakeDamage(const Throwable& throwz, Vec3 /*contactPoint*/, Rigidbody* rb) {
    TakeHit(throwz.weaponDamage, throwz.knockbackForce, throwz.transform().position(), &rb,
            rb ? 1 : 0, throwz.sourceTally);
}

}  // namespace game
