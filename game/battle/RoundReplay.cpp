/*
 * Records the planning behind a battle so that it can be played again, and checks that such a
 * record is consistent. The capture turns the battle's placed and removed units into one list of
 * steps in placement order, each timed in simulated frames counted back from the start, along with
 * the random generator's states. Three process-wide slots connect the battle to whoever replays
 * it: an observer run at the round's start, a hook run in planning frames, and the actions behind
 * the result's watch and save buttons. An empty slot simply does nothing.
 */
#include "game/battle/RoundReplay.h"

#include <algorithm>
#include <climits>

#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

namespace {

// A static inside the function is built on first use, so a setter may run even during another
// file's static initialisation.
std::function<void(const BattleSystem&)>& Observer() {
    static std::function<void(const BattleSystem&)> observer;
    return observer;
}

std::function<void(BattleSystem&)>& PlanningHook() {
    static std::function<void(BattleSystem&)> hook;
    return hook;
}

ReplayActions& Actions() {
    static ReplayActions actions;
    return actions;
}

}  // namespace

// Fills `out` only on success; every refusal returns false and leaves it untouched. Call it before
// the fight draws a random number, since the generator's present state is stored as the battle's.
bool CaptureRoundStart(const BattleSystem& battle, RoundStart* out) {
    const Database* db = Database::Instance();
    if (!db) return false;
    RoundStart s;
    s.setup = battle.CurrentSetup();
    if (db->IsEndless) {
        s.endless = true;
        s.setup.red.clear();  // the run's, drawn again at the fresh start
    } else if (!db->IsSandbox) {
        // Counted from 1, so that 0 can mean "no campaign level" in the test of ownRed below.
        s.level = db->continueLevel + 1;
        s.setup.red.clear();  // the level's own, not placed by taps
    }
    // A unit the table lost (a stray the edge hid) is not in the fight either; one that the
    // table holds but the team list does not would make the replay another battle.
    const bool ownRed = s.level || s.endless;
    if (s.setup.blue.size() != battle.Team1Stats.size() ||
        (!ownRed && s.setup.red.size() != battle.Team2Stats.size()))
        return false;
    const std::vector<PlacedUnit> placed = battle.PlacedUnits();
    if (placed.size() != s.setup.blue.size() + s.setup.red.size()) return false;
    const std::int64_t now = engine::World::Current().time().simulatedFrames;
    // A negative frame means no fresh start was noted; afreshBeforeStart then keeps its default.
    if (battle.afreshOnFrame >= 0) {
        s.afreshBeforeStart = now - battle.afreshOnFrame;
        s.afreshRandomState = battle.afreshRandomState;
        s.afreshRandomIncrement = battle.afreshRandomIncrement;
    } else if (s.endless) {
        return false;  // its army came from nowhere a replay can go back to
    }
    if (s.endless) {
        s.endlessRound = battle.afreshEndless.round;
        s.endlessMoney = battle.afreshEndless.money;
        s.endlessContinued = battle.afreshEndless.continued;
    }
    struct Step {
        std::int64_t number;
        PlacementStep step;
        const PlacedUnit* unit;
    };
    std::vector<Step> steps;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Relies on PlacedUnits listing blue before red: with 3 blue and 2 red, i = 4 is red with
        // index 1.
        const bool red = i >= s.setup.blue.size();
        const int index = static_cast<int>(red ? i - s.setup.blue.size() : i);
        steps.push_back({placed[i].placedNumber,
                         {red, false, index, now - placed[i].placedOnFrame},
                         &placed[i]});
    }
    // A unit taken away again still gets a step, as its placing is part of the sequence. That
    // step's index points into `removed`, not into a team.
    for (const BattleSystem::RemovedUnit& r : battle.RemovedUnits()) {
        SetupUnit unit;
        if (!battle.SetupUnitOf(r.placed, &unit, &s.setup)) return false;
        const int index = static_cast<int>(s.removed.size());
        s.removed.push_back({unit, now - r.removedOnFrame});
        steps.push_back(
            {r.placed.placedNumber, {r.red, true, index, now - r.placed.placedOnFrame}, &r.placed});
    }
    // Blue, red and removed units were gathered one group after another; the placement number
    // restores the order they really came in.
    std::sort(steps.begin(), steps.end(),
              [](const Step& a, const Step& b) { return a.number < b.number; });
    for (const Step& step : steps) s.order.push_back(step.step);
    if (!steps.empty()) {
        // The generator as noted with the earliest placement, even if that unit was later removed.
        s.placingRandomState = steps.front().unit->randomState;
        s.placingRandomIncrement = steps.front().unit->randomIncrement;
    }
    const engine::RandomGenerator& random = engine::Random::Generator();
    s.randomState = random.state();
    s.randomIncrement = random.increment();
    *out = std::move(s);
    return true;
}

// Checks that every blue, red and removed unit has exactly one step and that times never run
// backwards. Frames count back from the start, so a later step has an equal or smaller number: 90,
// 90, 40 passes, 40, 90 does not.
bool OrderIsWhole(const RoundStart& start) {
    std::vector<bool> blue(start.setup.blue.size()), red(start.setup.red.size()),
        removed(start.removed.size());
    std::int64_t before = INT64_MAX;
    for (const PlacementStep& p : start.order) {
        std::vector<bool>& seen = p.removed ? removed : p.red ? red : blue;
        // The range test must come before `seen` is read, as a bad index would reach outside the
        // vector.
        if (p.index < 0 || static_cast<std::size_t>(p.index) >= seen.size() ||
            seen[static_cast<std::size_t>(p.index)] || p.framesBeforeStart < 0 ||
            p.framesBeforeStart > before)
            return false;
        if (p.removed) {
            const std::int64_t gone =
                start.removed[static_cast<std::size_t>(p.index)].framesBeforeStart;
            // A unit cannot leave before it came: placed 90 frames before the start, it may go at
            // 40 but not at 120.
            if (gone < 0 || gone > p.framesBeforeStart) return false;
        }
        seen[static_cast<std::size_t>(p.index)] = true;
        before = p.framesBeforeStart;
    }
    // Taken away in order of time, and nothing placed before the fresh start.
    for (std::size_t i = 1; i < start.removed.size(); ++i)
        if (start.removed[i].framesBeforeStart > start.removed[i - 1].framesBeforeStart)
            return false;
    // Testing the first step is enough, since the loop above proved no later step lies further
    // back.
    if (start.afreshBeforeStart >= 0 && !start.order.empty() &&
        start.order.front().framesBeforeStart > start.afreshBeforeStart)
        return false;
    // No slot was taken twice, so equal counts mean none was left out: 2 blue, 1 red and 1 removed
    // need 4 steps.
    return start.order.size() == blue.size() + red.size() + removed.size();
}

void SetRoundStartObserver(std::function<void(const BattleSystem&)> observer) {
    Observer() = std::move(observer);
}

void NotifyRoundStart(const BattleSystem& battle) {
    // Calling an empty std::function throws, hence the test first.
    if (Observer()) Observer()(battle);
}

void SetPlanningHook(std::function<void(BattleSystem&)> hook) {
    PlanningHook() = std::move(hook);
}

// Runs before the battle looks at planAfresh, so a fresh start the hook asks for happens in the
// same frame.
void RunPlanningHook(BattleSystem& battle) {
    if (PlanningHook()) PlanningHook()(battle);
}

// Replaces the whole set: an action left empty here is gone even if it was set before.
void SetReplayActions(ReplayActions actions) {
    Actions() = std::move(actions);
}

RAGTAG_REGISTER(ReplayButtons);
void ReplayButtons::Reflect(engine::ComponentBuilder<ReplayButtons>& r) {
    r.field("battle", &ReplayButtons::battle)
        .field("watchButton", &ReplayButtons::watchButton)
        .field("saveButton", &ReplayButtons::saveButton)
        .op("WatchAgain", &ReplayButtons::WatchAgain)
        .op("SaveReplay", &ReplayButtons::SaveReplay);
}

// Follows the continue button's state each frame, so both buttons appear when the result panel has
// slid in and vanish once Continue or a retry hides that button.
void ReplayButtons::FrameUpdate() {
    // With the result's own buttons: the continue prompt is the panel's last to come.
    const bool shown = battle && battle->IsRoundFinished && battle->buttonContinue &&
                       battle->buttonContinue->activeSelf() && Actions().available &&
                       Actions().available(*battle);
    for (const engine::Ref<engine::Entity>& button : {watchButton, saveButton})
        if (button && button->activeSelf() != shown) button->SetActive(shown);
}

void ReplayButtons::WatchAgain() {
    std::string why;
    // A missing action and a failed one end alike; the fallback text serves when no reason was
    // given.
    if (!Actions().watch || !Actions().watch(&why)) {
        if (battle) battle->AnimateText(why.empty() ? "Nothing to watch" : why, 2, 0.5f, "duck");
        return;
    }
    AudioManager::Play("click");
}

void ReplayButtons::SaveReplay() {
    std::string where, why;
    if (!Actions().save || !Actions().save(&where, &why)) {
        if (battle) battle->AnimateText("Replay not saved: " + why, 2, 0.5f, "duck");
        return;
    }
    if (battle) battle->AnimateText("Replay saved", 1.5f, 0.5f, "click");
}

}  // namespace game
