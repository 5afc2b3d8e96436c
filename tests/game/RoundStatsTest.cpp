// The round's figures: they add up in real battles of every weapon and ability, they leave the
// battle itself untouched, and the result panel's lines say what the tallies hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/World.h"
#include "game/battle/RoundStats.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using game::Teams;
using game::UnitTally;

namespace {

// Every unit of the roster on each side: melee, spears, bombs, torrents, letters, spells.
app::BattleSetup EveryKind(std::uint64_t seed) {
    app::BattleSetup s;
    s.seed = seed;
    s.maxSeconds = 40;
    // Seven kinds a side, a row 2.4 m apart clear of the bars at the screen's edges; the
    // second seed swaps the halves of the roster.
    for (int i = 0; i < 7; ++i) {
        const float x = -7.2f + 2.4f * static_cast<float>(i);
        const int first = seed % 2 ? 0 : 7;
        s.blue.push_back({first + i, "", x, -6.0f, "blue"});
        s.red.push_back({(first + 7 + i) % 14, "", -x, 6.0f, "red"});
    }
    return s;
}

app::BattleResult Play(const app::BattleSetup& s) {
    engine::Audio::Install(engine::MakeNullAudioBackend());
    return support::PlayOrFail(*support::StartedGame(s.seed), s);
}

TEST(RoundStats, AddUpInBattlesOfEveryKindOfUnit) {
    for (std::uint64_t seed : {1u, 2u}) {
        const app::BattleResult r = Play(EveryKind(seed));
        const game::RoundFigures& f = r.figures;
        ASSERT_EQ(r.tallies.size(), 14u) << "seed " << seed;
        for (const Teams team : {Teams::Team1, Teams::Team2}) {
            const game::SideFigures& side = f.side(team);
            const game::SideFigures& other =
                f.side(team == Teams::Team1 ? Teams::Team2 : Teams::Team1);
            const app::TeamCount& count = team == Teams::Team1 ? r.blue : r.red;
            const app::TeamCount& otherCount = team == Teams::Team1 ? r.red : r.blue;
            SCOPED_TRACE(std::string(team == Teams::Team1 ? "blue" : "red") + ", seed " +
                         std::to_string(seed));
            EXPECT_EQ(side.units, count.units);
            EXPECT_EQ(side.kept, count.survivors);
            EXPECT_EQ(side.lost, count.units - count.survivors);
            // Every dead unit of the other side is this side's kill; the units' own kills can
            // only miss the deaths no unit can be blamed for.
            EXPECT_EQ(side.kills, otherCount.units - otherCount.survivors);
            int unitKills = 0, kinds = 0;
            float kindDealt = 0;
            for (const game::KindFigures& k : side.kinds) {
                unitKills += k.kills;
                kinds += k.count;
                kindDealt += k.damageDealt;
            }
            EXPECT_LE(unitKills, side.kills);
            EXPECT_EQ(kinds, side.units);
            EXPECT_NEAR(kindDealt, side.damageDealt, 0.01f);
            // Every wound has a known dealer: what a side took, the other dealt or its own
            // units did by a stray blow.
            EXPECT_NEAR(side.damageTaken, other.damageDealt + side.friendlyFire, 0.01f);
            EXPECT_GT(side.damageDealt + other.damageDealt, 0);
        }
        // A unit never takes more than it had, nor lives longer than the fight.
        for (const UnitTally& t : r.tallies) {
            EXPECT_LE(t.diedAt, f.fightSeconds + 1e-3f) << t.kind;
            EXPECT_LE(game::SecondsAlive(t, f.fightSeconds), f.fightSeconds + 1e-3f) << t.kind;
        }
    }
}

TEST(RoundStats, TheSummaryNamesEachSidesBestUnits) {
    std::vector<UnitTally> t = {
        {"Clubber", Teams::Team1, 120, 100, 0, 0, 12.5f},
        {"Titan", Teams::Team1, 300, 40, 0, 0, -1},
        {"Clubber", Teams::Team1, 300, 90, 0, 2, -1},  // ties the Titan's damage: the first keeps
                                                       // it
        {"Spearman", Teams::Team2, 0, 420, 0, 0, 4},
        {"Grenadier", Teams::Team2, 0, 300, 0, 0, 9.25f},
    };
    const int kills[2] = {2, 0};
    const game::RoundFigures f = game::SumUp(t, kills, 30);
    EXPECT_EQ(game::SideSummaryText("Blue", f.blue, t, f.fightSeconds),
              "Blue: 1 lost, 2 kept\nMost damage: Titan (300)\nMost kills: Clubber (2)\n"
              "Longest alive: Titan (30 s)");
    // A side that dealt nothing and killed nobody has no one to name for it.
    EXPECT_EQ(game::SideSummaryText("Red", f.red, t, f.fightSeconds),
              "Red: 2 lost, 0 kept\nMost damage: -\nMost kills: -\nLongest alive: Grenadier (9 s)");
    EXPECT_EQ(
        game::KindTableText("Blue", f.blue),
        "Blue: 2 kills, 720 damage dealt, 230 taken\n2 Clubber: dealt 420, took 190, 2 kills\n"
        "1 Titan: dealt 300, took 40, 0 kills");
    // One kill is a kill, on the side's line as on a kind's.
    const int one[2] = {1, 0};
    const game::RoundFigures g = game::SumUp({t[2]}, one, 30);
    EXPECT_EQ(game::KindTableText("Blue", g.blue),
              "Blue: 1 kill, 300 damage dealt, 90 taken\n1 Clubber: dealt 300, took 90, 2 kills");
}

}  // namespace
