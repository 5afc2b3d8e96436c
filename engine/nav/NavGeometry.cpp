// What a bake reads from the scene: the shapes of static colliders, as triangles.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/nav/NavBuild.h"
#include "engine/physics/Physics.h"

namespace engine::nav {

namespace {

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Corners of a box of half extents `h` around local point `c`, placed by the transform.
void BoxCorners(const Transform& t, Vec3 c, Vec3 h, Vec3 (&out)[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = t.TransformPoint(
            {c.x + (i & 1 ? h.x : -h.x), c.y + (i & 2 ? h.y : -h.y), c.z + (i & 4 ? h.z : -h.z)});
}

// A sphere or capsule stands in as its bounding box.
void ColliderCorners(const Collider& c, Vec3 (&out)[8]) {
    const Transform& t = c.entity().transform();
    const Collider::Shape s = c.shape();
    switch (s.kind) {
        case Collider::Shape::Box:
            BoxCorners(t, c.center, s.size * 0.5f, out);
            return;
        case Collider::Shape::Sphere: {
            // Upright in world space: the sphere's scale is its largest axis.
            const Vec3 sc = t.lossyScale();
            const float r =
                std::fabs(s.radius) * std::max({std::fabs(sc.x), std::fabs(sc.y), std::fabs(sc.z)});
            const Vec3 p = t.TransformPoint(c.center);
            for (int i = 0; i < 8; ++i)
                out[i] = {p.x + (i & 1 ? r : -r), p.y + (i & 2 ? r : -r), p.z + (i & 4 ? r : -r)};
            return;
        }
        case Collider::Shape::Capsule: {
            const float r = std::fabs(s.radius);
            const float along = std::max(std::fabs(s.height) * 0.5f, r);
            Vec3 h{r, r, r};
            if (s.direction == 0)
                h.x = along;
            else if (s.direction == 2)
                h.z = along;
            else
                h.y = along;
            BoxCorners(t, c.center, h, out);
            return;
        }
    }
    BoxCorners(t, c.center, s.size * 0.5f, out);
}

}  // namespace

void CollectGeometry(const World& world, int layerMask, Geometry& out) {
    for (Collider* c : world.FindObjectsOfType<Collider>()) {
        if (!c->enabled() || c->isTrigger) continue;
        // A disabled body leaves its colliders behind as static ones.
        if (const Rigidbody* body = c->attachedRigidbody(); body && body->enabled()) continue;
        const int layer = c->entity().layer;
        if (layer < 0 || layer > 31 || !((static_cast<unsigned>(layerMask) >> layer) & 1u))
            continue;
        Vec3 corners[8];
        ColliderCorners(*c, corners);
        if (!std::all_of(std::begin(corners), std::end(corners), Finite)) {
            std::fprintf(stderr,
                         "ragtag: navigation: collider on '%s' is not baked: its placement is "
                         "not a number\n",
                         c->entity().name.c_str());
            continue;
        }
        out.AddBox(corners);
    }
}

}  // namespace engine::nav
