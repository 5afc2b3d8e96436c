#pragma once
// Inside engine/nav only: scene geometry for baking and the Recast side of the bake, which
// turns triangles into the tile cache's compressed layers.
#include <cstddef>
#include <string>
#include <vector>

#include <DetourNavMeshBuilder.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>

#include "engine/core/Math.h"

namespace engine {
class World;
}

namespace engine::nav {

// Triangles in world space, wound so that a face's outward normal is (b - a) x (c - a).
struct Geometry {
    std::vector<float> verts;  // x, y, z
    std::vector<int> tris;     // three vertex indices each
    Vec3 bmin{1e30f, 1e30f, 1e30f};
    Vec3 bmax{-1e30f, -1e30f, -1e30f};
    int sources = 0;

    // The eight corners of a (possibly rotated, scaled or mirrored) box, corner i at local
    // (±x by bit 0, ±y by bit 1, ±z by bit 2), minus first.
    void AddBox(const Vec3 (&corners)[8]);
    bool empty() const { return tris.empty(); }
};

// Every static, non-trigger, active and enabled collider on `layerMask` (see NavMeshSurface);
// a collider whose body is disabled counts as static, as in physics.
void CollectGeometry(const World& world, int layerMask, Geometry& out);

struct Settings {
    float agentRadius, agentHeight, agentMaxClimb, agentMaxSlope;
    float cellSize, cellHeight;
    int tileSize;
};
// Which setting cannot be baked and why; both empty when all can.
struct SettingsFault {
    std::string field, reason;
    explicit operator bool() const { return !field.empty(); }
};
SettingsFault CheckSettings(const Settings& s);

// The tile grid over the geometry's bounds.
struct Grid {
    float orig[3];
    float tileWorld;  // tile side in metres
    int tilesX = 0, tilesZ = 0;
};

// One compressed tile cache layer (allocated with dtAlloc; the tile cache takes it over).
struct Layer {
    unsigned char* data = nullptr;
    int size = 0;
    int tx = 0, tz = 0;
};

// The most tiles (layers) one mesh may have: polygon references are 32 bits.
constexpr int kMaxLayers = 4096;

// Rasterises the geometry tile by tile into compressed layers. False with *error on failure
// (then `layers` holds nothing).
bool BuildLayers(const Geometry& g, const Settings& s, dtTileCacheCompressor& comp, Grid& grid,
                 std::vector<Layer>& layers, std::string* error);
void FreeLayers(std::vector<Layer>& layers);

// The tile cache keeps layers "compressed"; they are small, so a copy is the cheapest codec.
struct CopyCompressor : dtTileCacheCompressor {
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override;
    dtStatus decompress(const unsigned char* compressed, const int compressedSize,
                        unsigned char* buffer, const int maxBufferSize, int* bufferSize) override;
};

// Scratch memory for rebuilding a tile: handed out from one block and all taken back at the
// next rebuild. A rebuild that needs more than the block spills into the heap, and the block
// grows to fit at the next reset, so steady-state rebuilds allocate nothing.
class ScratchAlloc : public dtTileCacheAlloc {
public:
    explicit ScratchAlloc(std::size_t initial = 64 * 1024) : block_(initial) {}
    ~ScratchAlloc() override;
    void reset() override;
    void* alloc(const std::size_t size) override;
    void free(void*) override {}

private:
    std::vector<unsigned char> block_;
    std::size_t top_ = 0;
    std::size_t demand_ = 0;  // everything asked for since the last reset
    std::vector<void*> spill_;
};

// Walkable polygons get the flag that the query filter asks for; Detour never walks a
// polygon without flags.
constexpr unsigned short kWalkFlag = 1;
struct FlagWalkable : dtTileCacheMeshProcess {
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                 unsigned short* polyFlags) override;
};

}  // namespace engine::nav
