#pragma once
// A bomb: a thrown grenade that physics carries, or a homing bomb that flies at its target.
// It bursts when its fuse runs out or when it touches something of another side, wounding
// each enemy unit around it once and pushing every body there away.
#include <string>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"

namespace engine {
class Collider;
}

namespace game {

class Explosion : public engine::Component {
    RAGTAG_COMPONENT(Explosion)
public:
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;

    engine::Ref<engine::Entity> target;  // what a homing bomb flies at
    float damage = 0;                    // taken from each enemy unit in the blast
    float speed = 0;                     // of a homing bomb, units per second
    float radius = 0;
    float knockbackForce = 0;        // strength of the blast's push
    float durationExplode = 0;       // fuse, seconds
    std::string currTeam = "Team2";  // the owner's team, as its entities' tag
    int sourceTally = -1;            // the thrower's line in the round's figures

private:
    float currdur = 0;  // since the bomb began to tick

public:
    engine::TemplateRef bigExplosionEffect;
    engine::TemplateRef smallExplosionEffect;
    engine::Ref<engine::Entity> effectBack;  // trailing effect, put out by a contact blast
    bool isBigExplosion = false;
    bool isHoming = true;

private:
    bool hasExploded = false;  // a bomb blasts once, even when fuse and contact fall together

    void Fuse();
    void Explode();

public:
    static constexpr float BLAST_UPWARDS = 3;    // lifts the push, so bodies fly up and out
    static constexpr float EFFECT_LIFETIME = 2;  // seconds a blast effect stays
};

}  // namespace game
