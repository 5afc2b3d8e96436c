/*
 * Generates the vertices and triangles of the built-in shapes around the origin and hands them out
 * by enum value. Each shape function adds vertices to a Builder, joins them by index, and lets Tri
 * settle the winding from a rough outward direction; Done then measures the bounds and gives up
 * the data. BuildPrimitive picks the shape and its dimensions, while PrimitiveMesh builds the
 * whole set on first use and returns shared references. PrimitiveName and PrimitiveFromName
 * translate between enum values and content names.
 */
#include "engine/render/Meshes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

// Collects one mesh. Corners that need different normals must be added as separate vertices,
// because a vertex carries just one.
struct Builder {
    MeshData d;
    std::uint16_t Add(Vec3 p, Vec3 n, float stretch = 0) {
        d.vertices.push_back({p, n, stretch});
        // Indices are 16 bits wide, so a mesh must stay within 65536 vertices; the split sphere,
        // at its default counts, has 130.
        return static_cast<std::uint16_t>(d.vertices.size() - 1);
    }
    // Adds a triangle, turned so that it faces along `outward`.
    void Tri(std::uint16_t a, std::uint16_t b, std::uint16_t c, Vec3 outward) {
        // Judged as stretched, so that the capsule's band (flat until stretched) turns right.
        auto at = [&](std::uint16_t i) {
            return d.vertices[i].position + Vec3{0, d.vertices[i].stretch, 0};
        };
        Vec3 pa = at(a), pb = at(b), pc = at(c);
        Vec3 n = Vec3::Cross(pb - pa, pc - pa);
        // The cross product shows which way a, b, c faces. For (0,0,0), (1,0,0), (0,0,1) it is
        // (0,-1,0), so with an upward `outward` the last two corners swap.
        if (Vec3::Dot(n, outward) < 0) std::swap(b, c);
        d.indices.insert(d.indices.end(), {a, b, c});
    }
    // Corners must go round the edge in order, either way, because the split runs along the
    // diagonal from a to c.
    void Quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t e, Vec3 outward) {
        Tri(a, b, c, outward);
        Tri(a, c, e, outward);
    }
    // The radius is measured from the origin and ignores `stretch`, so a capsule reports that of
    // its unstretched sphere. The data is moved out, so the builder is spent afterwards.
    MeshData Done() {
        float r = 0;
        for (auto& v : d.vertices) r = std::max(r, v.position.magnitude());
        d.boundingRadius = r;
        return std::move(d);
    }
};

MeshData Box() {
    Builder b;
    const std::array<Vec3, 6> normals{Vec3{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                      {0, -1, 0},    {0, 0, 1},  {0, 0, -1}};
    // Every face gets four vertices of its own, which keeps the normals flat and the edges hard.
    for (Vec3 n : normals) {
        // Two axes spanning the face.
        Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        Vec3 v = Vec3::Cross(n, u);
        Vec3 c = n * 0.5f;
        // The corners go round the face as (-u-v), (+u-v), (+u+v), (-u+v), each half a unit out,
        // in the order Quad needs.
        std::uint16_t i0 = b.Add(c + (u + v) * -0.5f, n), i1 = b.Add(c + (u - v) * 0.5f, n),
                      i2 = b.Add(c + (u + v) * 0.5f, n), i3 = b.Add(c + (v - u) * 0.5f, n);
        b.Quad(i0, i1, i2, i3, n);
    }
    return b.Done();
}

// A UV sphere of `radius`; with `split`, the upper half has stretch +1 and the lower -1, and
// the equator appears in both.
MeshData Sphere(float radius, bool split, int segments = 12, int rings = 8) {
    Builder b;
    std::vector<std::vector<std::uint16_t>> rows;
    for (int r = 0; r <= rings; ++r) {
        float phi = kPi * r / rings;  // 0 at the top
        std::vector<std::uint16_t> row;
        // The first column is repeated at the end, 13 vertices for 12 segments, so s + 1 needs no
        // wrapping.
        for (int s = 0; s <= segments; ++s) {
            float th = 2 * kPi * s / segments;
            Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            // With 8 rings, rows 0 to 4 belong to the upper half and 5 to 8 to the lower.
            float stretch = split ? (r * 2 <= rings ? 1.0f : -1.0f) : 0.0f;
            row.push_back(b.Add(n * radius, n, stretch));
        }
        rows.push_back(row);
        // Met only by an even ring count: r = 4 for 8 rings. The copied row has the same positions
        // and differs only in its stretch.
        if (split && r * 2 == rings) {  // the equator again, for the lower half
            std::vector<std::uint16_t> lower;
            for (std::uint16_t i : row)
                lower.push_back(b.Add(b.d.vertices[i].position, b.d.vertices[i].normal, -1));
            rows.push_back(lower);
        }
    }
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        if (split && rows[r].size() &&
            b.d.vertices[rows[r][0]].stretch != b.d.vertices[rows[r + 1][0]].stretch) {
            // The band between the halves: it becomes the capsule's cylinder.
            for (int s = 0; s < segments; ++s) {
                // Normals at the equator are horizontal, so the sum of two neighbours points
                // straight out of the band.
                Vec3 out = b.d.vertices[rows[r][s]].normal + b.d.vertices[rows[r][s + 1]].normal;
                b.Quad(rows[r][s], rows[r][s + 1], rows[r + 1][s + 1], rows[r + 1][s], out);
            }
            continue;
        }
        for (int s = 0; s < segments; ++s) {
            Vec3 out = b.d.vertices[rows[r][s]].normal + b.d.vertices[rows[r + 1][s + 1]].normal;
            std::uint16_t a = rows[r][s], c = rows[r][s + 1], d = rows[r + 1][s + 1],
                          e = rows[r + 1][s];
            // The first and last rows collapse to a point, where half of a quad would have no
            // area, so one triangle is enough. The test uses rows.size() because a split adds a
            // row beyond `rings`.
            if (r == 0)
                b.Tri(a, d, e, out);
            else if (r + 2 == rows.size())
                b.Tri(a, c, e, out);
            else
                b.Quad(a, c, d, e, out);
        }
    }
    return b.Done();
}

// Radius 0.5 and height 2, from y = -1 to 1. Each rim point is added once for the cap, with a
// vertical normal, and once for the side, with a radial one.
MeshData Cylinder(int segments = 16) {
    Builder b;
    std::vector<std::uint16_t> top, bottom, sideTop, sideBottom;
    std::uint16_t ct = b.Add({0, 1, 0}, {0, 1, 0}), cb = b.Add({0, -1, 0}, {0, -1, 0});
    for (int s = 0; s <= segments; ++s) {
        float th = 2 * kPi * s / segments;
        Vec3 n{std::cos(th), 0, std::sin(th)};
        Vec3 rim = n * 0.5f;
        top.push_back(b.Add(rim + Vec3{0, 1, 0}, {0, 1, 0}));
        bottom.push_back(b.Add(rim + Vec3{0, -1, 0}, {0, -1, 0}));
        sideTop.push_back(b.Add(rim + Vec3{0, 1, 0}, n));
        sideBottom.push_back(b.Add(rim + Vec3{0, -1, 0}, n));
    }
    for (int s = 0; s < segments; ++s) {
        b.Tri(ct, top[s], top[s + 1], {0, 1, 0});
        b.Tri(cb, bottom[s], bottom[s + 1], {0, -1, 0});
        Vec3 out = b.d.vertices[sideTop[s]].normal + b.d.vertices[sideTop[s + 1]].normal;
        b.Quad(sideTop[s], sideTop[s + 1], sideBottom[s + 1], sideBottom[s], out);
    }
    return b.Done();
}

// A fan round a centre vertex at y = 0, wound to face up only. `radius` reaches to the corners, so
// four corners from angle 0 give a diamond with its points on the x and z axes.
MeshData Flat(int corners, float radius, float startAngle) {
    Builder b;
    Vec3 up{0, 1, 0};
    std::uint16_t c = b.Add({0, 0, 0}, up);
    std::vector<std::uint16_t> rim;
    for (int s = 0; s <= corners; ++s) {
        float th = startAngle + 2 * kPi * s / corners;
        rim.push_back(b.Add({std::cos(th) * radius, 0, std::sin(th) * radius}, up));
    }
    for (int s = 0; s < corners; ++s) b.Tri(c, rim[s], rim[s + 1], up);
    return b.Done();
}

// Its sides' normals lean out by the slope, so that the light runs round it smoothly; the tip
// gets one vertex per side segment, each with its segment's normal.
MeshData Cone(int segments = 16) {
    Builder b;
    const Vec3 down{0, -1, 0};
    std::uint16_t cb = b.Add({0, -0.5f, 0}, down);
    // For a radius 0.5 and a height 1 the normal is (cos, 0.5, sin), normalised.
    const float k = 1 / std::sqrt(1.25f);
    std::vector<std::uint16_t> base, side, tip;
    for (int s = 0; s <= segments; ++s) {
        float th = 2 * kPi * s / segments;
        Vec3 rim{std::cos(th) * 0.5f, -0.5f, std::sin(th) * 0.5f};
        base.push_back(b.Add(rim, down));
        side.push_back(b.Add(rim, Vec3{std::cos(th), 0.5f, std::sin(th)} * k));
        // Halfway through the segment: for s = 0 of 16 that is 11.25 degrees, between side
        // vertices at 0 and 22.5.
        float mid = 2 * kPi * (s + 0.5f) / segments;
        tip.push_back(b.Add({0, 0.5f, 0}, Vec3{std::cos(mid), 0.5f, std::sin(mid)} * k));
    }
    for (int s = 0; s < segments; ++s) {
        b.Tri(cb, base[s], base[s + 1], down);
        Vec3 out = b.d.vertices[side[s]].normal + b.d.vertices[side[s + 1]].normal;
        b.Tri(side[s], side[s + 1], tip[s], out);
    }
    return b.Done();
}

// One unit square at y = 0, wound to face up only.
MeshData Plane() {
    Builder b;
    Vec3 up{0, 1, 0};
    std::uint16_t a = b.Add({-0.5f, 0, -0.5f}, up), c = b.Add({0.5f, 0, -0.5f}, up),
                  d = b.Add({0.5f, 0, 0.5f}, up), e = b.Add({-0.5f, 0, 0.5f}, up);
    b.Quad(a, c, d, e, up);
    return b.Done();
}

}  // namespace

// The match is exact and case-sensitive. `out` is written only on success, so a caller must test
// the result before using it.
bool PrimitiveFromName(std::string_view name, Primitive* out) {
    // The ground markers are the renderer's own; content does not name them.
    for (Primitive p : {Primitive::Box, Primitive::Sphere, Primitive::Capsule, Primitive::Cylinder,
                        Primitive::Plane, Primitive::Cone})
        if (name == PrimitiveName(p)) {
            *out = p;
            return true;
        }
    return false;
}

const char* PrimitiveName(Primitive p) {
    switch (p) {
        case Primitive::Box:
            return "box";
        case Primitive::Sphere:
            return "sphere";
        case Primitive::Capsule:
            return "capsule";
        case Primitive::Cylinder:
            return "cylinder";
        case Primitive::Plane:
            return "plane";
        case Primitive::Disc:
            return "disc";
        case Primitive::Diamond:
            return "diamond";
        case Primitive::Cone:
            return "cone";
        default:
            return "?";
    }
}

MeshData BuildPrimitive(Primitive p) {
    switch (p) {
        case Primitive::Box:
            return Box();
        case Primitive::Sphere:
            return Sphere(0.5f, false);
        case Primitive::Capsule:
            // The positions describe only a sphere of radius 1; the straight middle appears once
            // the ±1 stretch is applied to the two halves.
            return Sphere(1.0f, true);
        case Primitive::Cylinder:
            return Cylinder();
        case Primitive::Plane:
            return Plane();
        case Primitive::Disc:
            return Flat(24, 0.5f, 0);
        case Primitive::Diamond:
            return Flat(4, 0.5f, 0);
        case Primitive::Cone:
            return Cone();
        // An unknown value gives a mesh without vertices or indices.
        default:
            return {};
    }
}

const MeshData& PrimitiveMesh(Primitive p) {
    // Built once, on the first call, and kept until the program ends, so the returned references
    // stay valid.
    static const std::array<MeshData, kPrimitiveCount> meshes = [] {
        std::array<MeshData, kPrimitiveCount> m;
        // Relies on the enum values running from 0 to kPrimitiveCount - 1 without gaps.
        for (int i = 0; i < kPrimitiveCount; ++i) m[i] = BuildPrimitive(static_cast<Primitive>(i));
        return m;
    }();
    // A value at or beyond the count falls back to entry 0 instead of reading past the array.
    return meshes[static_cast<int>(p) < kPrimitiveCount ? static_cast<int>(p) : 0];
}

}  // namespace engine
