// A picture's draw list: one template's tree on its own, as stored (never placed in a world),
// with the body's slots replaced by the picture's colours on every part that wears them.
#include <gtest/gtest.h>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "game/units/Movement.h"

using namespace engine;

namespace {

// The colours of the visible instances (floats 16..19 of each).
std::vector<Color> Colours(const DrawList& list) {
    std::vector<Color> out;
    for (const DrawBatch& b : list.visible())
        for (std::size_t i = 0; i < b.count(); ++i) {
            const float* f = &b.instances[i * kFloatsPerInstance + 16];
            out.push_back({f[0], f[1], f[2], f[3]});
        }
    return out;
}

TEST(PictureTree, ATemplateIsDrawnInTheColoursAskedFor) {
    World world({RAGTAG_CONTENT_DIR, 1});
    const Template* unit = world.content()->FindTemplate("units/Brawler");
    ASSERT_TRUE(unit);
    const Entity& root = unit->root();
    const auto* stats = root.GetComponent<game::Movement>();
    ASSERT_TRUE(stats && stats->smr);

    DrawList plain;
    plain.BuildTree(root, nullptr, nullptr);
    const std::vector<Color> own = Colours(plain);
    ASSERT_GT(own.size(), 8u);  // limbs, head, fist...
    ASSERT_FALSE(plain.bounds().empty());
    // A standing figure: taller than wide, feet near the ground.
    const Bounds& b = plain.bounds();
    EXPECT_GT(b.max.y - b.min.y, 1.2f);
    EXPECT_LT(b.min.y, 0.3f);

    // Slot 0 in a colour no content uses: every part wearing the body's slots takes it.
    std::vector<Material> slots = stats->smr->materials;
    slots[0].color = {0.1f, 0.9f, 0.2f, 1};
    DrawList recoloured;
    recoloured.BuildTree(root, stats->smr.get(), &slots);
    const std::vector<Color> now = Colours(recoloured);
    ASSERT_EQ(now.size(), own.size());
    int green = 0;
    for (const Color& c : now) green += c.r == 0.1f && c.g == 0.9f && c.b == 0.2f ? 1 : 0;
    EXPECT_GE(green, 6);  // the body's parts, not one
    for (const Color& c : own) EXPECT_FALSE(c.r == 0.1f && c.g == 0.9f && c.b == 0.2f);
    // The template itself is left as it was.
    EXPECT_NE(stats->smr->materials[0].color.g, 0.9f);
}

}  // namespace
