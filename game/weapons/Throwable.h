#pragma once
// A thrown spear in flight: it points along its way, sticks in the first thing it strikes
// (not in other projectiles) and wounds the unit it sticks in, whichever side that unit is on.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/physics/Physics.h"
#include "engine/render/TrailRenderer.h"

namespace game {

class Throwable : public engine::Component {
    RAGTAG_COMPONENT(Throwable)
public:
    // Called by the thrower right after the spear is made: finds its own parts and sets the
    // end of its life.
    void Initialize();
    void Update() override;
    void OnCollisionEnter(const engine::Collision& collision) override;

    engine::Ref<engine::Rigidbody> rb;

private:
    engine::Ref<engine::BoxCollider> coll;
    engine::Ref<engine::TrailRenderer> tr;

public:
    float lifeTimer = 5;  // seconds from Initialize until the spear goes, stuck or not
    bool hitSomething = false;
    float weaponDamage = 0;      // copied from the thrower
    float knockbackForce = 0;    // copied from the thrower
    int sourceTally = -1;        // the thrower's line in the round's figures
    engine::AudioClipRef _clip;  // the hit sound

private:
    engine::Ref<engine::AudioSource> _audio;
};

}  // namespace game
