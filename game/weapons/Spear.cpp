/*
 * Makes the spear for a throw that ThrowWeapon has already aimed, spawning it at the launch point
 * with the velocity vo. Damage, knockback and tally are handed over but no side, because the spear
 * wounds whichever unit it sticks in.
 */
#include "game/weapons/Spear.h"

#include "engine/core/World.h"
#include "game/units/Movement.h"
#include "game/weapons/Throwable.h"

namespace game {

RAGTAG_REGISTER(Spear);
void Spear::Reflect(engine::ComponentBuilder<Spear>& r) {
    r.base<ThrowWeapon>()
        .field("spearObject", &Spear::spearObject)
        .check([](const Spear& s, engine::ContentCheck& c) {
            if (!s.spearObject) c.Fail("spearObject", "a spear thrower needs its spear");
            const engine::Entity& root = s.spearObject.tpl->root();
            if (!root.GetComponent<Throwable>() || !root.GetComponent<engine::Rigidbody>())
                c.Fail("spearObject", "the spear's root needs a Throwable and a Rigidbody");
        });
}

void Spear::WhenLaunch() {
    if (!spearObject || !targetHit) return;
    engine::Entity* spear = engine::Instantiate(*spearObject.tpl, targetHit->transform().position(),
                                                engine::Quat::identity());
    Throwable* throwable = spear->GetComponent<Throwable>();
    if (!throwable) return;
    // Has to come before the launch below: it finds rb, which is null until then. It also starts
    // the life timer, so the default 5 seconds count from here.
    throwable->Initialize();
    throwable->weaponDamage = weaponDamage;
    throwable->knockbackForce = knockbackForce;
    // Without an owner the tally is -1, the same as a Throwable's default.
    throwable->sourceTally = stats ? stats->tally : -1;
    if (throwable->rb) throwable->rb->setVelocity(vo);
}

}  // namespace game
