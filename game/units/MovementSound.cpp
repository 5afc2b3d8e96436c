// The sound of a unit going down: a thud from where its hip meets the ground, once per fall,
// for a knocked-down unit as for a dying one. It only reads the body, so it changes nothing
// in the fight.
#include "game/services/AudioManager.h"
#include "game/units/Movement.h"

namespace game {

namespace {
// The hip of a standing unit is about 1 m up: below the first height it lies on the ground,
// and it has to rise above the second before another fall can sound.
constexpr float kDownHeight = 0.5f;
constexpr float kUpHeight = 0.75f;
}  // namespace

void Movement::SoundFall() {
    if (!hip || (isStandby && !isDead)) return;
    const engine::Vec3 at = hip->position();
    if (!_hipDown && at.y < kDownHeight) {
        _hipDown = true;
        AudioManager::PlayAt("fall", at);
    } else if (_hipDown && at.y > kUpHeight) {
        _hipDown = false;
    }
}

}  // namespace game
