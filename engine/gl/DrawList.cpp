/*
 * Turns entity hierarchies into flat lists for drawing: instances batched by primitive, shadow
 * casters, billboards, point lights and bounds. A build runs Begin, one Walk per root and then
 * Finish, with bursts and light picking in between for a whole world. Begin must come first,
 * because Emit and PickLights test against the frustum planes it stores and the lists it clears.
 * Solid shapes pass through Emit, which bounds, culls and packs them, while particles, trails and
 * bursts go straight into the billboard list. Ground markers depend on footprints gathered during
 * the walk, so Finish adds them before it copies the filled slots out.
 */
#include "engine/gl/DrawList.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Registry.h"
#include "engine/core/Time.h"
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

// The result is in the collider's local space; the entity's scale comes in later, when the caller
// multiplies by its world matrix.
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
            // A capsule is never shorter than its own diameter. Radius 0.75 with height 1 gives
            // 1.5 on each axis, which LocalFor turns into a plain ball with stretch 0.
            f.extents = {2 * s.radius, std::max(s.height, 2 * s.radius), 2 * s.radius};
            // The extents keep the length on y, so the rotation lays y along x for direction 0 and
            // along z for direction 2. Other values leave it upright.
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
        // Height is halved because the unit mesh is already 2 tall: an extent of 2 gives a y scale
        // of 1.
        case Primitive::Cylinder:
            return Mat4::TRS(f.center, f.rotation, {e.x, e.y * 0.5f, e.z});
        case Primitive::Capsule: {
            // The scale is uniform so that the caps stay round, and the extra length travels
            // separately as stretch, measured in radii. Extents {1, 2, 1} give r = 0.5 and stretch
            // (1 - 0.5) / 0.5 = 1. The lower limit on r keeps that division finite for a flat
            // collider.
            float r = std::max(std::min(e.x, e.z) * 0.5f, 1e-4f);
            *stretch = std::max(0.0f, e.y * 0.5f - r) / r;
            return Mat4::TRS(f.center, f.rotation, Vec3::one() * r);
        }
        default:
            return Mat4::TRS(f.center, f.rotation, e);
    }
}

// Leaves found false, so that LocalFor puts an unfitted plane through the origin instead of
// lifting it to the top of a box.
Fit UnitFit(Primitive p) {
    Fit f;
    // The unit capsule is 2 tall with radius 0.5, like the capsule collider's defaults.
    // The unit cylinder is 2 tall with radius 0.5 as well.
    if (p == Primitive::Capsule || p == Primitive::Cylinder) f.extents = {1, 2, 1};
    return f;
}

// Moves each channel the fraction t of its way to white, so 0.2 at t = 0.45 becomes 0.56. Alpha is
// forced to 1, which makes Emit treat the result as opaque.
Color Brighter(Color c, float t) {
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, 1};
}

// Appends one instance: the matrix in its storage order, then eight floats. Whatever reads the
// buffer depends on this order and count, so both sides have to change together.
void Pack(std::vector<float>& out, const Mat4& m, Color c, float stretch, MaterialPattern pattern,
          float flash, float glow) {
    out.insert(out.end(), m.m.begin(), m.m.end());
    out.insert(out.end(), {c.r, c.g, c.b, c.a, stretch, static_cast<float>(pattern), flash, glow});
}

// How strongly a renderer's figure flashes from a hit at `time`.
float FlashOf(const MeshRenderer& owner, float time) {
    // Stays at 1 until 0.12 s before flashUntil, then falls linearly to 0; with 0.06 s left it is
    // 0.5.
    return std::clamp((owner.flashUntil - time) / 0.12f, 0.0f, 1.0f);
}

// A direction from a seed, uniform on the sphere with an upward lean.
Vec3 SeedDirection(std::uint32_t& seed, float lift) {
    // A xorshift step that advances the caller's seed, so successive calls continue one sequence.
    // The seed must not be zero, since zero maps to itself. The top 24 bits divided by 2^24 fit a
    // float exactly and stay below 1.
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Uniform height plus uniform angle gives an even spread over the sphere; picking two uniform
    // angles would crowd the poles.
    float z = next() * 2 - 1, a = next() * 6.2831853f;
    float s = std::sqrt(std::max(0.0f, 1 - z * z));
    // Upward directions keep their height, while downward ones are raised. With lift 0.6, z = 0.5
    // stays 0.5 but z = -0.5 becomes 0.3 - 0.2 = 0.1. The vector is not normalised again, so
    // raised directions can be shorter than 1.
    return Vec3{s * std::cos(a), std::fabs(z) * lift + (1 - lift) * z, s * std::sin(a)};
}

}  // namespace

// Radius of a sphere around the drawn instance. The longest matrix column is the largest axis
// scale, so uneven scaling overestimates rather than cuts. Stretch is in mesh units and is
// therefore added before scaling: scale 0.5 with stretch 1 adds 0.5.
float InstanceRadius(Primitive p, const Mat4& model, float stretch) {
    auto len = [&](int col) {
        return std::sqrt(model.at(0, col) * model.at(0, col) + model.at(1, col) * model.at(1, col) +
                         model.at(2, col) * model.at(2, col));
    };
    float s = std::max({len(0), len(1), len(2)});
    return s * (PrimitiveMesh(p).boundingRadius + stretch);
}

void DrawList::Begin(const Mat4& vp) {
    // Frustum planes straight from the rows of the view-projection.
    for (int i = 0; i < 3; ++i)
        for (int sign = 0; sign < 2; ++sign) {
            float* pl = &planes_[(i * 2 + sign) * 4];
            float k = sign ? -1.0f : 1.0f;
            // A point is inside when w + x and w - x are both at least 0, and likewise for y and
            // z, so each pair of planes is the last row plus or minus row i. Positive values lie
            // inside.
            for (int c = 0; c < 4; ++c) pl[c] = vp.at(3, c) + k * vp.at(i, c);
            // With a unit normal the plane equation yields a true distance, which Emit and
            // PickLights can compare with a radius or a light's range.
            float n = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
            if (n > 0)
                for (int c = 0; c < 4; ++c) pl[c] /= n;
        }
    // Only the contents are cleared; the vectors keep their capacity, so later builds can refill
    // them without allocating again.
    for (auto& b : visibleSlots_) b.instances.clear();
    for (auto& b : casterSlots_) b.instances.clear();
    casterBounds_ = {};
    bounds_ = {};
    footprints_.clear();
    billboards_.clear();
    lights_.clear();
    dressed_ = false;
    visibleCount_ = culledCount_ = 0;
}

// Starts from the identity, so a root's own local transform counts but any parents above it do
// not. Without withEffects, effects, scenery and point lights are left out and only mesh renderers
// are gathered.
void DrawList::Walk(const Entity& root, float time, bool withEffects,
                    const std::unordered_map<const Entity*, ShownPose>* shown) {
    time_ = time;
    // One walk down the hierarchy, carrying each entity's world matrix: cheaper than asking
    // every transform for its world placement (each of which climbs to the root).
    static const ComponentInfo* meshInfo = Registry::FindComponent("MeshRenderer");
    // Looked up once, on the first call; after that each component's type test is a pointer
    // comparison instead of a dynamic_cast.
    static const ComponentInfo* effectInfos[] = {
        Registry::FindComponent("ParticleSystem"), Registry::FindComponent("TrailRenderer"),
        Registry::FindComponent("Aura"), Registry::FindComponent("Blast")};
    static const ComponentInfo* envInfo = Registry::FindComponent("Environment");
    static const ComponentInfo* lightInfo = Registry::FindComponent("PointLight");
    auto walk = [&](auto&& self, const Entity& e, const Mat4& parent) -> void {
        // Returning here skips the children too, so an inactive or destroyed entity hides its
        // whole subtree.
        if (!e.activeInHierarchy() || e.isDestroyed()) return;
        const Transform& t = e.transform();
        Mat4 world = parent * Mat4::TRS(t.localPosition(), t.localRotation(), t.localScale());
        if (shown && !shown->empty())
            if (auto pose = shown->find(&e); pose != shown->end())
                world = Mat4::TRS(pose->second.position, pose->second.rotation, t.lossyScale());
        // AddEffects scans the components itself, so a flag lets it run once per entity; calling
        // it per effect component would draw each effect several times.
        bool effects = false;
        for (auto& c : e.components()) {
            if (!c->enabled() || c->isDestroyed()) continue;
            const ComponentInfo* info = c->info();
            if (info == meshInfo)
                AddRenderer(static_cast<const MeshRenderer&>(*c), world);
            else if (info == effectInfos[0] || info == effectInfos[1] || info == effectInfos[2] ||
                     info == effectInfos[3])
                effects = true;
            else if (info == envInfo && !dressed_ && withEffects) {
                // The first environment dresses the world, as the first one lights it.
                dressed_ = true;
                const auto& env = static_cast<const Environment&>(*c);
                // dressed_ is already set, so a first environment without dressing still keeps
                // later ones from adding theirs. The flag lasts across the roots of one build,
                // until the next Begin.
                if (env.dressing) AddScenery(env);
            } else if (info == lightInfo && withEffects) {
                const auto& l = static_cast<const PointLight&>(*c);
                // Intensity is folded into the colour here, so later stages handle only colour and
                // range.
                Color col{l.color.r * l.intensity, l.color.g * l.intensity,
                          l.color.b * l.intensity};
                lights_.push_back({{world.at(0, 3), world.at(1, 3), world.at(2, 3)}, col, l.range});
            }
        }
        if (effects && withEffects) AddEffects(e, time);
        for (auto& child : e.children()) self(self, *child, world);
    };
    walk(walk, root, Mat4::Identity());
}

void DrawList::Finish() {
    // Markers go through Emit into the same slots, so they must be added before the slots are
    // copied.
    AddMarkers();
    visible_.clear();
    casters_.clear();
    for (int pass = 0; pass < 2; ++pass)  // opaque first, then transparent
        for (int p = 0; p < kPrimitiveCount; ++p) {
            // Must match the index used in Emit: even slots are opaque, odd ones transparent.
            // Because the pass is the outer loop, opaque batches of all primitives precede the
            // first transparent one.
            DrawBatch& b = visibleSlots_[p * 2 + pass];
            if (b.instances.empty()) continue;
            b.mesh = static_cast<Primitive>(p);
            b.transparent = pass == 1;
            visible_.push_back(b);
        }
    for (int p = 0; p < kPrimitiveCount; ++p) {
        // Emit files only opaque instances as casters, so the odd caster slots stay empty and are
        // not read.
        DrawBatch& b = casterSlots_[p * 2];
        if (b.instances.empty()) continue;
        b.mesh = static_cast<Primitive>(p);
        casters_.push_back(b);
    }
}

void DrawList::Build(const World& world, const Mat4& vp, float time) {
    recolour_ = nullptr;
    recolourMaterials_ = nullptr;
    Begin(vp);
    for (auto& root : world.roots()) Walk(*root, time, true, &world.shownPoses());
    AddBursts(world);
    // Runs after all roots are walked, since each of them may add lights and the limit applies to
    // the whole world.
    PickLights(vp);
    Finish();
}

void DrawList::BuildTree(const Entity& root, const MeshRenderer* recolour,
                         const std::vector<Material>* materials) {
    // Recolouring needs a replacement list; without one the renderer to recolour is ignored and
    // the tree keeps its own materials.
    recolour_ = materials ? recolour : nullptr;
    recolourMaterials_ = materials;
    // A view that culls nothing: the picture's camera is fitted to what is gathered.
    Begin(Mat4::Ortho(-1e4f, 1e4f, -1e4f, 1e4f, -1e4f, 1e4f));
    Walk(root, 0, false);
    Finish();
    // Both pointers are borrowed from the caller and are dropped here so they cannot outlive the
    // call.
    recolour_ = nullptr;
    recolourMaterials_ = nullptr;
}

void DrawList::Emit(const Item& it) {
    float r = InstanceRadius(it.mesh, it.model, it.stretch);
    Vec3 c{it.model.at(0, 3), it.model.at(1, 3), it.model.at(2, 3)};
    // Grown before culling, so the bounds also cover instances outside the view.
    bounds_.Add(c, r);
    bool transparent = it.color.a < 0.999f;
    // Casters are filed before the frustum test, because an object out of view can still throw its
    // shadow into it. Transparent instances cast none.
    if (it.shadow && !transparent) {
        Pack(casterSlots_[static_cast<int>(it.mesh) * 2].instances, it.model, it.color, it.stretch,
             it.pattern, 0, 0);
        casterBounds_.Add(c, r);
    }
    for (int i = 0; i < 6; ++i) {
        const float* pl = &planes_[i * 4];
        // Culled only when the whole sphere is behind one plane: at distance -3 a radius of 2 is
        // dropped and a radius of 4 is kept.
        if (pl[0] * c.x + pl[1] * c.y + pl[2] * c.z + pl[3] < -r) {
            ++culledCount_;
            return;
        }
    }
    ++visibleCount_;
    Pack(visibleSlots_[static_cast<int>(it.mesh) * 2 + (transparent ? 1 : 0)].instances, it.model,
         it.color, it.stretch, it.pattern, it.flash, it.glow);
}

DrawList::Footprint& DrawList::FootprintOf(const MeshRenderer& owner) {
    // Parts of one figure come one after another in hierarchy order: look from the back.
    for (auto it = footprints_.rbegin(); it != footprints_.rend(); ++it)
        if (it->owner == &owner) return *it;
    // Adding an entry may move the others, so a returned reference should be used at once and not
    // held across another call.
    footprints_.push_back({&owner, {}});
    return footprints_.back();
}

void DrawList::AddRenderer(const MeshRenderer& r, const Mat4& world) {
    // Compared by address, not content: the swap reaches the recoloured renderer and any other
    // whose drawnMaterials refers to that same vector, but not one that merely has equal
    // materials.
    const std::vector<Material>& slots = recolour_ && &r.drawnMaterials() == &recolour_->materials
                                             ? *recolourMaterials_
                                             : r.drawnMaterials();
    const Entity& e = r.entity();
    // Done before the collider branch returns, so worn parts are drawn for either kind of mesh.
    if (!r.parts.empty()) AddParts(r, slots, world);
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
    // A renderer without materials of its own that borrows another's is credited to the lender.
    // Flash and footprint then belong to the whole figure, so its parts flash together and share
    // one marker.
    const MeshRenderer* owner = r.materials.empty() && r.materialsOf ? r.materialsOf.get() : &r;
    Emit({p, model, color, stretch, r.castShadows,
          slots.empty() ? MaterialPattern::None : slots[0].pattern, FlashOf(*owner, time_),
          slots.empty() ? 0 : slots[0].glow});
    if (!slots.empty() && slots[0].marker != MarkerShape::None) {
        Vec3 c{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
        FootprintOf(*owner).bounds.Add(c, InstanceRadius(p, model, stretch));
    }
}

// Worn parts stay out of the ground marker's footprint: a figure's marker is as wide as its
// body, whatever it carries.
void DrawList::AddParts(const MeshRenderer& r, const std::vector<Material>& slots,
                        const Mat4& world) {
    for (const MeshPart& part : r.parts) {
        Primitive p = Primitive::Box;
        PrimitiveFromName(part.mesh, &p);
        float stretch = 0;
        // Read right to left: the primitive's own placement first, then the part's place on the
        // entity, then the entity's place in the world.
        Mat4 model = world * Mat4::TRS(part.position, part.rotation, part.scale) *
                     LocalFor(p, UnitFit(p), &stretch);
        Color color = part.color;
        // A slot that is negative or past the end falls back to the part's own colour.
        if (part.slot >= 0 && static_cast<std::size_t>(part.slot) < slots.size())
            color = slots[static_cast<std::size_t>(part.slot)].color;
        Emit({p, model, color, stretch, r.castShadows});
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
    const MeshRenderer* owner = r.materials.empty() && r.materialsOf ? r.materialsOf.get() : &r;
    const float flash = FlashOf(*owner, time_);
    Emit({p, model, body, stretch, r.castShadows,
          slots.empty() ? MaterialPattern::None : slots[0].pattern, flash,
          slots.empty() ? 0 : slots[0].glow});
    if (p == Primitive::Box && slots.size() >= 2) {
        Fit band = f;
        // Slightly wider and deeper than the body, so the band stands out from its surface, but
        // lower, so the body shows above and below. A unit box gets a band of 1.06 by 0.45 by
        // 1.12.
        band.extents = {f.extents.x * 1.06f, f.extents.y * 0.45f, f.extents.z * 1.12f};
        float s = 0;
        Emit({p, world * LocalFor(p, band, &s), slots[1].color, 0, r.castShadows, slots[1].pattern,
              flash, slots[1].glow});
    } else if (p == Primitive::Sphere && slots.size() >= 3) {
        Fit helmet = f;
        // For a head of diameter 1 the helmet is centred 0.18 up and is 0.8 high. It spans -0.22
        // to 0.58, covering the crown at 0.5 and leaving the lower face bare.
        helmet.center = f.center + f.rotation * Vec3{0, f.extents.y * 0.18f, 0};
        helmet.extents = {f.extents.x * 1.1f, f.extents.y * 0.8f, f.extents.z * 1.1f};
        float s = 0;
        Emit({p, world * LocalFor(p, helmet, &s), slots[2].color, 0, r.castShadows,
              slots[2].pattern, flash, slots[2].glow});
    }
    if (!slots.empty() && slots[0].marker != MarkerShape::None) {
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
        // The marker is slightly narrower than the footprint, within limits: 2 wide gives 1.8, 0.5
        // is raised to 0.7 and 6 is held at 4.
        float size = std::clamp(wide * 0.9f, 0.7f, 4.0f);
        // Centred on the owner's transform rather than on the footprint, so a limb stretched to
        // one side widens the marker without shifting it.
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
                // Shrinks to half over the particle's life: a size of 1 is written as 0.5 at birth
                // and 0.25 at the end.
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
                // Width 0.2 gives a step of 0.07, so points 0.4 apart get 5 dots. At least one dot
                // is drawn for coinciding points, and the cap of 64 limits the cost of a long
                // jump.
                int n = std::clamp(static_cast<int>(Vec3::Distance(a, b) / step), 1, 64);
                for (int k = 0; k < n; ++k) {
                    // u stops short of 1, because the segment's end point is the next segment's
                    // first dot and would otherwise be drawn twice.
                    float u = static_cast<float>(k) / static_cast<float>(n);
                    float age = pts[i].age + (pts[i + 1].age - pts[i].age) * u;
                    float life = 1 - std::clamp(age / std::max(tr->time, 1e-3f), 0.0f, 1.0f);
                    Vec3 at = Vec3::Lerp(a, b, u);
                    billboards_.insert(billboards_.end(),
                                       {at.x, at.y, at.z, tr->width * 0.5f * (0.3f + 0.7f * life),
                                        tr->color.r, tr->color.g, tr->color.b, tr->color.a * life});
                }
            }
        } else if (auto* blast = dynamic_cast<const Blast*>(c.get())) {
            float radius = 0;
            Color col;
            if (!blast->Now(&radius, &col)) continue;
            col.a = std::min(col.a, 0.99f);  // always drawn see-through
            Vec3 at = e.transform().position();
            if (blast->shape == BlastShape::Ring) {
                // The ring is laid 0.6 below the blast but not under height 0, then raised by
                // 0.08: a blast at height 1 puts it at 0.48, one at 0.3 puts it at 0.08.
                Emit({Primitive::Disc,
                      Mat4::TRS({at.x, std::max(at.y - 0.6f, 0.0f) + 0.08f, at.z}, Quat::identity(),
                                {radius * 2, 1, radius * 2}),
                      col, 0, false, MaterialPattern::Ring, 0});
            } else {
                bool smoke = blast->shape == BlastShape::Smoke;
                Vec3 centre = smoke ? Vec3{at.x, at.y + radius * 0.35f, at.z} : at;
                Emit({Primitive::Sphere,
                      Mat4::TRS(centre, Quat::identity(), Vec3::one() * (radius * 2)), col, 0,
                      false, smoke ? MaterialPattern::Smoke : MaterialPattern::Fire, 0});
            }
        } else if (auto* aura = dynamic_cast<const Aura*>(c.get())) {
            // Swings between 0 and 1, pulse times per second. It moves the size between 92 and 100
            // percent and the alpha between 75 and 100 percent.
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

void DrawList::AddScenery(const Environment& env) {
    // The pieces' matrices are used as they are, without the environment entity's own transform.
    for (const SceneryPiece& p : env.scenery())
        Emit({p.mesh, p.model, p.color, p.stretch, p.shadow, p.pattern, 0});
    const auto& l = env.sceneryLights();
    lights_.insert(lights_.end(), l.begin(), l.end());
}

// Dots of the pool's bursts, from their age alone: each flies out from its seed's direction,
// slowed by drag, and fades.
void DrawList::AddBursts(const World& world) {
    const float now = Time::time();
    for (const effects::BurstRecord& b : effects::Bursts()) {
        if (b.world != &world) continue;
        float life = effects::BurstLifetime(b.kind);
        float t = now - b.born;
        if (t < 0 || t > life) continue;
        float u = t / life;
        // A copy, so each frame replays the same random sequence and every dot keeps its direction
        // and speed without any stored state.
        std::uint32_t seed = b.seed;
        // These values serve sparks; dust and puffs replace them below.
        int count = 14;
        float speed = 9, drag = 7, gravity = -6, size = 0.22f;
        Color from{1, 0.95f, 0.6f, 1}, to{1, 0.45f, 0.1f, 0};
        if (b.kind == BurstKind::Dust) {
            count = 8, speed = 2.5f, drag = 4, gravity = 0.5f, size = 0.35f;
            from = {0.75f, 0.68f, 0.55f, 0.7f}, to = {0.7f, 0.65f, 0.55f, 0};
        } else if (b.kind == BurstKind::Puff) {
            count = 16, speed = 3, drag = 3, gravity = 1.2f, size = 0.9f;
            from = {0.92f, 0.92f, 0.95f, 0.75f}, to = {0.75f, 0.75f, 0.8f, 0};
        }
        // Distance covered per unit of starting speed when drag decays it exponentially. It levels
        // off at 1 / drag, so sparks at speed 9 and drag 7 fly at most about 1.29.
        float travel = (1 - std::exp(-drag * t)) / drag;
        Color col = Color::Lerp(from, to, u);
        if (b.kind == BurstKind::Sparks && u < 0.4f) {
            // The moment of contact: one bright star that shrinks away.
            float k = 1 - u / 0.4f;
            billboards_.insert(billboards_.end(),
                               {b.at.x, b.at.y, b.at.z, 0.55f * k, 1, 1, 0.85f, 0.9f * k});
        }
        for (int i = 0; i < count; ++i) {
            Vec3 dir = SeedDirection(seed, 0.6f);
            // Reuses bits of the seed as SeedDirection left it, giving each dot between 0.6 and 1
            // of the full speed.
            float k = 0.6f + 0.4f * static_cast<float>((seed >> 4) & 255) / 255.0f;
            Vec3 p = b.at + dir * (speed * k * travel);
            p.y += 0.5f * gravity * t * t;
            // Sparks shrink to nothing, while dust and puffs swell from 0.6 to 1.4 times their
            // size as they fade.
            float s = b.kind == BurstKind::Sparks ? size * (1 - u) : size * (0.6f + 0.8f * u);
            billboards_.insert(billboards_.end(), {p.x, p.y, p.z, s, col.r, col.g, col.b, col.a});
        }
    }
}

void DrawList::PickLights(const Mat4&) {
    std::vector<PointLightData> seen;
    for (const PointLightData& l : lights_) {
        bool outside = false;
        for (int i = 0; i < 6 && !outside; ++i) {
            const float* pl = &planes_[i * 4];
            // A light counts as outside only when its whole range is: 5 units behind a plane with
            // range 8 it still reaches into the view.
            outside = pl[0] * l.position.x + pl[1] * l.position.y + pl[2] * l.position.z + pl[3] <
                      -l.range;
        }
        if (!outside) seen.push_back(l);
        // Lights are kept in the order they were gathered, not by distance or brightness, so
        // beyond the limit the later ones are dropped.
        if (seen.size() == kMaxPointLights) break;
    }
    lights_.swap(seen);
}

}  // namespace engine
