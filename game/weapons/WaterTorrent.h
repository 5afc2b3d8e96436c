#pragma once
// A water torrent laid on the ground: a small warning effect while it gathers, then one burst
// that wounds every enemy unit around it once and flings every body in reach upwards, and it
// is gone a little later. It stays where it was laid; it does not follow anyone.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"

namespace game {

class WaterTorrent : public engine::Component {
    RAGTAG_COMPONENT(WaterTorrent)
public:
    void Update() override;

    float knockback = 20;              // strength of the burst's explosion force
    float torrentReleaseDuration = 2;  // seconds from placement to burst
    float radius = 0;
    float damage = 0;                // taken from each enemy unit in the burst
    std::string currTeam = "Team2";  // tag of the owner's team
    int sourceTally = -1;            // the owner's line in the round's figures

private:
    float _currentReleaseDur = 0;  // since placement

public:
    std::vector<engine::Ref<engine::Entity>> particles;  // the burst's water, off until then
    engine::Ref<engine::Entity> smallParticle;           // the warning shown until the burst

    // How long the torrent stays after its burst, for the water to fall.
    static constexpr float DESTROY_AFTER_BURST = 1.75f;

private:
    void WaterExplode();
};

}  // namespace game
