#pragma once
// The water-torrent caller's ability: each use lays a torrent on the ground under the target,
// which bursts a moment later; bubbles rise around the caller while it gathers the next one.
#include "engine/core/Entity.h"
#include "engine/render/Effects.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class Kerang : public WeaponParent {
    RAGTAG_COMPONENT(Kerang)
public:
    void Start() override;
    void Update() override;
    void WhenAttack() override;

    engine::TemplateRef wt;  // the torrent; its root carries a WaterTorrent
    engine::Ref<engine::ParticleSystem> bubbleParticle;  // played while the ability recharges
    float radius = 7;                                    // handed to the torrent

private:
    bool IsBubblePlaying = false;  // the bubbles were started for this recharge
};

}  // namespace game
