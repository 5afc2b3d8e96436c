#pragma once
// A round as it started, which is all a replay needs to play it again the same way: the scene,
// both armies at their exact points and the engine's random state. Everything after follows
// from these (the fight draws its numbers from that one generator and steps in fixed frames).
// The battle controller tells an observer at every start, before anything of the fight has
// moved; the app keeps the round in memory from there.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "game/battle/Setups.h"

namespace game {

class BattleSystem;

// A unit of the set-up in the order the player placed them, and how long before the start:
// a unit that has stood on the field a while has settled otherwise than one just placed.
// A unit taken away again before the start is placed and taken away alike: its body was in
// the physics world meanwhile, and what it touched moved.
struct PlacementStep {
    bool red = false;
    bool removed = false;                // index is then in the start's removed list
    int index = 0;                       // in the set-up's army of that side
    std::int64_t framesBeforeStart = 0;  // simulated frames
    bool operator==(const PlacementStep& o) const = default;
};

struct RemovedPlacement {
    SetupUnit unit;
    std::int64_t framesBeforeStart = 0;  // when it was taken away
    bool operator==(const RemovedPlacement& o) const = default;
};

struct RoundStart {
    // 0 for a sandbox round; else the campaign level (from 1), whose red army the level's
    // scene places itself, the same way every time, and the set-up's red army is empty.
    int level = 0;
    Setup setup;  // the scene and both armies, each unit at the point it was placed at
    std::vector<PlacementStep> order;       // every unit of the set-up once, first placed first
    std::vector<RemovedPlacement> removed;  // in the order they were taken away
    // The planning's fresh start after a round of the same scene (or with every endless
    // round), frames before the start; -1 when the planning began with the scene. With it,
    // the random state and the endless run's state just before it.
    std::int64_t afreshBeforeStart = -1;
    std::uint64_t afreshRandomState = 0, afreshRandomIncrement = 1;
    bool endless = false;
    int endlessRound = 0;
    float endlessMoney = 0;
    bool endlessContinued = false;
    // The random state just before the first placement and at the start.
    std::uint64_t placingRandomState = 0, placingRandomIncrement = 1;
    std::uint64_t randomState = 0, randomIncrement = 1;
    bool operator==(const RoundStart& o) const = default;
};

// Every round can be played again: the level's scene puts its red army down itself, an
// endless round's is drawn again from the run's state at the fresh start (its round, the
// money left over, whether it was continued) and the random state then; the player's units
// are the set-up. False when the armies are not whole (a unit the edge hid in planning).
bool CaptureRoundStart(const BattleSystem& battle, RoundStart* out);

// One observer at a time (the app's round recorder); empty clears it.
void SetRoundStartObserver(std::function<void(const BattleSystem&)> observer);
void NotifyRoundStart(const BattleSystem& battle);
// Runs in the planning controller's Update where a tap places a unit, so that a replay's
// units come at the same point of the frame as the player's did.
void SetPlanningHook(std::function<void(BattleSystem&)> hook);
void RunPlanningHook(BattleSystem& battle);

// Whether the order names every unit of the set-up and every removed one once, in
// placement order, each removed one taken away after it was placed.
bool OrderIsWhole(const RoundStart& start);

// What the result panel's replay buttons do, handed in by whoever keeps the rounds.
struct ReplayActions {
    // Whether the round just decided on this screen can be watched again and saved.
    std::function<bool(const BattleSystem&)> available;
    std::function<bool(std::string* error)> watch;
    // Saves to the user data folder; *where is the file written.
    std::function<bool(std::string* where, std::string* error)> save;
};
void SetReplayActions(ReplayActions actions);

// The result panel's "Watch again" and "Save replay": shown beside the retry while the round
// just decided can be replayed, hidden otherwise (planning, the fight, a round not kept).
class ReplayButtons : public engine::Component {
    RAGTAG_COMPONENT(ReplayButtons)
public:
    void WatchAgain();
    void SaveReplay();
    void FrameUpdate() override;

    engine::Ref<BattleSystem> battle;
    engine::Ref<engine::Entity> watchButton, saveButton;
};

}  // namespace game
