#pragma once
// The primitive meshes every visible thing is drawn with. Vertices carry a position, a normal
// and a stretch sign: the capsule is one sphere whose two halves (stretch -1 and +1) are pushed
// apart along y per instance, so capsules of every proportion share one mesh.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

// Unit sizes: box 1x1x1; sphere radius 0.5; capsule radius 1 before stretching; cylinder
// radius 0.5 and height 2 along y; plane 1x1 in x and z facing +y; disc radius 0.5 facing +y;
// diamond a square of diagonal 1 facing +y (the last two mark units on the ground); cone radius
// 0.5 at its base (y -0.5) and its tip at y 0.5.
enum class Primitive : std::uint8_t {
    Box,
    Sphere,
    Capsule,
    Cylinder,
    Plane,
    Disc,
    Diamond,
    Cone,
    Count
};
inline constexpr int kPrimitiveCount = static_cast<int>(Primitive::Count);

// "box", "sphere", "capsule", "cylinder", "plane", "cone"; false for any other name.
bool PrimitiveFromName(std::string_view name, Primitive* out);
const char* PrimitiveName(Primitive p);

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    float stretch = 0;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;  // triangles, counter-clockwise seen from outside
    float boundingRadius = 0;            // around the origin, before stretching
};

MeshData BuildPrimitive(Primitive p);
// The shared, built-once mesh of each primitive.
const MeshData& PrimitiveMesh(Primitive p);

}  // namespace engine
