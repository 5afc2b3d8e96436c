#pragma once
// The balance figures of a battle, for the bench and the tests: who falls (the hip below
// FALLEN_HIP while alive), who gets up again (the hip back above STOOD_HIP while alive), how long
// each stays down, the lowest a living hip went and who left the field alive (the edge of the
// battlefield kills and hides such a unit at once, long before any corpse is cleared away) and
// who sank into the ground. The ground's surface is at height 0, as in every battle scene.
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"

namespace game {

class Movement;

class FallWatch {
public:
    static constexpr float FALLEN_HIP = 0.5f;  // metres: lying or sitting
    static constexpr float STOOD_HIP = 0.8f;   // metres: back on its feet
    // A hip whose centre stays below the ground's surface (y = 0) this long has sunk into it,
    // not only been pressed in for a moment by a hard landing.
    static constexpr float SUNK_SECONDS = 0.5f;

    // Looks at every unit of the list once; call it after every frame of the fight with each
    // team, dt being the frame's time.
    void Sample(const std::vector<engine::Ref<Movement>>& units, float dt);

    struct Figures {
        int units = 0;                   // ever seen alive
        int unitsFell = 0;               // fell at least once
        int unitsGotUp = 0;              // of those, stood up again at least once
        int unitsDiedDown = 0;           // of those, died lying before they had stood up again
        int falls = 0;                   // every fall of a living unit
        int getUps = 0;                  // falls that ended on the feet
        int stillDown = 0;               // falls not over when the watch ended (alive, lying)
        int leftField = 0;               // living units the battlefield's edge took
        int sunk = 0;                    // living units whose hip centre stayed below the ground
        float lowestLivingHip = 1e9f;    // metres
        std::vector<float> secondsDown;  // per get-up
    };
    Figures figures() const;

private:
    struct Seen {
        bool down = false;
        bool fell = false;
        bool gotUp = false;
        bool diedDown = false;
        bool gone = false;  // dead or hidden: nothing more to count
        bool sunk = false;
        float downFor = 0;
        float belowFor = 0;  // seconds the hip centre has been below the ground
    };
    std::unordered_map<const Movement*, Seen> seen_;
    Figures figures_;
};

}  // namespace game
