/*
 * Sends a randomly chosen bomb after the current target. WhenAttack() triggers the animation
 * first, then spawns the bomb at the launch point and fills in its Explosion; this weapon keeps no
 * hold on the bomb afterwards. Update() only counts the cooldown.
 */
#include "game/weapons/MiawAug.h"

#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/units/Movement.h"
#include "game/weapons/Explosion.h"

namespace game {

RAGTAG_REGISTER(MiawAug);
void MiawAug::Reflect(engine::ComponentBuilder<MiawAug>& r) {
    r.base<WeaponParent>()
        .field("cat", &MiawAug::cat)
        .field("dog", &MiawAug::dog)
        .field("durationExplode", &MiawAug::durationExplode)
        .field("bombSpeed", &MiawAug::bombSpeed)
        .field("radius", &MiawAug::radius)
        .check([](const MiawAug& m, engine::ContentCheck& c) {
            for (auto [name, bomb] : {std::pair{"cat", &m.cat}, std::pair{"dog", &m.dog}}) {
                if (!*bomb) c.Fail(name, "the cat-and-dog thrower needs both bombs");
                if (!bomb->tpl->root().GetComponent<Explosion>())
                    c.Fail(name, bomb->path + " has no Explosion at its root");
            }
            if (!m.targetHit) c.Fail("targetHit", "the bombs need a launch point");
        });
}

void MiawAug::Start() {
    Initialize();
    FindOwner();
}

void MiawAug::Update() {
    CountCooldown();
}

void MiawAug::WhenAttack() {
    if (!stats) return;
    if (stats->targetAnimator) stats->targetAnimator->SetTrigger("Skill");
    // Range(0, 2) gives 0 or 1, the upper bound being left out, so each bomb has one chance in
    // two.
    const engine::TemplateRef& picked = engine::Random::Range(0, 2) == 0 ? cat : dog;
    const Movement* target = stats->currentTarget.get();
    // The animation has already been triggered, so a use without a target still shows but throws
    // nothing.
    if (!picked || !target || !target->hip) return;

    // The template's own rotation; the launch point is the unit's aim point.
    engine::Entity* bomb = engine::Instantiate(*picked.tpl);
    if (targetHit) bomb->transform().setPosition(targetHit->transform().position());
    Explosion* explosion = bomb->GetComponent<Explosion>();
    if (!explosion) return;
    // The hip's entity rather than its position, so the bomb can chase a target that moves.
    // isHoming stays as the template has it, which is true by default.
    explosion->target = &target->hip->entity();
    // With the defaults, 3 units per second over a 3-second fuse, the bomb covers about 9 units
    // before it bursts untouched.
    explosion->speed = bombSpeed;
    explosion->radius = radius;
    explosion->knockbackForce = knockbackForce;
    explosion->damage = weaponDamage;
    explosion->durationExplode = durationExplode;
    explosion->currTeam = TeamName(stats->currTeam);
    explosion->sourceTally = stats->tally;
}

}  // namespace game
