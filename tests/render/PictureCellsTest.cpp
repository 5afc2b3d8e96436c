// The pictures' cells: a new picture never takes the cell of one an image shows, the texture
// grows when more are on show than its small size holds, and only a texture full of pictures
// on show refuses one.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/render/Pictures.h"
#include "engine/ui/Widgets.h"

using namespace engine;

namespace {

TEST(PictureCells, ACellOnShowIsNeverTakenAndTheTextureGrowsForMore) {
    Pictures::Clear();
    World world;
    // Trees to draw, each shown by an image of its own (half of them inactive, as a card
    // scrolled out of the roster is).
    std::vector<Entity*> trees;
    std::vector<Image*> images;
    for (int i = 0; i < Pictures::kMaxCount + 2; ++i) {
        trees.push_back(world.CreateEntity("Tree"));
        Entity* e = world.CreateEntity("Card");
        images.push_back(e->AddComponent<Image>());
        if (i % 2) e->SetActive(false);
    }
    EXPECT_EQ(Pictures::Rows(), Pictures::kSmallCount / Pictures::kColumns);
    for (int i = 0; i < Pictures::kMaxCount; ++i) {
        images[i]->picture = Pictures::Request(*trees[i], nullptr, {}, "tree");
        ASSERT_EQ(images[i]->picture, i);
        if (i == Pictures::kSmallCount) {
            EXPECT_EQ(Pictures::Rows(), Pictures::kMaxCount / Pictures::kColumns);
        }
    }
    // Every cell on show: nothing to give.
    const int full = Pictures::version();
    EXPECT_EQ(Pictures::Request(*trees[Pictures::kMaxCount], nullptr, {}, "tree"), -1);
    EXPECT_EQ(Pictures::version(), full);
    // The same tree asked again keeps its cell.
    EXPECT_EQ(Pictures::Request(*trees[7], nullptr, {}, "tree"), 7);

    // An image that shows another picture frees its cell, and only that one is taken.
    images[41]->picture = -1;
    images[Pictures::kMaxCount]->picture =
        Pictures::Request(*trees[Pictures::kMaxCount], nullptr, {}, "tree");
    EXPECT_EQ(images[Pictures::kMaxCount]->picture, 41);
    EXPECT_GT(Pictures::version(), full);
    EXPECT_EQ(Pictures::Find(41)->root.get(), trees[Pictures::kMaxCount]);
    EXPECT_EQ(Pictures::Request(*trees[Pictures::kMaxCount + 1], nullptr, {}, "tree"), -1);
    // A tree that is gone gives its cell first, whatever shows it.
    world.Destroy(trees[12]);
    world.RunFrame(1.0f / 60);
    EXPECT_EQ(Pictures::Request(*trees[Pictures::kMaxCount + 1], nullptr, {}, "tree"), 12);
    for (int i = 0; i < Pictures::kMaxCount; ++i) {
        const Rect uv = Pictures::Uv(i);
        EXPECT_LE(uv.max.y, 1.0f + 1e-6f);
        EXPECT_LE(uv.max.x, 1.0f + 1e-6f);
    }
    Pictures::Clear();
}

}  // namespace
