#include "engine/gl/DrawList.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/Effects.h"
#include "engine/render/MeshRenderer.h"

namespace engine {

namespace {

// A collider's solid as the renderer needs it: where its centre is, how it is turned and its
// extents along its own axes (a capsule's long axis is y).
struct Fit {
    Vec3 center;
    Quat rotation;
    Vec3 extents{1, 1, 1};
    bool found = false;
    Collider::Shape::Kind kind = Collider::Shape::Box;
};

Fit FitOf(const Collider& c) {
    Fit f;
    f.found = true;
    f.center = c.center;
    Collider::Shape s = c.shape();
    f.kind = s.kind;
    switch (s.kind) {
        case Collider::Shape::Box:
            f.extents = s.size;
            break;
        case Collider::Shape::Sphere:
            f.extents = Vec3::one() * (2 * s.radius);
            break;
        case Collider::Shape::Capsule:
            f.extents = {2 * s.radius, std::max(s.height, 2 * s.radius), 2 * s.radius};
            if (s.direction == 0)
                f.rotation = Quat::AngleAxis(-90, Vec3::forward());
            else if (s.direction == 2)
                f.rotation = Quat::AngleAxis(90, Vec3::right());
            break;
    }
    return f;
}

// The local placement of a primitive fitted into `f` (unit size when nothing is fitted).
Mat4 LocalFor(Primitive p, const Fit& f, float* stretch) {
    *stretch = 0;
    Vec3 e = f.extents;
    switch (p) {
        case Primitive::Plane:
            // Fitted to a box collider, the plane is its top face.
            return Mat4::TRS(f.center + f.rotation * Vec3{0, f.found ? e.y * 0.5f : 0, 0},
                             f.rotation, {e.x, 1, e.z});
        case Primitive::Cylinder:
            return Mat4::TRS(f.center, f.rotation, {e.x, e.y * 0.5f, e.z});
        case Primitive::Capsule: {
            float r = std::max(std::min(e.x, e.z) * 0.5f, 1e-4f);
            *stretch = std::max(0.0f, e.y * 0.5f - r) / r;
            return Mat4::TRS(f.center, f.rotation, Vec3::one() * r);
        }
        default:
            return Mat4::TRS(f.center, f.rotation, e);
    }
}

Fit UnitFit(Primitive p) {
    Fit f;
    // The unit capsule is 2 tall with radius 0.5, like the capsule collider's defaults.
    // The unit cylinder is 2 tall with radius 0.5 as well.
    if (p == Primitive::Capsule || p == Primitive::Cylinder) f.extents = {1, 2, 1};
    return f;
}

Color Brighter(Color c, float t) {
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, 1};
}

void Pack(std::vector<float>& out, const Mat4& m, Color c, float stretch, float glow = 0) {
    out.insert(out.end(), m.m.begin(), m.m.end());
    out.insert(out.end(), {c.r, c.g, c.b, c.a, stretch, glow, 0, 0});
}

}  // namespace

float InstanceRadius(Primitive p, const Mat4& model, float stretch) {
    auto len = [&](int col) {
        return std::sqrt(model.at(0, col) * model.at(0, col) + model.at(1, col) * model.at(1, col) +
                         model.at(2, col) * model.at(2, col));
    };
    float s = std::max({len(0), len(1), len(2)});
    return s * (PrimitiveMesh(p).boundingRadius + stretch);
}

void DrawList::Build(const World& world, const Mat4& vp, float time) {
    // Frustum planes straight from the rows of the view-projection.
    for (int i = 0; i < 3; ++i)
        for (int sign = 0; sign < 2; ++sign) {
            float* pl = &planes_[(i * 2 + sign) * 4];
            float k = sign ? -1.0f : 1.0f;
            for (int c = 0; c < 4; ++c) pl[c] = vp.at(3, c) + k * vp.at(i, c);
            float n = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
            if (n > 0)
                for (int c = 0; c < 4; ++c) pl[c] /= n;
        }
    for (auto& b : visibleSlots_) b.instances.clear();
    for (auto& b : casterSlots_) b.instances.clear();
    casterBounds_ = {};
    footprints_.clear();
    billboards_.clear();
    visibleCount_ = culledCount_ = 0;

    // One walk down the hierarchy, carrying each entity's world matrix: cheaper than asking
    // every transform for its world placement (each of which climbs to the root).
    static const ComponentInfo* meshInfo = Registry::FindComponent("MeshRenderer");
    static const ComponentInfo* effectInfos[] = {Registry::FindComponent("ParticleSystem"),
                                                 Registry::FindComponent("TrailRenderer"),
                                                 Registry::FindComponent("Aura")};
    const auto& shown = world.shownPoses();
    auto walk = [&](auto&& self, const Entity& e, const Mat4& parent) -> void {
        if (!e.activeInHierarchy() || e.isDestroyed()) return;
        const Transform& t = e.transform();
        Mat4 world = parent * Mat4::TRS(t.localPosition(), t.localRotation(), t.localScale());
        if (!shown.empty())
            if (auto pose = shown.find(&e); pose != shown.end())
                world = Mat4::TRS(pose->second.position, pose->second.rotation, t.lossyScale());
        bool effects = false;
        for (auto& c : e.components()) {
            if (!c->enabled() || c->isDestroyed()) continue;
            const ComponentInfo* info = c->info();
            if (info == meshInfo)
                AddRenderer(static_cast<const MeshRenderer&>(*c), world);
            else if (info == effectInfos[0] || info == effectInfos[1] || info == effectInfos[2])
                effects = true;
        }
        if (effects) AddEffects(e, time);
        for (auto& child : e.children()) self(self, *child, world);
    };
    for (auto& root : world.roots()) walk(walk, *root, Mat4::Identity());
    AddMarkers();

    visible_.clear();
    casters_.clear();
    for (int pass = 0; pass < 2; ++pass)  // opaque first, then transparent
        for (int p = 0; p < kPrimitiveCount; ++p) {
            DrawBatch& b = visibleSlots_[p * 2 + pass];
            if (b.instances.empty()) continue;
            b.mesh = static_cast<Primitive>(p);
            b.transparent = pass == 1;
            visible_.push_back(b);
        }
    for (int p = 0; p < kPrimitiveCount; ++p) {
        DrawBatch& b = casterSlots_[p * 2];
        if (b.instances.empty()) continue;
        b.mesh = static_cast<Primitive>(p);
        casters_.push_back(b);
    }
}

void DrawList::Emit(const Item& it) {
    float r = InstanceRadius(it.mesh, it.model, it.stretch);
    Vec3 c{it.model.at(0, 3), it.model.at(1, 3), it.model.at(2, 3)};
    bool transparent = it.color.a < 0.999f;
    if (it.shadow && !transparent) {
        Pack(casterSlots_[static_cast<int>(it.mesh) * 2].instances, it.model, it.color, it.stretch,
             it.glow);
        casterBounds_.Add(c, r);
    }
    for (int i = 0; i < 6; ++i) {
        const float* pl = &planes_[i * 4];
        if (pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3] < -r) {
            ++culledCount_;
            return;
        }
    }
    ++visibleCount_;
    Pack(visibleSlots_[static_cast<int>(it.mesh) * 2 + (transparent ? 1 : 0)].instances, it.model,
         it.color, it.stretch, it.glow);
}

DrawList::Footprint& DrawList::FootprintOf(const MeshRenderer& owner) {
    // Parts of one figure come one after another in hierarchy order: look from the back.
    for (auto it = footprints_.rbegin(); it != footprints_.rend(); ++it)
        if (it->owner == &owner) return *it;
    footprints_.push_back({&owner, {}});
    return footprints_.back();
}

void DrawList::AddRenderer(const MeshRenderer& r, const Mat4& world) {
    const std::vector<Material>& slots = r.drawnMaterials();
    const Entity& e = r.entity();
    if (r.mesh == "collider") {
        for (auto& c : e.components())
            if (auto* col = dynamic_cast<const Collider*>(c.get());
                col && col->enabled() && !col->isDestroyed())
                AddCollider(r, *col, slots, world);
        return;
    }
    Primitive p = Primitive::Box;
    PrimitiveFromName(r.mesh, &p);  // content meshes draw as boxes until they exist
    float stretch = 0;
    Mat4 model = world * LocalFor(p, UnitFit(p), &stretch);
    Color color = slots.empty() ? Color{} : slots[0].color;
    Emit({p, model, color, stretch, r.castShadows, slots.empty() ? 0 : slots[0].glow});
    const MeshRenderer* owner = r.materials.empty() && r.materialsOf ? r.materialsOf.get() : &r;
    if (!slots.empty() && slots[0].marker != MarkerShape::None) {
        Vec3 c{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
        FootprintOf(*owner).bounds.Add(c, InstanceRadius(p, model, stretch));
    }
}

// A part drawn from a collider wears slot 0. Armour shows where the slots have it: a box part
// (hip, chest) wears a band in slot 1, a sphere part (a head) a helmet in slot 2.
void DrawList::AddCollider(const MeshRenderer& r, const Collider& col,
                           const std::vector<Material>& slots, const Mat4& world) {
    Fit f = FitOf(col);
    Primitive p = f.kind == Collider::Shape::Sphere    ? Primitive::Sphere
                  : f.kind == Collider::Shape::Capsule ? Primitive::Capsule
                                                       : Primitive::Box;
    float stretch = 0;
    Mat4 model = world * LocalFor(p, f, &stretch);
    Color body = slots.empty() ? Color{} : slots[0].color;
    Emit({p, model, body, stretch, r.castShadows, slots.empty() ? 0 : slots[0].glow});
    if (p == Primitive::Box && slots.size() >= 2) {
        Fit band = f;
        band.extents = {f.extents.x * 1.06f, f.extents.y * 0.45f, f.extents.z * 1.12f};
        float s = 0;
        Emit({p, world * LocalFor(p, band, &s), slots[1].color, 0, r.castShadows, slots[1].glow});
    } else if (p == Primitive::Sphere && slots.size() >= 3) {
        Fit helmet = f;
        helmet.center = f.center + f.rotation * Vec3{0, f.extents.y * 0.18f, 0};
        helmet.extents = {f.extents.x * 1.1f, f.extents.y * 0.8f, f.extents.z * 1.1f};
        float s = 0;
        Emit({p, world * LocalFor(p, helmet, &s), slots[2].color, 0, r.castShadows, slots[2].glow});
    }
    if (!slots.empty() && slots[0].marker != MarkerShape::None) {
        const MeshRenderer* owner = r.materials.empty() && r.materialsOf ? r.materialsOf.get() : &r;
        Vec3 c{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
        FootprintOf(*owner).bounds.Add(c, InstanceRadius(p, model, stretch));
    }
}

// One marker per figure: under the renderer whose slot 0 asks for it, on the lowest point of
// every part that wears its materials, as wide as they stand.
void DrawList::AddMarkers() {
    for (const Footprint& f : footprints_) {
        if (f.bounds.empty() || f.owner->isDestroyed()) continue;
        const std::vector<Material>& slots = f.owner->drawnMaterials();
        if (slots.empty()) continue;
        const Material& m = slots[0];
        Vec3 centre = f.owner->entity().transform().position();
        float wide = std::max(f.bounds.max.x - f.bounds.min.x, f.bounds.max.z - f.bounds.min.z);
        float size = std::clamp(wide * 0.9f, 0.7f, 4.0f);
        Vec3 at{centre.x, f.bounds.min.y + 0.04f, centre.z};
        Primitive p = m.marker == MarkerShape::Disc ? Primitive::Disc : Primitive::Diamond;
        Emit({p, Mat4::TRS(at, Quat::identity(), {size, 1, size}), Brighter(m.color, 0.45f), 0,
              false});
    }
}

void DrawList::AddEffects(const Entity& e, float time) {
    for (auto& c : e.components()) {
        if (!c->enabled() || c->isDestroyed()) continue;
        if (auto* ps = dynamic_cast<const ParticleSystem*>(c.get())) {
            for (const Particle& p : ps->particles()) {
                float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
                Color col = Color::Lerp(ps->color, ps->endColor, t);
                float size = ps->size * (1 - 0.5f * t) * 0.5f;
                billboards_.insert(billboards_.end(), {p.position.x, p.position.y, p.position.z,
                                                       size, col.r, col.g, col.b, col.a});
            }
        } else if (auto* tr = dynamic_cast<const TrailRenderer*>(c.get())) {
            const auto& pts = tr->points();
            float step = std::max(tr->width * 0.35f, 0.01f);
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                // Dots close enough to read as a ribbon, thinning and fading with age.
                Vec3 a = pts[i].position, b = pts[i + 1].position;
                int n = std::clamp(static_cast<int>(Vec3::Distance(a, b) / step), 1, 64);
                for (int k = 0; k < n; ++k) {
                    float u = static_cast<float>(k) / static_cast<float>(n);
                    float age = pts[i].age + (pts[i + 1].age - pts[i].age) * u;
                    float life = 1 - std::clamp(age / std::max(tr->time, 1e-3f), 0.0f, 1.0f);
                    Vec3 at = Vec3::Lerp(a, b, u);
                    billboards_.insert(billboards_.end(),
                                       {at.x, at.y, at.z, tr->width * 0.5f * (0.3f + 0.7f * life),
                                        tr->color.r, tr->color.g, tr->color.b, tr->color.a * life});
                }
            }
        } else if (auto* aura = dynamic_cast<const Aura*>(c.get())) {
            float breath = 0.5f + 0.5f * std::sin(time * aura->pulse * 6.2831853f);
            float size = 2 * aura->radius * (0.92f + 0.08f * breath);
            Color col = aura->color;
            col.a = std::min(col.a * (0.75f + 0.25f * breath), 0.99f);
            Vec3 at = e.transform().position();
            Emit({Primitive::Disc,
                  Mat4::TRS({at.x, at.y + 0.05f, at.z}, Quat::identity(), {size, 1, size}), col, 0,
                  false});
        }
    }
}

}  // namespace engine
