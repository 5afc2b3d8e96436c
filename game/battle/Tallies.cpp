// The round's figures as the fight goes, and on the result panel.
#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/units/UnitInfo.h"

namespace game {

namespace {

bool Valid(const std::vector<UnitTally>& tallies, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < tallies.size();
}

std::string KindOf(const Movement& unit) {
    const UnitInfo* info = unit.entity().GetComponent<UnitInfo>();
    if (info && !info->displayName.empty()) return info->displayName;
    // Without a display name the entity's name serves, cut at the clone mark: "Clubber(Clone)"
    // gives "Clubber".
    std::string name = unit.entity().name;
    const std::size_t clone = name.find("(Clone)");
    return clone == std::string::npos ? name : name.substr(0, clone);
}

}  // namespace

// Gives each unit its index in tallies, by which wounds and deaths are booked later. The list must
// keep its order until the next start, or figures land on the wrong unit.
void BattleSystem::StartTallies() {
    tallies.clear();
    sideKills[0] = sideKills[1] = 0;
    fightStartedAt = engine::Time::time();
    // Negative means undecided, so Figures keeps measuring up to the present time.
    decidedAt = -1;
    for (const auto* team : {&Team1Stats, &Team2Stats})
        for (const engine::Ref<Movement>& unit : *team) {
            if (!unit) continue;
            unit->tally = static_cast<int>(tallies.size());
            unit->lastWoundedBy = -1;
            tallies.push_back({KindOf(*unit), unit->currTeam});
        }
}

void BattleSystem::RecordWound(int victim, int by, float amount) {
    if (!Valid(tallies, victim)) return;
    UnitTally& hurt = tallies[static_cast<std::size_t>(victim)];
    hurt.damageTaken += amount;
    // With no valid dealer, such as -1, the victim's damage still counts but no one is credited.
    if (!Valid(tallies, by)) return;
    UnitTally& dealer = tallies[static_cast<std::size_t>(by)];
    (dealer.team == hurt.team ? dealer.friendlyFire : dealer.damageDealt) += amount;
}

void BattleSystem::RecordDeath(int victim, int by) {
    if (!Valid(tallies, victim)) return;
    UnitTally& dead = tallies[static_cast<std::size_t>(victim)];
    // A second report of the same death stops here, so neither the side's count nor a unit's kills
    // go up twice.
    if (dead.diedAt >= 0) return;
    dead.diedAt = engine::Time::time() - fightStartedAt;
    // The point goes to the other side, index 0 being Team1's, even when the victim fell to its
    // own side or to no one.
    ++sideKills[dead.team == Teams::Team1 ? 1 : 0];
    // A unit struck down by its own side is no one's kill.
    if (Valid(tallies, by) && tallies[static_cast<std::size_t>(by)].team != dead.team)
        ++tallies[static_cast<std::size_t>(by)].kills;
}

RoundFigures BattleSystem::Figures() const {
    // Once the round is decided the length stands still: started at 10 and decided at 45, it stays
    // 35 seconds however late it is asked for.
    const float end = decidedAt >= 0 ? decidedAt : engine::Time::time();
    return SumUp(tallies, sideKills, end - fightStartedAt);
}

void BattleSystem::ShowFigures() {
    const RoundFigures f = Figures();
    SetText(blueFiguresText, SideSummaryText("Blue", f.blue, tallies, f.fightSeconds));
    SetText(redFiguresText, SideSummaryText("Red", f.red, tallies, f.fightSeconds));
    SetText(blueTableText, KindTableText("Blue", f.blue));
    SetText(redTableText, KindTableText("Red", f.red));
    // The summaries show first. The tables are already filled in, so ToggleStats only has to swap
    // the two views.
    SetActive(statsPanel, false);
    if (blueFiguresText) blueFiguresText->entity().SetActive(true);
    if (redFiguresText) redFiguresText->entity().SetActive(true);
}

void BattleSystem::HideFigures() {
    SetActive(statsPanel, false);
    if (blueFiguresText) blueFiguresText->entity().SetActive(false);
    if (redFiguresText) redFiguresText->entity().SetActive(false);
}

void BattleSystem::ToggleStats() {
    if (!statsPanel || !IsRoundFinished) return;
    AudioManager::Play("click");
    // Read before the panel changes, since the summaries below need the opposite of its new state.
    const bool show = !statsPanel->activeSelf();
    SetActive(statsPanel, show);
    // The table takes the summaries' place.
    if (blueFiguresText) blueFiguresText->entity().SetActive(!show);
    if (redFiguresText) redFiguresText->entity().SetActive(!show);
}

}  // namespace game
