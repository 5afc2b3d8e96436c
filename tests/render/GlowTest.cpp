// A material's glow reaches its instances: each part carries its own slot's glow to the
// shader, and a part without one carries none.
#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"

using namespace engine;

TEST(DrawList, EachInstanceCarriesItsMaterialsGlow) {
    World world;
    Entity* eye = world.CreateEntity("eye");
    Camera* cam = eye->AddComponent<Camera>();
    struct Part {
        const char* mesh;
        float x, glow;
    };
    // The meshes differ, so each part gets a batch of its own and its mesh tells which glow to
    // expect, in whatever order the batches come. The zero between two glowing parts would show a
    // value carried over from a neighbour.
    const Part parts[] = {{"box", -2, 0.7f}, {"sphere", 0, 0}, {"capsule", 2, 0.25f}};
    for (const Part& p : parts) {
        Entity* e = world.CreateEntity(p.mesh);
        e->transform().setPosition({p.x, 0, 10});
        auto* r = e->AddComponent<MeshRenderer>();
        r->mesh = p.mesh;
        Material m;
        m.color = {0.2f, 0.4f, 1, 1};
        m.glow = p.glow;
        r->materials = {m};
    }
    world.RunFrame(1.0f / 60);
    const Mat4 vp =
        Mat4::Perspective(cam->fieldOfView, 16.0f / 9, cam->nearClipPlane, cam->farClipPlane) *
        Mat4::View(eye->transform().position(), eye->transform().rotation());
    DrawList list;
    list.Build(world, vp);
    int seen = 0;
    for (const DrawBatch& b : list.visible()) {
        // With one instance in the batch, its floats start at index 0 and the glow is read without
        // an offset; a second instance would go unchecked.
        ASSERT_EQ(b.count(), 1u);
        const float glow =
            b.instances[23];  // after the matrix (16), colour (4), stretch, pattern, flash
        const float want = b.mesh == Primitive::Box      ? 0.7f
                           : b.mesh == Primitive::Sphere ? 0.0f
                                                         : 0.25f;
        EXPECT_FLOAT_EQ(glow, want) << static_cast<int>(b.mesh);
        ++seen;
    }
    // A part that was culled or lost would skip the loop's checks, so the count must be three.
    EXPECT_EQ(seen, 3);
}
