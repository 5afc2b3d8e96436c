// The units' target queries. Units keep no view of the battlefield of their own: whenever one
// needs an enemy it asks here, by its targeting rule.
#include <limits>

#include "engine/core/Random.h"
#include "game/battle/BattleSystem.h"

namespace game {

using engine::Ref;

namespace {

// Units reach these queries through the rules of the loaded scene's controller.
[[maybe_unused]] const bool kRulesHandedIn =
    (BattleRules::SetFinder([]() -> BattleRules* { return BattleSystem::Find(); }), true);

// The enemies of `_team`, copied at the call so that a list changed while a query runs (a unit
// spawned or cleared from inside a callback) cannot disturb it.
std::vector<Ref<Movement>> Candidates(const BattleSystem& b, Teams _team) {
    switch (_team) {
        case Teams::Team2:
            return b.Team1Stats;
        case Teams::Team1:
            return b.Team2Stats;
    }
    return {};
}

// Alive means not dead: units in standby or not yet set up count. A destroyed unit (its
// handle reads as none) or one whose hip body is gone has no place on the field and is no
// candidate either.
bool IsAlive(const Ref<Movement>& m) {
    return m && !m->isDead && m->hip;
}

float DistanceTo(const Movement& m, const engine::Rigidbody* _self) {
    engine::Vec3 self = _self ? _self->position() : engine::Vec3{};
    return engine::Vec3::Distance(m.hip->position(), self);
}

std::vector<Ref<Movement>> AliveCandidates(const BattleSystem& b, Teams _team) {
    std::vector<Ref<Movement>> alive;
    for (const Ref<Movement>& m : Candidates(b, _team))
        if (IsAlive(m)) alive.push_back(m);
    return alive;
}

}  // namespace

Movement* BattleSystem::GetClosestTarget(const engine::Rigidbody* _self, Teams _team) const {
    Movement* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (const Ref<Movement>& m : Candidates(*this, _team)) {
        if (!IsAlive(m)) continue;
        float d = DistanceTo(*m, _self);
        if (d < bestDistance) {
            best = m.get();
            bestDistance = d;
        }
    }
    return best;
}

Movement* BattleSystem::GetFurthestTarget(const engine::Rigidbody* _self, Teams _team) const {
    Movement* best = nullptr;
    float bestDistance = -std::numeric_limits<float>::max();
    for (const Ref<Movement>& m : Candidates(*this, _team)) {
        if (!IsAlive(m)) continue;
        float d = DistanceTo(*m, _self);
        if (d > bestDistance) {
            best = m.get();
            bestDistance = d;
        }
    }
    return best;
}

Movement* BattleSystem::GetRandomTarget(Teams _team) const {
    std::vector<Ref<Movement>> alive = AliveCandidates(*this, _team);
    if (alive.empty()) return nullptr;
    return alive[engine::Random::Range(0, static_cast<int>(alive.size()))].get();
}

std::optional<std::vector<Ref<Movement>>> BattleSystem::GetAllTarget(Teams _team) const {
    std::vector<Ref<Movement>> alive = AliveCandidates(*this, _team);
    if (alive.empty()) return std::nullopt;
    return alive;
}

int BattleSystem::EnemyDeadCount(Teams _team) const {
    return _team == Teams::Team2 ? counterTeam1 : counterTeam2;
}

}  // namespace game
