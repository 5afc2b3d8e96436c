/*
 * Follows each unit through repeated samples, keeping a small state per unit and adding events to
 * running totals; figures() then derives the per-unit counts from those states.
 */
#include "game/units/FallWatch.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "game/units/Movement.h"

namespace game {

void FallWatch::Sample(const std::vector<engine::Ref<Movement>>& units, float dt) {
    for (const engine::Ref<Movement>& ref : units) {
        const Movement* unit = ref.get();
        if (!unit || !unit->hip) continue;
        auto [it, isNew] = seen_.try_emplace(unit);
        Seen& s = it->second;
        if (s.gone) continue;
        if (isNew) {
            // A unit first met dead or hidden is closed at once and never enters the totals.
            if (unit->isDead || !unit->entity().activeInHierarchy()) {
                s.gone = true;
                continue;
            }
            ++figures_.units;
        }
        // Tested before isDead because the field's edge both kills and hides a unit; the other
        // order would count it as an ordinary death.
        if (!unit->entity().activeInHierarchy()) {
            // Alive at the last look and hidden now: only the field's edge does that.
            ++figures_.leftField;
            s.gone = true;
            if (s.down) s.diedDown = !s.gotUp;
            continue;
        }
        if (unit->isDead) {
            if (s.down && !s.gotUp) s.diedDown = true;
            s.gone = true;
            continue;
        }
        const float y = unit->hip->position().y;
        figures_.lowestLivingHip = std::min(figures_.lowestLivingHip, y);
        s.belowFor = y < 0 ? s.belowFor + dt : 0;
        if (s.belowFor >= SUNK_SECONDS && !s.sunk) {
            s.sunk = true;
            ++figures_.sunk;
        }
        // Two thresholds stop a wavering hip from counting twice: 0.45 starts a fall, 0.7 is still
        // down, 0.85 ends it.
        if (!s.down && y < FALLEN_HIP) {
            s.down = true;
            s.fell = true;
            s.downFor = 0;
            ++figures_.falls;
        } else if (s.down) {
            s.downFor += dt;
            if (y > STOOD_HIP) {
                s.down = false;
                s.gotUp = true;
                ++figures_.getUps;
                figures_.secondsDown.push_back(s.downFor);
            }
        }
    }
}

FallWatch::Figures FallWatch::figures() const {
    // Works on a copy, so asking again in mid-fight does not add the per-unit counts twice.
    Figures f = figures_;
    for (const auto& [unit, s] : seen_) {
        if (!s.fell) continue;
        ++f.unitsFell;
        if (s.gotUp) ++f.unitsGotUp;
        if (s.diedDown) ++f.unitsDiedDown;
        if (s.down && !s.gone) ++f.stillDown;
    }
    return f;
}

}  // namespace game
