#pragma once
// One blade of the twin swordsman's pair. The blade that is the unit's weapon leads: each of
// its swings also swings its partner, when the partner's own cooldown allows. Each blade
// counts its own cooldown and hits with its own damage, once it holds the unit's record.
#include <cstdint>

#include "engine/audio/AudioSource.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class VekoScript : public WeaponParent {
    RAGTAG_COMPONENT(VekoScript)
public:
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void WhenAttack() override;

    engine::Ref<VekoScript> otherVekoScript;  // the other blade of the pair

private:
    bool IsSwinging = false;  // the hitting window is open
    engine::Ref<engine::AudioSource> _audio;

public:
    bool IsMaster = false;  // the unit's weapon, which leads the pair

private:
    bool HasSendStats = false;  // the unit's record was handed to the partner

    // The hitting window: half this blade's cooldown, or until its first contact.
    void SwingingDuration();
    std::uint64_t swingRoutine_ = 0;
};

}  // namespace game
