#pragma once
// What a unit (and an ability riding on one) asks of the battle it fights in: its target
// queries, the enemy team's dead count, and the reports of a death or of a unit lost off the
// field. The battle controller answers them; units know it only through this, so the unit
// code sits below the battle code.
#include <optional>
#include <vector>

#include "engine/core/Object.h"
#include "game/units/Teams.h"

namespace engine {
class Rigidbody;
}

namespace game {

class Movement;

class BattleRules {
public:
    // The rules of the loaded battle scene; none outside one (a unit shown in another scene
    // then simply finds no enemy). Never creates a controller.
    static BattleRules* Current() { return finder_ ? finder_() : nullptr; }
    // The battle controller hands in how it is found.
    static void SetFinder(BattleRules* (*finder)()) { finder_ = finder; }

    // Target queries: a unit asks with its own hip body and team; the other team is searched.
    virtual Movement* GetClosestTarget(const engine::Rigidbody* _self, Teams _team) const = 0;
    virtual Movement* GetFurthestTarget(const engine::Rigidbody* _self, Teams _team) const = 0;
    virtual Movement* GetRandomTarget(Teams _team) const = 0;
    virtual std::optional<std::vector<engine::Ref<Movement>>> GetAllTarget(Teams _team) const = 0;
    // Dead units of the team opposed to `_team` in this round.
    virtual int EnemyDeadCount(Teams _team) const = 0;

    // A unit reports its own death with its team, before it marks itself dead.
    virtual void IncreaseDeadCounter(Teams _team) = 0;
    // A unit in standby that the battlefield's edge has hidden.
    virtual void ForgetStray(const Movement& unit) = 0;

    // The round's figures, by the units' tallies (Movement::tally; -1: a source not known):
    // `amount` of health taken from `victim` by `by`, and a death put down to `by`. The death
    // comes before the dead count, so a round decided by it has its figures complete.
    virtual void RecordWound(int /*victim*/, int /*by*/, float /*amount*/) {}
    virtual void RecordDeath(int /*victim*/, int /*by*/) {}

protected:
    ~BattleRules() = default;

private:
    static inline BattleRules* (*finder_)() = nullptr;
};

}  // namespace game
