/*
 * Turns the per-unit tallies of a fight into figures for each side and each kind of unit, then
 * into the lines of text shown for them. SumUp makes one pass over the tallies and stores the best
 * units as indices into that vector, so SideSummaryText must be handed the same vector, in the
 * same order, that the figures were made from. No state is kept between calls.
 */
#include "game/battle/RoundStats.h"

#include <cmath>

namespace game {

void UnitTally::Reflect(engine::RecordBuilder<UnitTally>& r) {
    r.field("kind", &UnitTally::kind)
        .field("team", &UnitTally::team)
        .field("damageDealt", &UnitTally::damageDealt)
        .field("damageTaken", &UnitTally::damageTaken)
        .field("friendlyFire", &UnitTally::friendlyFire)
        .field("kills", &UnitTally::kills)
        .field("diedAt", &UnitTally::diedAt);
}

namespace {

// Rounds to the nearest whole number with halves away from zero, so 12.5 is shown as "13".
std::string Whole(float v) {
    return std::to_string(static_cast<long long>(std::lround(v)));
}

}  // namespace

float SecondsAlive(const UnitTally& t, float fightSeconds) {
    return t.diedAt < 0 ? fightSeconds : t.diedAt;
}

RoundFigures SumUp(const std::vector<UnitTally>& tallies, const int sideKills[2],
                   float fightSeconds) {
    RoundFigures f;
    f.fightSeconds = fightSeconds;
    // A side's kills come from the caller and are not added up from the tallies, so they can
    // exceed the sum over its units.
    f.blue.kills = sideKills[0];
    f.red.kills = sideKills[1];
    auto at = [&tallies](int i) -> const UnitTally& {
        return tallies[static_cast<std::size_t>(i)];
    };
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        const UnitTally& t = tallies[i];
        // Whatever is not Team1 is counted as red.
        SideFigures& s = t.team == Teams::Team1 ? f.blue : f.red;
        const int index = static_cast<int>(i);
        ++s.units;
        // The conditional picks one of the two counters, so kept plus lost stays equal to units. A
        // death at exactly 0 seconds counts as lost.
        ++(t.diedAt < 0 ? s.kept : s.lost);
        s.damageDealt += t.damageDealt;
        s.damageTaken += t.damageTaken;
        s.friendlyFire += t.friendlyFire;
        // The strict comparison keeps the earlier unit on a tie: damages of 40, 70 and 70 give
        // index 1.
        if (t.damageDealt > 0 && (s.mostDamage < 0 || t.damageDealt > at(s.mostDamage).damageDealt))
            s.mostDamage = index;
        if (t.kills > 0 && (s.mostKills < 0 || t.kills > at(s.mostKills).kills))
            s.mostKills = index;
        // There is no minimum here, so a side with a unit gets an index. Survivors tie at
        // fightSeconds and the first of them wins.
        if (s.longestAlive < 0 ||
            SecondsAlive(t, fightSeconds) > SecondsAlive(at(s.longestAlive), fightSeconds))
            s.longestAlive = index;
        // This pointer is good for one turn only, since a later push_back may move the elements.
        KindFigures* kind = nullptr;
        for (KindFigures& k : s.kinds)
            if (k.kind == t.kind) kind = &k;
        if (!kind) {
            s.kinds.push_back({t.kind});
            kind = &s.kinds.back();
        }
        ++kind->count;
        kind->damageDealt += t.damageDealt;
        kind->damageTaken += t.damageTaken;
        kind->kills += t.kills;
    }
    return f;
}

std::string SideSummaryText(const char* sideName, const SideFigures& side,
                            const std::vector<UnitTally>& tallies, float fightSeconds) {
    auto best = [&tallies](int i, const std::string& value) {
        return i < 0 ? std::string("-")
                     : tallies[static_cast<std::size_t>(i)].kind + " (" + value + ")";
    };
    // The value text is built before best looks at the index, so -1 has to land on a real element;
    // its figure is dropped for "-".
    auto at = [&tallies](int i) -> const UnitTally& {
        return tallies[static_cast<std::size_t>(i < 0 ? 0 : i)];
    };
    std::string text = std::string(sideName) + ": " + std::to_string(side.lost) + " lost, " +
                       std::to_string(side.kept) + " kept";
    // Past this return the side has a unit, so element 0 exists for the lookup above.
    if (side.units == 0) return text;
    text += "\nMost damage: " + best(side.mostDamage, Whole(at(side.mostDamage).damageDealt));
    text += "\nMost kills: " + best(side.mostKills, std::to_string(at(side.mostKills).kills));
    text +=
        "\nLongest alive: " +
        best(side.longestAlive, Whole(SecondsAlive(at(side.longestAlive), fightSeconds)) + " s");
    return text;
}

namespace {
std::string Kills(int n) {
    return std::to_string(n) + (n == 1 ? " kill" : " kills");
}
}  // namespace

std::string KindTableText(const char* sideName, const SideFigures& side) {
    std::string text = std::string(sideName) + ": " + Kills(side.kills) + ", " +
                       Whole(side.damageDealt) + " damage dealt, " + Whole(side.damageTaken) +
                       " taken";
    for (const KindFigures& k : side.kinds)
        text += "\n" + std::to_string(k.count) + " " + k.kind + ": dealt " + Whole(k.damageDealt) +
                ", took " + Whole(k.damageTaken) + ", " + Kills(k.kills);
    return text;
}

}  // namespace game
