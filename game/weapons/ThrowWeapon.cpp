#include "game/weapons/ThrowWeapon.h"

#include <cmath>

#include "engine/physics/Physics.h"
#include "game/units/Movement.h"

namespace game {

using engine::Vec3;

RAGTAG_REGISTER(ThrowWeapon);
void ThrowWeapon::Reflect(engine::ComponentBuilder<ThrowWeapon>& r) {
    r.base<WeaponParent>()
        .runtime("vo", &ThrowWeapon::vo)
        .field("objectOnHand", &ThrowWeapon::objectOnHand)
        .field("throwDuration", &ThrowWeapon::throwDuration)
        .op("LaunchProjectile", &ThrowWeapon::LaunchProjectile)
        .check([](const ThrowWeapon& w, engine::ContentCheck& c) {
            // A throw needs a flight time to divide by.
            if (!(w.throwDuration > 0) || !std::isfinite(w.throwDuration))
                c.Fail("throwDuration", "a throw needs a flight time above zero");
            if (!w.targetHit) c.Fail("targetHit", "a thrower needs its launch point");
        });
}

void ThrowWeapon::Start() {
    Initialize();
    FindOwner();
}

void ThrowWeapon::Update() {
    CountCooldown();
    // Only shown here; the throw hides it.
    if (_currentCooldown >= SHOW_ON_HAND * CooldownDuration && objectOnHand)
        objectOnHand->SetActive(true);
}

void ThrowWeapon::WhenAttack() {
    LaunchProjectile();
}

void ThrowWeapon::LaunchProjectile() {
    // The unit attacks only while it has a target; a target without its hip gives no aim.
    if (!stats || !stats->currentTarget || !stats->currentTarget->hip || !targetHit) return;
    const Vec3 target = stats->currentTarget->hip->position();
    const Vec3 origin = targetHit->transform().position();
    vo = CalculateVelocity(target, origin, throwDuration);
    if (vo.sqrMagnitude() > 0) transform().setRotation(engine::Quat::LookRotation(vo));
    if (objectOnHand) objectOnHand->SetActive(false);
    WhenLaunch();
}

Vec3 ThrowWeapon::CalculateVelocity(Vec3 target, Vec3 origin, float time) {
    if (!(time > 0) || !std::isfinite(time)) return {};
    const Vec3 d = target - origin;
    const Vec3 h{d.x, 0, d.z};
    const float s = h.magnitude();
    const float g = engine::Physics::gravity().y;
    // Straight above or below: no horizontal direction, so no horizontal speed.
    const Vec3 horizontal = h.normalized() * (s / time);
    const float vertical = d.y / time + 0.5f * std::fabs(g) * time;
    return {horizontal.x, vertical, horizontal.z};
}

}  // namespace game
