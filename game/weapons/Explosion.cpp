#include "game/weapons/Explosion.h"

#include <algorithm>
#include <vector>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/units/Movement.h"
#include "game/weapons/AbilityEffects.h"

namespace game {

using engine::Vec3;

RAGTAG_REGISTER(Explosion);
void Explosion::Reflect(engine::ComponentBuilder<Explosion>& r) {
    // What the thrower hands over when it lets go is run-time state, like the clocks.
    r.runtime("target", &Explosion::target)
        .runtime("damage", &Explosion::damage)
        .runtime("speed", &Explosion::speed)
        .runtime("radius", &Explosion::radius)
        .runtime("knockbackForce", &Explosion::knockbackForce)
        .runtime("durationExplode", &Explosion::durationExplode)
        .runtime("currTeam", &Explosion::currTeam)
        .runtime("currdur", &Explosion::currdur)
        .field("bigExplosionEffect", &Explosion::bigExplosionEffect)
        .field("smallExplosionEffect", &Explosion::smallExplosionEffect)
        .field("effectBack", &Explosion::effectBack)
        .field("isBigExplosion", &Explosion::isBigExplosion)
        .field("isHoming", &Explosion::isHoming)
        .runtime("hasExploded", &Explosion::hasExploded);
}

void Explosion::Update() {
    if (isHoming) {
        // The target is gone (its unit cleared away): the bomb goes quietly, and nothing of
        // the target is read again.
        if (!target || target->isDestroyed()) {
            engine::Destroy(&entity());
            return;
        }
        const Vec3 here = transform().position();
        const Vec3 there = target->transform().position();
        const Vec3 toTarget = there - here;
        const float step = speed * engine::Time::deltaTime();
        const float distance = toTarget.magnitude();
        transform().setPosition(
            distance <= step || distance == 0 ? there : here + toTarget * (step / distance));
        const Vec3 look = there - transform().position();
        if (look.sqrMagnitude() > 0) transform().setRotation(engine::Quat::LookRotation(look));
    }
    Fuse();
}

void Explosion::Fuse() {
    currdur += engine::Time::deltaTime();
    if (currdur >= durationExplode && !hasExploded) Explode();
}

void Explosion::OnTriggerEnter(engine::Collider& other) {
    // Its own side and the ground do not set it off; anything else tagged does.
    const engine::Entity& e = other.entity();
    if (e.CompareTag(currTeam) || e.CompareTag("Untagged") || hasExploded) return;
    Explode();
    if (effectBack) effectBack->SetActive(false);
}

void Explosion::Explode() {
    const Vec3 centre = transform().position();
    const std::vector<engine::Collider*> found = engine::Physics::OverlapSphere(centre, radius);
    std::vector<const Movement*> wounded, felled;
    for (engine::Collider* collider : found) {
        engine::Entity& e = collider->entity();
        Movement* unit = e.GetComponentInParent<Movement>();
        if (unit && unit->isDead) continue;
        // Each enemy unit is wounded once, however many of its parts the blast reaches.
        if (unit && !unit->entity().CompareTag(currTeam) &&
            std::find(wounded.begin(), wounded.end(), unit) == wounded.end()) {
            wounded.push_back(unit);
            WoundDirectly(*unit, damage, sourceTally);
            if (unit->isDead) continue;  // a unit the blast kills is not thrown by it
        }
        // Every living unit in reach, friend or foe, that the blast is too much for goes down.
        if (unit && std::find(felled.begin(), felled.end(), unit) == felled.end()) {
            felled.push_back(unit);
            unit->LoseFooting(knockbackForce, true);
        }
        if (auto* body = e.GetComponent<engine::Rigidbody>())
            body->AddExplosionForce(knockbackForce, centre, radius, BLAST_UPWARDS,
                                    engine::ForceMode::Force);
    }

    const engine::TemplateRef& effect = isBigExplosion ? bigExplosionEffect : smallExplosionEffect;
    if (effect) {
        // Placed at the bomb, then left where it is when the bomb goes.
        engine::Entity* blast = engine::Instantiate(*effect.tpl, &transform());
        engine::Destroy(blast, EFFECT_LIFETIME);
        blast->transform().SetParent(nullptr, true);
    }

    hasExploded = true;
    engine::Destroy(&entity());
}

}  // namespace game
