#pragma once
// What one frame draws: every visible mesh of the world as instances, batched by primitive so
// that a whole army is a handful of instanced draw calls. Built on the CPU without GL, so it is
// tested and measured on its own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/World.h"
#include "engine/render/Environment.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Meshes.h"
#include "engine/render/RenderMath.h"

namespace engine {

class World;
class Entity;

class Collider;

// Per instance, as the vertex shader reads it: the model matrix (16 floats, column-major),
// the colour (4), then the capsule stretch, the material's pattern, the hit flash (0 to 1) and
// the glow (0 to 1) (4).
inline constexpr int kFloatsPerInstance = 24;

struct DrawBatch {
    Primitive mesh = Primitive::Box;
    bool transparent = false;
    std::vector<float> instances;  // kFloatsPerInstance each
    std::size_t count() const { return instances.size() / kFloatsPerInstance; }
};

struct Bounds {
    Vec3 min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
    bool empty() const { return min.x > max.x; }
    void Add(Vec3 c, float r) {
        min = {std::min(min.x, c.x - r), std::min(min.y, c.y - r), std::min(min.z, c.z - r)};
        max = {std::max(max.x, c.x + r), std::max(max.y, c.y + r), std::max(max.z, c.z + r)};
    }
};

class DrawList {
public:
    // Gathers the world's renderers and effects at `time` seconds (auras breathe with it);
    // instances outside the view-projection's frustum are left
    // out of the visible batches (shadow casters are kept for the shadow pass regardless).
    void Build(const World& world, const Mat4& viewProjection, float time = 0);
    // The same for one tree on its own (a picture of a template), nothing culled and no
    // effects, with `recolour`'s slots (and those of every renderer wearing them) replaced by
    // `materials`. bounds() is then where it all stands.
    void BuildTree(const Entity& root, const MeshRenderer* recolour,
                   const std::vector<Material>* materials);
    const Bounds& bounds() const { return bounds_; }

    // Non-empty batches only; opaque ones first.
    const std::vector<DrawBatch>& visible() const { return visible_; }
    const std::vector<DrawBatch>& shadowCasters() const { return casters_; }
    const Bounds& casterBounds() const { return casterBounds_; }
    // Camera-facing dots (particles, trail points): x, y, z, size, r, g, b, a each.
    const std::vector<float>& billboards() const { return billboards_; }
    // Point lights of the frame, nearest to `focus` first, at most kMaxPointLights.
    const std::vector<PointLightData>& lights() const { return lights_; }
    static constexpr std::size_t kMaxPointLights = 4;
    std::size_t visibleInstances() const { return visibleCount_; }
    std::size_t culledInstances() const { return culledCount_; }

private:
    struct Item {
        Primitive mesh;
        Mat4 model;
        Color color;
        float stretch;
        bool shadow;
        MaterialPattern pattern = MaterialPattern::None;
        float flash = 0;
        float glow = 0;
    };
    // Where the parts wearing one renderer's materials stand, for its ground marker.
    struct Footprint {
        const MeshRenderer* owner;
        Bounds bounds;
    };
    void AddRenderer(const MeshRenderer& r, const Mat4& world);
    void AddCollider(const MeshRenderer& r, const Collider& c, const std::vector<Material>& slots,
                     const Mat4& world);
    void AddParts(const MeshRenderer& r, const std::vector<Material>& slots, const Mat4& world);
    void AddMarkers();
    void AddEffects(const Entity& e, float time);
    void AddScenery(const Environment& env);
    void AddBursts(const World& world);
    void PickLights(const Mat4& viewProjection);
    void Emit(const Item& it);
    void Begin(const Mat4& viewProjection);
    // `shown`: the poses to draw bodies at (between two physics steps in slow motion); none
    // for a tree drawn on its own.
    void Walk(const Entity& root, float time, bool effects,
              const std::unordered_map<const Entity*, ShownPose>* shown = nullptr);
    void Finish();
    Footprint& FootprintOf(const MeshRenderer& owner);

    std::array<float, 24> planes_{};  // six frustum planes (a, b, c, d)
    std::array<DrawBatch, kPrimitiveCount * 2> visibleSlots_, casterSlots_;
    std::vector<DrawBatch> visible_, casters_;
    Bounds casterBounds_, bounds_;
    const MeshRenderer* recolour_ = nullptr;
    const std::vector<Material>* recolourMaterials_ = nullptr;
    std::vector<Footprint> footprints_;
    std::vector<float> billboards_;
    std::vector<PointLightData> lights_;
    float time_ = 0;
    bool dressed_ = false;  // the first environment of this build has dressed the world
    std::size_t visibleCount_ = 0, culledCount_ = 0;
};

// Bounding sphere radius of a primitive placed by `model` with `stretch`.
float InstanceRadius(Primitive p, const Mat4& model, float stretch);

}  // namespace engine
