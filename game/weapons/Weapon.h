#pragma once
// The melee weapon: a blade or club held by the ragdoll's hand. Each swing opens a short hit
// window in which the first foreign collider its trigger volume touches is struck.
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class Weapon : public WeaponParent {
    RAGTAG_COMPONENT(Weapon)
public:
    void Start() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void WhenAttack() override;

private:
    bool IsSwinging = false;          // the hit window is open
    float currDeactivateHitTime = 0;  // since the window opened

public:
    static constexpr float DEACTIVE_HIT_TIME = 0.4f;
    std::vector<engine::AudioClipRef> audioClips;  // one is picked at random per hit

private:
    engine::Ref<engine::AudioSource> _audio;

public:
    engine::TemplateRef particleEffect;  // spawned at the weapon on a hit, if set
    // Also paints the second and third slots of the owner's body in its team colour.
    bool IsTitan = false;
};

}  // namespace game
