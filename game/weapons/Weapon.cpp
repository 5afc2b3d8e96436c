/*
 * Turns each attack into a short hit window and settles the first foreign contact within it.
 * WhenAttack opens the window, Update shuts it when its time is up, and OnTriggerEnter shuts it
 * early on contact, so one swing wounds at most one unit. The three work through IsSwinging. Until
 * Start or the owner has filled in stats, contacts are ignored and leave the window open.
 */
#include "game/weapons/Weapon.h"

#include "engine/core/Content.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/Effects.h"
#include "game/units/Movement.h"

namespace game {

RAGTAG_REGISTER(Weapon);
void Weapon::Reflect(engine::ComponentBuilder<Weapon>& r) {
    r.base<WeaponParent>()
        .runtime("IsSwinging", &Weapon::IsSwinging)
        .runtime("currDeactivateHitTime", &Weapon::currDeactivateHitTime)
        .field("audioClips", &Weapon::audioClips)
        .runtime("_audio", &Weapon::_audio)
        .field("particleEffect", &Weapon::particleEffect)
        .field("IsTitan", &Weapon::IsTitan);
}

void Weapon::Start() {
    Initialize();
    _audio = entity().GetComponent<engine::AudioSource>();
    FindOwner();

    // The owner's team is read now, right after the unit was spawned and given its team.
    if (IsTitan && stats && stats->smr && stats->smr->materials.size() >= 3) {
        // The slots are changed in a copy, which is then assigned back whole; slot 0 keeps its
        // material.
        std::vector<engine::Material> materials = stats->smr->materials;
        const engine::Material& colour =
            stats->currTeam == Teams::Team1 ? stats->team1 : stats->team2;
        materials[1] = colour;
        materials[2] = colour;
        stats->smr->materials = materials;
    }
}

void Weapon::Update() {
    CountCooldown();
    // With frames of 0.15 s the count goes 0.15, 0.30, 0.45, so the third update shuts the window.
    if (IsSwinging && currDeactivateHitTime < DEACTIVE_HIT_TIME) {
        currDeactivateHitTime += engine::Time::deltaTime();
        if (currDeactivateHitTime >= DEACTIVE_HIT_TIME) IsSwinging = false;
    }
}

void Weapon::WhenAttack() {
    // A window that timed out leaves this at or above the limit, where Update no longer counts;
    // without the reset the next window would stay open until something was touched.
    currDeactivateHitTime = 0;
    IsSwinging = true;
}

void Weapon::OnTriggerEnter(engine::Collider& other) {
    // The owner's own body and its friends carry the owner's team name as tag.
    if (!IsSwinging || !stats || other.entity().CompareTag(TeamName(stats->currTeam))) return;

    // The collider may sit on a limb, so the unit is looked for upwards from it.
    if (Movement* unit = other.entity().GetComponentInParent<Movement>()) {
        if (particleEffect)
            engine::Instantiate(*particleEffect.tpl, transform().position(),
                                engine::Quat::identity());
        else
            engine::effects::Burst(engine::BurstKind::Sparks, transform().position());
        if (unit->smr) unit->smr->Flash();
        if (_audio) {
            if (!audioClips.empty())
                _audio->clip = audioClips[static_cast<std::size_t>(
                    engine::Random::Range(0, static_cast<int>(audioClips.size())))];
            _audio->Play();
        }
        // The body handed over is that of the touched entity itself, not the unit's, and may be
        // missing.
        unit->TakeDamage(*this, transform().position(),
                         other.entity().GetComponent<engine::Rigidbody>());
    }
    // Whatever it touched first ends the swing: the ground wastes it.
    IsSwinging = false;
}

}  // namespace game
