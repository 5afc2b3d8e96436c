/*
 * Drops a torrent on the ground below the target and hands it this weapon's damage, knockback,
 * radius and side; the burst is the torrent's own work after its delay. Update() counts the
 * cooldown and starts the bubbles once per recharge, and WhenAttack() clears IsBubblePlaying so
 * that the next recharge starts them again.
 */
#include "game/weapons/Kerang.h"

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "game/units/Movement.h"
#include "game/weapons/WaterTorrent.h"

namespace game {

RAGTAG_REGISTER(Kerang);
void Kerang::Reflect(engine::ComponentBuilder<Kerang>& r) {
    r.base<WeaponParent>()
        .field("wt", &Kerang::wt)
        .field("bubbleParticle", &Kerang::bubbleParticle)
        .field("radius", &Kerang::radius)
        .runtime("IsBubblePlaying", &Kerang::IsBubblePlaying)
        .check([](const Kerang& k, engine::ContentCheck& c) {
            if (!k.wt) c.Fail("wt", "the water torrent caller needs its torrent template");
            if (!k.wt.tpl->root().GetComponent<WaterTorrent>())
                c.Fail("wt", k.wt.path + " has no WaterTorrent at its root");
        });
}

void Kerang::Start() {
    Initialize();
    FindOwner();
}

void Kerang::Update() {
    CountCooldown();
    // Whatever the unit is doing, so an uncharged caller bubbles before the fight too.
    if (!CanSwing && !IsBubblePlaying) {
        if (bubbleParticle) bubbleParticle->Play();
        // Set even without a particle system; while it holds, Play() isn't called again on each
        // frame of the recharge.
        IsBubblePlaying = true;
    }
}

void Kerang::WhenAttack() {
    if (!stats) return;
    if (stats->targetAnimator) stats->targetAnimator->SetTrigger("Show");
    const Movement* target = stats->currentTarget.get();
    if (wt && target && target->hip) {
        // Read once, so the torrent doesn't follow: a hip at (4, 1.2, -3) puts it at (4, 0, -3),
        // and a target out of reach by the time of the burst goes unhurt.
        engine::Vec3 hip = target->hip->transform().position();
        // On the ground under the target, where it stands now.
        engine::Entity* placed =
            engine::Instantiate(*wt.tpl, {hip.x, 0, hip.z}, engine::Quat::identity());
        if (auto* torrent = placed->GetComponent<WaterTorrent>()) {
            torrent->radius = radius;
            torrent->damage = weaponDamage;
            torrent->knockback = knockbackForce;
            torrent->currTeam = TeamName(stats->currTeam);
            torrent->sourceTally = stats->tally;
        }
    }
    // Cleared even when there was no target to place a torrent under.
    IsBubblePlaying = false;
}

}  // namespace game
