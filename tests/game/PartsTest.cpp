// The parts units wear over their limbs: drawn at their bone in their slot's colour, one shape
// a kind, refused by name when content names no mesh, and no part of the fight.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <cstdio>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Meshes.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"

using namespace engine;

namespace {

// Every part a unit's template wears, as "bone mesh x y z" lines: its silhouette.
std::set<std::string> Silhouette(const Entity& root, const std::string& path = "") {
    std::set<std::string> out;
    if (const auto* r = root.GetComponent<MeshRenderer>())
        for (const MeshPart& p : r->parts) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s %s %.2f %.2f %.2f", path.c_str(), p.mesh.c_str(),
                          p.position.x, p.position.y, p.position.z);
            out.insert(buf);
        }
    for (const auto& c : root.children())
        for (const std::string& s : Silhouette(*c, path + "/" + c->name)) out.insert(s);
    return out;
}

const char* const kRoster[] = {"Brawler",       "Clubber",       "Shieldbearer", "Titan",
                               "Swordsman",     "TwinSwordsman", "MailCarrier",  "Teacher",
                               "TorrentCaller", "PetThrower",    "MushroomMage", "Raccoon",
                               "Spearman",      "Grenadier"};

}  // namespace

// Each of the fourteen kinds wears parts of its own, on its head and elsewhere, and no two
// kinds look alike; none of the parts brings a collider (they are not entities at all).
TEST(Parts, EveryKindHasItsOwnSilhouette) {
    World world({support::GameContent(), 1});
    std::map<std::set<std::string>, std::string> seen;
    for (const char* name : kRoster) {
        const Template* t = world.content()->FindTemplate(std::string("units/") + name);
        ASSERT_TRUE(t) << name;
        const std::set<std::string> look = Silhouette(t->root());
        EXPECT_GE(look.size(), 2u) << name;
        bool head = false;
        for (const std::string& s : look) head = head || s.rfind("/Hip/Chest/Head ", 0) == 0;
        EXPECT_TRUE(head) << name << " wears nothing on its head";
        auto [it, fresh] = seen.emplace(look, name);
        EXPECT_TRUE(fresh) << name << " looks like " << it->second;
    }
}

// A part is drawn at its bone, turned and scaled with it, in the colour of its slot (the team
// colour when the slot is 0) or its own; it follows the team colour when that changes.
TEST(Parts, DrawnAtTheBoneInTheSlotsColour) {
    World world;
    Entity* body = world.CreateEntity("Body");
    auto* skin = body->AddComponent<MeshRenderer>();
    skin->mesh = "box";
    skin->materials = {{"Team1", {0.1f, 0.2f, 0.9f}, MarkerShape::None}};
    Entity* head = world.CreateEntity("Head", &body->transform());
    head->transform().setLocalPosition({0, 2, 0});
    auto* r = head->AddComponent<MeshRenderer>();
    r->mesh = "collider";  // no collider: only the parts draw
    r->materialsOf = skin;
    MeshPart hat;
    hat.mesh = "cone";
    hat.position = {0, 0.5f, 0};
    hat.scale = {0.4f, 0.6f, 0.4f};
    hat.slot = 0;
    MeshPart band;
    band.mesh = "cylinder";
    band.color = {1, 1, 1};
    r->parts = {hat, band};
    body->transform().setPosition({3, 0, 1});

    auto find = [](const DrawList& list, Primitive p) -> const float* {
        for (const DrawBatch& b : list.visible())
            if (b.mesh == p && b.count() == 1) return b.instances.data();
        return nullptr;
    };
    // A view that holds everything within 100 m, so nothing is culled.
    const Mat4 all = Mat4::TRS({}, Quat::identity(), Vec3::one() * 0.01f);
    DrawList list;
    list.Build(world, all);
    const float* cone = find(list, Primitive::Cone);
    ASSERT_TRUE(cone);
    // Column-major: the translation is the fourth column; the colour follows the matrix.
    EXPECT_NEAR(cone[12], 3, 1e-5f);
    EXPECT_NEAR(cone[13], 2.5f, 1e-5f);
    EXPECT_NEAR(cone[14], 1, 1e-5f);
    EXPECT_NEAR(cone[5], 0.6f, 1e-5f);
    EXPECT_NEAR(cone[16], 0.1f, 1e-6f);
    EXPECT_NEAR(cone[18], 0.9f, 1e-6f);
    const float* ring = find(list, Primitive::Cylinder);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring[16], 1);

    skin->materials = {{"Team2", {0.9f, 0.1f, 0.1f}, MarkerShape::None}};
    list.Build(world, all);
    cone = find(list, Primitive::Cone);
    ASSERT_TRUE(cone);
    EXPECT_NEAR(cone[16], 0.9f, 1e-6f);
    // A slot the renderer does not have falls back to the part's own colour.
    r->parts[0].slot = 5;
    r->parts[0].color = {0, 1, 0};
    list.Build(world, all);
    cone = find(list, Primitive::Cone);
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone[17], 1);
}

// Content that names a mesh there is none of, or a slot out of range, is refused with the file
// and the path of the part.
TEST(Parts, ContentNamingNoMeshIsRefused) {
    struct Case {
        const char* part;
        const char* says;
    } cases[] = {
        {R"({"mesh": "teapot"})", "parts/0/mesh: 'teapot' is not a primitive mesh"},
        {R"({"mesh": "disc"})", "parts/0/mesh: 'disc' is not a primitive mesh"},
        {R"({"mesh": "box", "slot": 9})", "parts/0/slot"},
    };
    for (const Case& c : cases) {
        support::ScratchContent dir;
        dir.Write("test/hat.json", std::string(R"({"name": "Hat", "components": [{"type": )"
                                               R"("MeshRenderer", "mesh": "box", "parts": [)") +
                                       c.part + "]}]}");
        const std::string error = support::LoadError(ContentFolders{dir.dir()}, "test/hat");
        EXPECT_NE(error.find("hat.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
