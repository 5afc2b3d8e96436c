// The dressing beyond the battlefield's edge, per environment preset: primitives placed by a
// fixed sequence of random numbers, so every load builds the same pieces. Nothing here has a
// collider; the battlefield itself (60 x 60 m around the origin) is left free.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/render/Environment.h"

namespace engine {

namespace {

constexpr float kEdge = 30;  // half the battlefield's side

class Dresser {
public:
    Dresser(std::vector<SceneryPiece>* out, std::vector<PointLightData>* lights)
        : out_(out), lights_(lights) {}

    float Random01() {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return static_cast<float>(seed_ >> 8) / 16777216.0f;
    }
    float Range(float a, float b) { return a + (b - a) * Random01(); }

    // A box of `size` whose bottom centre stands at `at`, turned `yaw` degrees.
    void Box(Vec3 at, Vec3 size, Color c, MaterialPattern p, float yaw = 0, bool shadow = true) {
        Add(Primitive::Box, {at.x, at.y + size.y * 0.5f, at.z}, Quat::AngleAxis(yaw, Vec3::up()),
            size, c, p, shadow);
    }
    // An upright cylinder of `diameter` and `height` standing at `at`.
    void Cylinder(Vec3 at, float diameter, float height, Color c, MaterialPattern p,
                  bool shadow = true) {
        Add(Primitive::Cylinder, {at.x, at.y + height * 0.5f, at.z}, Quat::identity(),
            {diameter, height * 0.5f, diameter}, c, p, shadow);
    }
    void Sphere(Vec3 centre, Vec3 size, Color c, MaterialPattern p, bool shadow = true) {
        Add(Primitive::Sphere, centre, Quat::identity(), size, c, p, shadow);
    }
    void Add(Primitive m, Vec3 at, Quat r, Vec3 s, Color c, MaterialPattern p, bool shadow) {
        SceneryPiece piece;
        piece.mesh = m;
        piece.model = Mat4::TRS(at, r, s);
        piece.color = c;
        piece.pattern = p;
        // Only what stands near the battlefield throws a shadow that the map can hold.
        piece.shadow = shadow && std::max(std::fabs(at.x), std::fabs(at.z)) < kEdge + 25;
        out_->push_back(piece);
    }
    void Light(Vec3 at, Color c, float range) { lights_->push_back({at, c, range}); }

    // The ground beyond the edge, just under the battlefield's top.
    void Ground(Color c, MaterialPattern p) {
        Add(Primitive::Plane, {0, -0.02f, 0}, Quat::identity(), {700, 1, 700}, c, p, false);
    }

    // A point on a ring of the given radii around the battlefield, outside its edge.
    Vec3 Outside(float minDist, float maxDist) {
        for (;;) {
            float a = Random01() * 6.2831853f;
            float d = Range(minDist, maxDist);
            Vec3 p{std::cos(a) * d, 0, std::sin(a) * d};
            if (std::max(std::fabs(p.x), std::fabs(p.z)) > kEdge + 2) return p;
        }
    }

    void Tree(Vec3 at, float scale) {
        Color bark{0.36f, 0.25f, 0.16f};
        Cylinder(at, 0.7f * scale, 3.2f * scale, bark, MaterialPattern::Bark);
        float g = Range(0.8f, 1.1f);
        Color leaves{0.2f * g, 0.45f * g, 0.18f * g};
        Sphere({at.x, at.y + 4.2f * scale, at.z}, Vec3{3.6f, 3.2f, 3.6f} * scale, leaves,
               MaterialPattern::Leaves);
        Sphere({at.x + 0.9f * scale, at.y + 5.3f * scale, at.z - 0.4f * scale},
               Vec3{2.4f, 2.2f, 2.4f} * scale, leaves, MaterialPattern::Leaves);
    }
    void Rock(Vec3 at, float size) {
        float k = Range(0.85f, 1.1f);
        Color stone{0.5f * k, 0.5f * k, 0.48f * k};
        Add(Primitive::Sphere, {at.x, at.y + size * 0.25f, at.z},
            Quat::AngleAxis(Range(0, 360), Vec3::up()), {size * 1.3f, size * 0.8f, size}, stone,
            MaterialPattern::Stone, true);
    }

private:
    std::vector<SceneryPiece>* out_;
    std::vector<PointLightData>* lights_;
    std::uint32_t seed_ = 0x9e3779b9u;
};

// A fence of posts and two rails along x from `x0` to `x1` at depth `z`.
void FenceX(Dresser& d, float x0, float x1, float z, Color c) {
    for (float x = x0; x <= x1 + 0.01f; x += 3)
        d.Box({x, 0, z}, {0.25f, 1.3f, 0.25f}, c, MaterialPattern::Wood);
    for (float y : {0.45f, 1.0f})
        d.Box({(x0 + x1) * 0.5f, y, z}, {x1 - x0, 0.15f, 0.08f}, c, MaterialPattern::Wood);
}
void FenceZ(Dresser& d, float z0, float z1, float x, Color c) {
    for (float z = z0; z <= z1 + 0.01f; z += 3)
        d.Box({x, 0, z}, {0.25f, 1.3f, 0.25f}, c, MaterialPattern::Wood);
    for (float y : {0.45f, 1.0f})
        d.Box({x, y, (z0 + z1) * 0.5f}, {0.08f, 0.15f, z1 - z0}, c, MaterialPattern::Wood);
}

void DressField(Dresser& d) {
    d.Ground({0.33f, 0.55f, 0.26f}, MaterialPattern::Grass);
    // Fences round the battlefield, a gap in each side.
    Color fence{0.58f, 0.45f, 0.3f};
    for (float z : {-kEdge - 1.5f, kEdge + 1.5f}) {
        FenceX(d, -kEdge - 1.5f, -4, z, fence);
        FenceX(d, 4, kEdge + 1.5f, z, fence);
    }
    for (float x : {-kEdge - 1.5f, kEdge + 1.5f}) {
        FenceZ(d, -kEdge - 1.5f, -4, x, fence);
        FenceZ(d, 4, kEdge + 1.5f, x, fence);
    }
    for (int i = 0; i < 46; ++i) d.Tree(d.Outside(36, 75), d.Range(0.9f, 1.6f));
    for (int i = 0; i < 22; ++i) d.Rock(d.Outside(33, 60), d.Range(0.6f, 1.8f));
    // Hills on the horizon.
    for (int i = 0; i < 14; ++i) {
        float a = static_cast<float>(i) / 14 * 6.2831853f + d.Range(0, 0.3f);
        float r = d.Range(120, 170);
        float w = d.Range(50, 90);
        d.Sphere({std::cos(a) * r, -2, std::sin(a) * r}, {w, d.Range(18, 34), w * 0.8f},
                 {0.3f, 0.5f, 0.28f}, MaterialPattern::Grass, false);
    }
}

void DressHouse(Dresser& d) {
    d.Ground({0.62f, 0.44f, 0.28f}, MaterialPattern::Planks);
    // The room's walls, a skirting board along their feet.
    Color wall{0.86f, 0.8f, 0.68f};
    Color skirting{0.95f, 0.93f, 0.88f};
    const float room = 75;
    for (int side = 0; side < 4; ++side) {
        float yaw = static_cast<float>(side) * 90;
        Quat r = Quat::AngleAxis(yaw, Vec3::up());
        Vec3 at = r * Vec3{0, 0, room};
        d.Add(Primitive::Box, {at.x, 40, at.z}, r, {2 * room, 80, 2}, wall, MaterialPattern::None,
              false);
        Vec3 sk = r * Vec3{0, 0, room - 1.2f};
        d.Add(Primitive::Box, {sk.x, 2, sk.z}, r, {2 * room, 4, 0.6f}, skirting,
              MaterialPattern::Wood, false);
    }
    // The table: two legs near the battlefield's west side, the top above them.
    Color table{0.5f, 0.32f, 0.18f};
    for (float x : {-34.5f, -66.0f})
        for (float z : {-20.0f, 20.0f})
            d.Box({x, 0, z}, {2.6f, 22, 2.6f}, table, MaterialPattern::Wood);
    d.Box({-50.5f, 22, 0}, {37, 1.8f, 48}, table, MaterialPattern::Wood);
    // A chair to the east: four legs, seat and back.
    Color chair{0.62f, 0.42f, 0.25f};
    for (float x : {34.0f, 48.0f})
        for (float z : {-8.0f, 6.0f})
            d.Box({x, 0, z}, {1.6f, 13, 1.6f}, chair, MaterialPattern::Wood);
    d.Box({41, 13, -1}, {17, 1.4f, 17}, chair, MaterialPattern::Wood);
    for (float z : {-8.0f, 6.0f})
        d.Box({48.5f, 14.4f, z}, {1.4f, 16, 1.6f}, chair, MaterialPattern::Wood);
    d.Box({48.5f, 24, -1}, {1.4f, 7, 16}, chair, MaterialPattern::Wood);
    // Books: a stack to the north, a few standing against the south wall.
    // Book covers in colours that no team wears.
    const Color covers[] = {{0.22f, 0.45f, 0.3f},
                            {0.78f, 0.56f, 0.2f},
                            {0.45f, 0.3f, 0.5f},
                            {0.35f, 0.5f, 0.5f},
                            {0.55f, 0.35f, 0.22f}};
    float y = 0;
    for (int i = 0; i < 5; ++i) {
        float h = d.Range(1.4f, 2.4f);
        d.Box({10 + d.Range(-1, 1), y, 42}, {d.Range(11, 14), h, d.Range(8, 10)}, covers[i % 5],
              MaterialPattern::None, d.Range(-12, 12));
        y += h;
    }
    for (int i = 0; i < 9; ++i)
        d.Box({-24 + static_cast<float>(i) * 2.6f, 0, -46}, {2.2f, d.Range(12, 17), 9},
              covers[(i * 3) % 5], MaterialPattern::None);
    // A ball and building blocks lying about.
    d.Sphere({30, 4, -40}, {8, 8, 8}, {0.95f, 0.8f, 0.3f}, MaterialPattern::None);
    for (int i = 0; i < 6; ++i) {
        Vec3 at = d.Outside(35, 55);
        d.Box(at, {2.5f, 2.5f, 2.5f}, covers[i % 5], MaterialPattern::Wood, d.Range(0, 90));
    }
}

void DressStreet(Dresser& d) {
    d.Ground({0.3f, 0.3f, 0.32f}, MaterialPattern::Asphalt);
    Color kerb{0.7f, 0.7f, 0.68f};
    Color pavement{0.62f, 0.61f, 0.58f};
    const Color fronts[] = {{0.75f, 0.45f, 0.35f},
                            {0.85f, 0.78f, 0.6f},
                            {0.55f, 0.62f, 0.7f},
                            {0.8f, 0.62f, 0.45f},
                            {0.65f, 0.55f, 0.5f}};
    // Car paints that no team wears.
    const Color paints[] = {{0.9f, 0.72f, 0.2f},
                            {0.25f, 0.5f, 0.3f},
                            {0.88f, 0.88f, 0.85f},
                            {0.22f, 0.22f, 0.24f},
                            {0.6f, 0.62f, 0.64f}};
    for (float side : {-1.0f, 1.0f}) {
        // Kerb and pavement just beyond the edge, then the houses.
        d.Box({0, 0, side * (kEdge + 0.3f)}, {200, 0.25f, 0.6f}, kerb, MaterialPattern::Stone, 0,
              false);
        d.Box({0, 0, side * (kEdge + 4)}, {200, 0.2f, 7}, pavement, MaterialPattern::Stone, 0,
              false);
        float x = -100;
        int n = 0;
        while (x < 100) {
            float w = d.Range(10, 15), h = d.Range(9, 18);
            Color c = fronts[(n++) % 5];
            float z = side * (kEdge + 7.5f + h * 0.0f) + side * 4;
            d.Box({x + w * 0.5f, 0, z}, {w - 0.4f, h, 8}, c, MaterialPattern::Brick, 0,
                  std::fabs(x) < 60);
            // Windows in rows, a door at the foot.
            for (float wy = 3; wy + 2 < h; wy += 3.5f)
                for (float wx = x + 2; wx + 2 < x + w; wx += 3.2f)
                    d.Box({wx + 0.8f, wy, z - side * 4.05f}, {1.6f, 2, 0.1f}, {0.25f, 0.32f, 0.4f},
                          MaterialPattern::None, 0, false);
            d.Box({x + w * 0.5f, 0, z - side * 4.05f}, {1.8f, 2.6f, 0.12f}, {0.35f, 0.22f, 0.15f},
                  MaterialPattern::Wood, 0, false);
            x += w;
        }
        // Lamp posts on the pavement, lit.
        for (float lx = -36; lx <= 36; lx += 18) {
            Vec3 at{lx, 0, side * (kEdge + 1.8f)};
            d.Cylinder(at, 0.25f, 6, {0.2f, 0.22f, 0.24f}, MaterialPattern::None);
            d.Box({lx, 6, at.z - side * 0.6f}, {0.3f, 0.2f, 1.6f}, {0.2f, 0.22f, 0.24f},
                  MaterialPattern::None);
            d.Sphere({lx, 5.9f, at.z - side * 1.2f}, {0.6f, 0.4f, 0.6f}, {1, 0.92f, 0.7f},
                     MaterialPattern::Glow, false);
        }
        // Bins and parked cars along the pavement, beyond the edge.
        for (float bx : {-28.0f, 9.0f, 31.0f})
            d.Cylinder({bx, 0, side * (kEdge + 6.5f)}, 0.9f, 1.2f, {0.2f, 0.4f, 0.25f},
                       MaterialPattern::None);
        for (float cx : {-44.0f, 22.0f, 46.0f}) {
            Color paint = paints[static_cast<int>(d.Range(0, 4.99f))];
            float z = side * (kEdge + 2.8f);
            d.Box({cx, 0.35f, z}, {4.2f, 0.9f, 1.9f}, paint, MaterialPattern::None);
            d.Box({cx - 0.2f, 1.25f, z}, {2.4f, 0.75f, 1.7f}, {0.3f, 0.38f, 0.45f},
                  MaterialPattern::None);
            for (float wx : {-1.3f, 1.3f})
                for (float wz : {-0.85f, 0.85f})
                    d.Add(Primitive::Cylinder, {cx + wx, 0.35f, z + wz},
                          Quat::AngleAxis(90, Vec3::right()), {0.7f, 0.12f, 0.7f},
                          {0.08f, 0.08f, 0.08f}, MaterialPattern::None, false);
        }
    }
    // The street runs on beyond both ends; a few trees in the distance.
    for (int i = 0; i < 10; ++i) {
        float sx = d.Random01() < 0.5f ? -1 : 1;
        d.Tree({sx * d.Range(75, 110), 0, d.Range(-25, 25)}, d.Range(1.2f, 1.8f));
    }
}

void DressNight(Dresser& d) {
    d.Ground({0.2f, 0.27f, 0.25f}, MaterialPattern::MoonGround);
    // A graveyard: rows of headstones beyond the edge, an iron fence, dead trees.
    Color stone{0.5f, 0.52f, 0.55f};
    for (int i = 0; i < 70; ++i) {
        Vec3 at = d.Outside(33, 58);
        float h = d.Range(0.9f, 1.8f);
        float yaw = d.Range(-10, 10) + (std::fabs(at.x) > std::fabs(at.z) ? 90 : 0);
        if (d.Random01() < 0.3f) {
            // A cross.
            d.Box(at, {0.25f, h + 0.5f, 0.25f}, stone, MaterialPattern::Stone, yaw);
            d.Box({at.x, h * 0.7f, at.z}, {0.9f, 0.22f, 0.24f}, stone, MaterialPattern::Stone, yaw);
        } else {
            d.Box(at, {0.9f, h, 0.25f}, stone, MaterialPattern::Stone, yaw);
            d.Add(Primitive::Cylinder, {at.x, at.y + h, at.z},
                  Quat::AngleAxis(yaw, Vec3::up()) * Quat::AngleAxis(90, Vec3::forward()),
                  {0.25f, 0.45f, 0.9f}, stone, MaterialPattern::Stone, true);
        }
    }
    Color iron{0.12f, 0.12f, 0.14f};
    for (float z : {-kEdge - 1.5f, kEdge + 1.5f}) FenceX(d, -kEdge - 1.5f, kEdge + 1.5f, z, iron);
    for (float x : {-kEdge - 1.5f, kEdge + 1.5f}) FenceZ(d, -kEdge - 1.5f, kEdge + 1.5f, x, iron);
    for (int i = 0; i < 18; ++i) {
        Vec3 at = d.Outside(40, 80);
        float s = d.Range(1, 1.6f);
        Color bark{0.16f, 0.14f, 0.13f};
        d.Cylinder(at, 0.6f * s, 5 * s, bark, MaterialPattern::Bark);
        for (int b = 0; b < 3; ++b)
            d.Add(Primitive::Cylinder, {at.x, at.y + (3 + b) * s, at.z},
                  Quat::AngleAxis(d.Range(0, 360), Vec3::up()) *
                      Quat::AngleAxis(d.Range(35, 60), Vec3::forward()),
                  Vec3{0.22f, 1.2f, 0.22f} * s, bark, MaterialPattern::Bark, true);
    }
    // Hills far off, dark under the moon.
    for (int i = 0; i < 10; ++i) {
        float a = static_cast<float>(i) / 10 * 6.2831853f + d.Range(0, 0.4f);
        float r = d.Range(120, 170), w = d.Range(50, 90);
        d.Sphere({std::cos(a) * r, -2, std::sin(a) * r}, {w, d.Range(16, 30), w * 0.8f},
                 {0.1f, 0.14f, 0.14f}, MaterialPattern::MoonGround, false);
    }
    // Lanterns on posts along the sides: the scene's point lights (three, so that the tomb's
    // lantern on the battlefield makes four).
    Color flame{1, 0.7f, 0.35f};
    const Vec3 posts[] = {{-kEdge - 1, 0, 12}, {kEdge + 1, 0, -10}, {6, 0, kEdge + 1}};
    for (Vec3 at : posts) {
        d.Box(at, {0.3f, 3, 0.3f}, iron, MaterialPattern::None);
        d.Box({at.x, 3, at.z}, {0.55f, 0.7f, 0.55f}, iron, MaterialPattern::None);
        d.Sphere({at.x, 3.35f, at.z}, {0.42f, 0.5f, 0.42f}, flame, MaterialPattern::Glow, false);
        d.Light({at.x, 3.4f, at.z}, {1.6f, 1.0f, 0.5f}, 22);
    }
    // The moon itself hangs in the sky shader.
}

}  // namespace

void Environment::BuildScenery(const std::string& preset, std::vector<SceneryPiece>* pieces,
                               std::vector<PointLightData>* lights) {
    pieces->clear();
    lights->clear();
    Dresser d(pieces, lights);
    if (preset == "house")
        DressHouse(d);
    else if (preset == "street")
        DressStreet(d);
    else if (preset == "night")
        DressNight(d);
    else
        DressField(d);
}

const std::vector<SceneryPiece>& Environment::scenery() const {
    if (builtFor_ != preset) {
        BuildScenery(preset, &scenery_, &lights_);
        builtFor_ = preset;
    }
    return scenery_;
}

const std::vector<PointLightData>& Environment::sceneryLights() const {
    scenery();
    return lights_;
}

}  // namespace engine
