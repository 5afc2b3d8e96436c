// The unit record: its defaults as tools see them and the team colours.
#include <gtest/gtest.h>

#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/render/MeshRenderer.h"
#include "game/units/Movement.h"
#include "tests/support/Fields.h"

using namespace engine;
using game::Movement;
using game::Teams;

namespace {

using support::Show;

// The four materials differ in both name and colour, so a comparison of slot lists shows which one
// ended up where.
const Material kBlue{"Team1", {0.1f, 0.3f, 1}};
const Material kRed{"Team2", {0.9f, 0.1f, 0.1f}};
const Material kArmour{"Armour", {0.5f, 0.5f, 0.5f}};
const Material kTrim{"Trim", {0.9f, 0.8f, 0.2f}};

// A unit with a body mesh whose slots are given.
struct Unit {
    // The initialisers run in declaration order: the world must come first, then the root, because
    // the components are created through them. The pointers stay usable only while this world
    // lives.
    World world;
    Entity* root = world.CreateEntity("Unit");
    Movement* stats = root->AddComponent<Movement>();
    MeshRenderer* body =
        world.CreateEntity("Body", &root->transform())->AddComponent<MeshRenderer>();

    // Sets the mesh and both team materials by hand, so ChangeColour has all it reads here. An
    // empty list gives a mesh with no slots.
    explicit Unit(std::vector<Material> slots) {
        body->materials = std::move(slots);
        stats->smr = body;
        stats->team1 = kBlue;
        stats->team2 = kRed;
    }
};

}  // namespace

TEST(UnitRecord, ANewUnitHasTheRecordDefaults) {
    World w;
    Movement* m = w.CreateEntity("Unit")->AddComponent<Movement>();
    // Values are compared as the text Show gives for a field, so a changed default or a changed
    // text form both fail here.
    const std::pair<const char*, const char*> defaults[] = {
        {"isStandby", "false"},
        {"IsManual", "false"},
        {"IsNavMesh", "true"},
        {"weight", "-300"},
        {"walk", "false"},
        {"moveSpeed", "20"},
        {"minimumCombatDistance", "3"},
        {"currTimer", "0"},
        {"timeToCheck", "1"},
        {"navThreshold", "0"},
        {"rangeAttack", "Melee"},
        {"GetTarget", "Closest"},
        {"navDirection", "0 0 0"},
        {"prevCounter", "-1"},
        {"isDead", "false"},
        {"health", "100"},
        {"price", "100"},
        {"currTeam", "Team1"},
        {"despawnCurrentTime", "0"},
        {"IsDespawning", "false"},
        {"currentTarget", "none"},
        {"allTarget", "[]"},
        {"allRigidbody", "[]"},
        {"smr", "none"},
    };
    for (auto [field, value] : defaults) EXPECT_EQ(Show(*m, field), value) << field;
    EXPECT_EQ(Movement::DESPAWN_TARGET_Y, -3);
    EXPECT_EQ(Movement::DESPAWN_TIME, 7.5f);
}

TEST(UnitRecord, ChangeColourPaintsOnlyTheFirstSlotInTheTeamsColour) {
    struct Case {
        Teams team;
        Material first;
    };
    // The first slot starts as kTrim, which is neither team's material, so a call that does
    // nothing fails for both teams.
    for (Case c : {Case{Teams::Team2, kRed}, Case{Teams::Team1, kBlue}}) {
        SCOPED_TRACE(static_cast<int>(c.team));
        // Whatever the first slot showed before.
        Unit u({kTrim, kArmour, kTrim});
        u.stats->currTeam = c.team;
        u.stats->ChangeColour();
        EXPECT_EQ(u.body->materials, (std::vector<Material>{c.first, kArmour, kTrim}));
        // Painting again must change nothing: a repeated call may not move on to the next slot.
        u.stats->ChangeColour();
        EXPECT_EQ(u.body->materials, (std::vector<Material>{c.first, kArmour, kTrim}));
    }
}

TEST(UnitRecord, ChangeColourLeavesAMeshWithoutSlotsAndAUnitWithoutMeshAlone) {
    Unit u({});
    u.stats->currTeam = Teams::Team2;
    u.stats->ChangeColour();
    EXPECT_TRUE(u.body->materials.empty());
    // With no mesh there is nothing to compare; the test passes if the call returns without
    // crashing.
    u.stats->smr = nullptr;
    u.stats->ChangeColour();
}
