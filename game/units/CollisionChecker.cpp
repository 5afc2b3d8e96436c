#include "game/units/CollisionChecker.h"

#include "engine/core/Entity.h"
#include "engine/physics/Physics.h"
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"

namespace game {

RAGTAG_REGISTER(CollisionChecker);
void CollisionChecker::Reflect(engine::ComponentBuilder<CollisionChecker>& r) {
    r.check([](const CollisionChecker& c, engine::ContentCheck& check) {
        bool volume = false;
        for (const auto& component : c.entity().components())
            if (auto* coll = dynamic_cast<const engine::Collider*>(component.get()))
                volume = volume || coll->isTrigger;
        if (!volume) check.Fail("", "the battlefield edge needs a trigger collider on its entity");
    });
}

void CollisionChecker::OnTriggerExit(engine::Collider& other) {
    // A collider switched off or destroyed inside the volume (a unit's placing box at the
    // battle start, a unit cleared away, the scene closing) did not leave the battlefield.
    if (!other.isActiveAndEnabled() || other.isDestroyed() || !isActiveAndEnabled()) return;
    engine::Entity& left = other.entity();
    Movement* unit = left.GetComponentInParent<Movement>();
    if (!unit) {
        left.SetActive(false);  // a thrown weapon or a loose prop
        return;
    }
    // The first part of a unit to leave settles it; the others find it dead. A unit still in
    // standby is only hidden: it was never in the fight, and it leaves its team's list, so that
    // the battle start does not count it (a hidden unit can never die to end the round).
    if (unit->isDead) return;
    unit->health = 0;
    unit->CheckDeath();
    unit->entity().SetActive(false);
    if (unit->isStandby)
        if (BattleRules* battle = BattleRules::Current()) battle->ForgetStray(*unit);
}

}  // namespace game
