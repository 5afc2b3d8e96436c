#include "game/weapons/WaterTorrent.h"

#include <algorithm>

#include "engine/audio/AudioSource.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/units/Movement.h"
#include "game/weapons/AbilityEffects.h"

namespace game {

RAGTAG_REGISTER(WaterTorrent);
void WaterTorrent::Reflect(engine::ComponentBuilder<WaterTorrent>& r) {
    // What the caller hands over when it places the torrent is run-time state, like the clock.
    r.runtime("knockback", &WaterTorrent::knockback)
        .field("torrentReleaseDuration", &WaterTorrent::torrentReleaseDuration)
        .runtime("radius", &WaterTorrent::radius)
        .runtime("damage", &WaterTorrent::damage)
        .runtime("currTeam", &WaterTorrent::currTeam)
        .runtime("_currentReleaseDur", &WaterTorrent::_currentReleaseDur)
        .field("particles", &WaterTorrent::particles)
        .field("smallParticle", &WaterTorrent::smallParticle);
}

void WaterTorrent::Update() {
    // Bursts once, on the first frame the delay has passed.
    if (_currentReleaseDur >= torrentReleaseDuration) return;
    _currentReleaseDur += engine::Time::deltaTime();
    if (_currentReleaseDur < torrentReleaseDuration) return;

    for (const engine::Ref<engine::Entity>& water : particles)
        if (water) water->SetActive(true);
    if (smallParticle) smallParticle->SetActive(false);
    if (auto* burst = entity().GetComponent<engine::AudioSource>()) burst->Play();
    WaterExplode();
    engine::Destroy(&entity(), DESTROY_AFTER_BURST);
}

void WaterTorrent::WaterExplode() {
    const engine::Vec3 centre = transform().position();
    std::vector<Movement*> wounded, felled;
    for (engine::Collider* hit : engine::Physics::OverlapSphere(centre, radius)) {
        Movement* unit = hit->entity().GetComponentInParent<Movement>();
        // Each living enemy is wounded once, however many of its parts are in reach.
        if (unit && !unit->isDead && !unit->entity().CompareTag(currTeam) &&
            std::find(wounded.begin(), wounded.end(), unit) == wounded.end()) {
            wounded.push_back(unit);
            WoundDirectly(*unit, damage, sourceTally);
        }
        // Every living unit in reach that the burst is too much for goes down, friends too.
        if (unit && !unit->isDead &&
            std::find(felled.begin(), felled.end(), unit) == felled.end()) {
            felled.push_back(unit);
            unit->LoseFooting(knockback, true);
        }
        // Every body in reach is flung, friends, corpses and the ones just killed included.
        if (auto* body = hit->entity().GetComponent<engine::Rigidbody>())
            body->AddExplosionForce(knockback, centre, radius, 100, engine::ForceMode::Force);
    }
}

}  // namespace game
