/*
 * Turns scene triangles into tile cache layers with Recast, and supplies the helpers that Detour's
 * tile cache calls back into. CheckSettings rejects values a bake cannot hold; BuildLayers then
 * cuts the geometry's bounds into a grid, marks triangles by slope and runs BakeTile for every
 * tile on one or more threads. Workers share read-only input and an atomic tile counter, and each
 * tile has its own result slot, so no locks are needed. BuildLayers joins the slots in tile order
 * and hands the layer buffers to the caller, or frees them on failure.
 */
#include "engine/nav/NavBuild.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <DetourTileCache.h>
#include <Recast.h>

namespace engine::nav {

namespace {

// Recast reports failures through its context; keep the first error for our warning.
class Context : public rcContext {
public:
    // Passing true switches logging on; with it off, doLog is not called and failures lose their
    // cause.
    Context() : rcContext(true) {}
    std::string error;

protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR && error.empty()) error.assign(msg, static_cast<size_t>(len));
    }
};

// Recast objects must go back through Recast's own free functions; these deleters do that on every
// early return in BakeTile.
struct FreeHeightfield {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct FreeCompact {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct FreeLayerSet {
    void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

// Quads of the unit box by corner index (bit 0: +x, bit 1: +y, bit 2: +z), wound so that
// (b - a) x (c - a) points out of the box.
constexpr int kFaces[6][4] = {
    {2, 6, 7, 3},  // +y
    {0, 1, 5, 4},  // -y
    {1, 3, 7, 5},  // +x
    {0, 4, 6, 2},  // -x
    {4, 5, 7, 6},  // +z
    {0, 2, 3, 1},  // -z
};

bool Finite(float v) {
    return std::isfinite(v);
}

}  // namespace

void Geometry::AddBox(const Vec3 (&c)[8]) {
    // A mirroring transform turns the box inside out; wind the other way then.
    const Vec3 ex = c[1] - c[0], ey = c[2] - c[0], ez = c[4] - c[0];
    // The sign of the triple product tells handedness. A flat box gives 0 and counts as not
    // mirrored, which does no harm: its two coinciding faces point opposite ways.
    const bool mirrored = Vec3::Dot(Vec3::Cross(ex, ey), ez) < 0;
    // Corner indices in kFaces are relative to this box, so they are offset by the vertices
    // already stored.
    const int base = static_cast<int>(verts.size() / 3);
    for (const Vec3& p : c) {
        verts.insert(verts.end(), {p.x, p.y, p.z});
        bmin = {std::min(bmin.x, p.x), std::min(bmin.y, p.y), std::min(bmin.z, p.z)};
        bmax = {std::max(bmax.x, p.x), std::max(bmax.y, p.y), std::max(bmax.z, p.z)};
    }
    for (const auto& f : kFaces) {
        const int a = base + f[0], b = base + f[1], cc = base + f[2], d = base + f[3];
        if (mirrored)
            tris.insert(tris.end(), {a, cc, b, a, d, cc});
        else
            tris.insert(tris.end(), {a, b, cc, a, cc, d});
    }
    ++sources;
}

SettingsFault CheckSettings(const Settings& s) {
    const struct {
        const char* name;
        float value;
    } all[] = {{"agentRadius", s.agentRadius},     {"agentHeight", s.agentHeight},
               {"agentMaxClimb", s.agentMaxClimb}, {"agentMaxSlope", s.agentMaxSlope},
               {"cellSize", s.cellSize},           {"cellHeight", s.cellHeight}};
    // This must come first: every comparison with NaN is false, so NaN would slip through the
    // range checks below.
    for (const auto& f : all)
        if (!Finite(f.value)) return {f.name, "is not a number"};
    if (s.cellSize < 0.01f) return {"cellSize", "must be at least 0.01"};
    if (s.cellHeight < 0.01f) return {"cellHeight", "must be at least 0.01"};
    if (s.agentRadius < 0) return {"agentRadius", "must not be negative"};
    if (s.agentMaxClimb < 0) return {"agentMaxClimb", "must not be negative"};
    if (s.agentMaxSlope < 0 || s.agentMaxSlope >= 90)
        return {"agentMaxSlope", "must be from 0 to below 90 degrees"};
    // Both height limits scale with cellHeight: at 0.2 the agent may be from 0.6 to 50 high.
    if (s.agentHeight < 3 * s.cellHeight) return {"agentHeight", "must be at least 3 cellHeight"};
    // Layer cells keep heights in a byte: the agent must fit well inside one.
    if (s.agentHeight > 250 * s.cellHeight)
        return {"agentHeight", "must be at most 250 cellHeight"};
    if (s.agentRadius > 60 * s.cellSize) return {"agentRadius", "must be at most 60 cellSize"};
    // BakeTile stores a layer's width and height in unsigned chars, hence the ceiling of 255.
    if (s.tileSize < 8 || s.tileSize > 255) return {"tileSize", "must be from 8 to 255 cells"};
    return {};
}

namespace {

// Everything one tile's rasterisation reads; tiles share nothing they write, so they bake
// side by side and the result is the same in any order.
struct TileJob {
    const Geometry* g;
    const Settings* s;
    // Shared by all workers at once, so compress must tolerate concurrent calls; CopyCompressor
    // does, having no state.
    dtTileCacheCompressor* comp;
    const Grid* grid;
    const std::vector<unsigned char>* areas;
    const std::vector<float>* triMin;  // x, z of each triangle's bounds
    const std::vector<float>* triMax;
    int walkableHeight, walkableClimb, walkableRadius, border;
};

struct TileOut {
    std::vector<Layer> layers;
    std::string error;
};

// Scratch that one worker reuses from tile to tile.
struct Worker {
    Context ctx;
    std::vector<int> tris;
    std::vector<unsigned char> areas;
};

// Bakes one grid cell: picks the triangles near it, voxelises them, filters and erodes the result,
// then splits it into layers. A failure sets out.error and may leave earlier layers in out, which
// BuildLayers frees.
void BakeTile(const TileJob& job, int tx, int tz, Worker& w, TileOut& out) {
    const Settings& s = *job.s;
    const Geometry& g = *job.g;
    const float cs = s.cellSize, ch = s.cellHeight;
    const int border = job.border;
    const float tileWorld = job.grid->tileWorld;
    const float* orig = job.grid->orig;
    // The box is widened by the border on all four sides. With 0.5 cells, tiles of 32 cells and a
    // border of 4, tile 1 covers 14 to 34 from the origin instead of 16 to 32.
    const float tbmin[3] = {orig[0] + tx * tileWorld - border * cs, g.bmin.y,
                            orig[2] + tz * tileWorld - border * cs};
    const float tbmax[3] = {orig[0] + (tx + 1) * tileWorld + border * cs, g.bmax.y,
                            orig[2] + (tz + 1) * tileWorld + border * cs};
    const int nt = static_cast<int>(g.tris.size() / 3);
    const auto& triMin = *job.triMin;
    const auto& triMax = *job.triMax;
    w.tris.clear();
    w.areas.clear();
    for (int t = 0; t < nt; ++t) {
        // Overlap is tested in x and z only, since a tile spans the full height. Triangles that
        // merely touch the box are kept.
        if (triMin[t * 2] > tbmax[0] || triMax[t * 2] < tbmin[0] || triMin[t * 2 + 1] > tbmax[2] ||
            triMax[t * 2 + 1] < tbmin[2])
            continue;
        // Triangles too steep to walk on are copied too: they still have to block the space they
        // fill.
        w.tris.insert(w.tris.end(), &g.tris[t * 3], &g.tris[t * 3] + 3);
        w.areas.push_back((*job.areas)[t]);
    }
    // No geometry here is not an error; the tile simply yields no layers.
    if (w.areas.empty()) return;

    Context& ctx = w.ctx;
    auto fail = [&](const char* what) {
        out.error = std::string(what) + (ctx.error.empty() ? "" : ": " + ctx.error);
    };
    // Must match tbmin to tbmax in cells: a tileSize of 48 with a border of 5 gives 58 per side.
    const int size = s.tileSize + border * 2;
    std::unique_ptr<rcHeightfield, FreeHeightfield> hf(rcAllocHeightfield());
    if (!hf || !rcCreateHeightfield(&ctx, *hf, size, size, tbmin, tbmax, cs, ch))
        return fail("could not create a heightfield");
    if (!rcRasterizeTriangles(&ctx, g.verts.data(), static_cast<int>(g.verts.size() / 3),
                              w.tris.data(), w.areas.data(), static_cast<int>(w.areas.size()), *hf,
                              job.walkableClimb))
        return fail("could not rasterise the scene");
    // The order matters: this filter can make spans walkable again, so the ledge and headroom
    // filters must run after it to have the last word.
    rcFilterLowHangingWalkableObstacles(&ctx, job.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, job.walkableHeight, job.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, job.walkableHeight, *hf);

    std::unique_ptr<rcCompactHeightfield, FreeCompact> chf(rcAllocCompactHeightfield());
    if (!chf || !rcBuildCompactHeightfield(&ctx, job.walkableHeight, job.walkableClimb, *hf, *chf))
        return fail("could not build a compact heightfield");
    // The compact form holds all that later steps read, so the larger span data is released early
    // to limit peak memory per worker.
    hf.reset();
    // Pulls walkable cells back from walls and drops by the agent's radius, so a path for the
    // agent's centre keeps its body clear.
    if (!rcErodeWalkableArea(&ctx, job.walkableRadius, *chf))
        return fail("could not erode the walkable area");
    // A layer holds one height per cell, so floors above one another land in separate layers. The
    // border cells are dropped here, leaving tileSize cells per side.
    std::unique_ptr<rcHeightfieldLayerSet, FreeLayerSet> lset(rcAllocHeightfieldLayerSet());
    if (!lset || !rcBuildHeightfieldLayers(&ctx, *chf, border, job.walkableHeight, *lset))
        return fail("could not build heightfield layers");

    for (int i = 0; i < lset->nlayers; ++i) {
        const rcHeightfieldLayer& l = lset->layers[i];
        dtTileCacheLayerHeader header;
        // The header is copied into the stored layer data, so no byte of it may stay unset.
        std::memset(&header, 0, sizeof header);
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        // Detour calls the grid's second axis y; here it is world z.
        header.ty = tz;
        header.tlayer = i;
        std::memcpy(header.bmin, l.bmin, sizeof header.bmin);
        std::memcpy(header.bmax, l.bmax, sizeof header.bmax);
        header.width = static_cast<unsigned char>(l.width);
        header.height = static_cast<unsigned char>(l.height);
        header.minx = static_cast<unsigned char>(l.minx);
        header.maxx = static_cast<unsigned char>(l.maxx);
        header.miny = static_cast<unsigned char>(l.miny);
        header.maxy = static_cast<unsigned char>(l.maxy);
        header.hmin = static_cast<unsigned short>(l.hmin);
        header.hmax = static_cast<unsigned short>(l.hmax);
        Layer layer;
        layer.tx = tx;
        layer.tz = tz;
        if (dtStatusFailed(dtBuildTileCacheLayer(job.comp, &header, l.heights, l.areas, l.cons,
                                                 &layer.data, &layer.size)))
            return fail("could not store a tile layer");
        // Copies only the pointer; ownership of the buffer passes to out, and later to
        // BuildLayers' result.
        out.layers.push_back(layer);
    }
}

}  // namespace

// Expects at least one triangle, since untouched bounds are inverted, and settings that
// CheckSettings accepts. The clear below frees nothing, so the caller must have released or handed
// over any buffers in layers.
bool BuildLayers(const Geometry& g, const Settings& s, dtTileCacheCompressor& comp, Grid& grid,
                 std::vector<Layer>& layers, std::string* error) {
    layers.clear();
    error->clear();
    const float cs = s.cellSize, ch = s.cellHeight;
    TileJob job;
    job.g = &g;
    job.s = &s;
    job.comp = &comp;
    job.grid = &grid;
    // Each rounding errs towards caution. With cells 0.2 high, a height of 1.9 needs 10 cells and
    // a climb of 0.5 allows 2; with cells 0.3 wide, a radius of 0.5 takes 2, making the border 5.
    job.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / ch));
    job.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / ch));
    job.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / cs));
    // Cells beyond the tile's edge, so that erosion and filters see the neighbours' geometry.
    job.border = job.walkableRadius + 3;
    const int ts = s.tileSize;

    grid.orig[0] = g.bmin.x;
    grid.orig[1] = g.bmin.y;
    grid.orig[2] = g.bmin.z;
    grid.tileWorld = ts * cs;
    // Counted in floating point, because a huge scene would overflow the ints that rcCalcGridSize
    // fills in below.
    const double cellsX = std::ceil((g.bmax.x - g.bmin.x) / cs);
    const double cellsZ = std::ceil((g.bmax.z - g.bmin.z) / cs);
    if (std::ceil(cellsX / ts) * std::ceil(cellsZ / ts) > kMaxLayers) {
        *error = "the scene spans more than " + std::to_string(kMaxLayers) +
                 " tiles; raise cellSize or tileSize";
        return false;
    }
    const float bmin[3] = {g.bmin.x, g.bmin.y, g.bmin.z};
    const float bmax[3] = {g.bmax.x, g.bmax.y, g.bmax.z};
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, cs, &gw, &gh);
    // Rounds up to whole tiles: 100 cells at 48 per tile give 147 / 48 = 3. A scene too thin to
    // fill a cell still gets one tile.
    grid.tilesX = std::max(1, (gw + ts - 1) / ts);
    grid.tilesZ = std::max(1, (gh + ts - 1) / ts);

    // Walkability by slope, and each triangle's extent seen from above, once for all tiles.
    const int nv = static_cast<int>(g.verts.size() / 3);
    const int nt = static_cast<int>(g.tris.size() / 3);
    // Triangles start as unwalkable; the call below raises only those within the slope limit,
    // judging by their winding, which is why AddBox corrects mirrored boxes.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), RC_NULL_AREA);
    Context ctx;
    rcMarkWalkableTriangles(&ctx, s.agentMaxSlope, g.verts.data(), nv, g.tris.data(), nt,
                            areas.data());
    std::vector<float> triMin(static_cast<size_t>(nt) * 2), triMax(static_cast<size_t>(nt) * 2);
    for (int t = 0; t < nt; ++t) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 3; ++k) {
            const float* v = &g.verts[static_cast<size_t>(g.tris[t * 3 + k]) * 3];
            lo[0] = std::min(lo[0], v[0]);
            hi[0] = std::max(hi[0], v[0]);
            lo[1] = std::min(lo[1], v[2]);
            hi[1] = std::max(hi[1], v[2]);
        }
        triMin[t * 2] = lo[0];
        triMin[t * 2 + 1] = lo[1];
        triMax[t * 2] = hi[0];
        triMax[t * 2 + 1] = hi[1];
    }
    job.areas = &areas;
    job.triMin = &triMin;
    job.triMax = &triMax;

    // Rasterising is most of a bake: spread the tiles over a few threads. Where threads cannot
    // start (a build without them), this thread does every tile.
    const int tiles = grid.tilesX * grid.tilesZ;
    // Sized before any thread starts, so slots never move while workers write to them.
    std::vector<TileOut> outs(static_cast<size_t>(tiles));
    std::atomic<int> next{0};
    auto work = [&] {
        Worker w;
        // Each fetch_add claims one tile, so none is baked twice. Indices run along x first: with
        // 3 tiles in x, index 7 is tile (1, 2).
        for (int i; (i = next.fetch_add(1)) < tiles;)
            BakeTile(job, i % grid.tilesX, i / grid.tilesX, w, outs[static_cast<size_t>(i)]);
    };
    // hardware_concurrency may return 0, which the clamp turns into 1. The calling thread is one
    // of the workers, so at most 7 helpers start.
    const int wanted = std::min<int>(
        tiles, std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 8));
    std::vector<std::thread> helpers;
    for (int k = 1; k < wanted; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Helpers already running carry on, and the shared counter passes the remaining tiles
            // to them and this thread.
            break;
        }
    }
    work();
    // Helpers use this function's locals by reference, so they must finish before the results are
    // read or the function returns.
    for (std::thread& t : helpers) t.join();

    // In tile order, so that the mesh does not depend on which thread did what.
    for (TileOut& o : outs) {
        // The first error in tile order wins, but layers are gathered from every tile, so that the
        // failure path below frees them all.
        if (error->empty() && !o.error.empty()) *error = o.error;
        layers.insert(layers.end(), o.layers.begin(), o.layers.end());
    }
    // Checked again because stacked floors give a tile several layers, so a grid within the limit
    // can still exceed it.
    if (error->empty() && static_cast<int>(layers.size()) > kMaxLayers)
        *error = "the scene needs more than " + std::to_string(kMaxLayers) + " tiles";
    if (!error->empty()) {
        FreeLayers(layers);
        return false;
    }
    return true;
}

// Only for layers still owned by the caller; a buffer the tile cache has taken over must not be
// freed here.
void FreeLayers(std::vector<Layer>& layers) {
    for (Layer& l : layers) dtFree(l.data);
    layers.clear();
}

dtStatus CopyCompressor::compress(const unsigned char* buffer, const int bufferSize,
                                  unsigned char* compressed, const int maxCompressedSize,
                                  int* compressedSize) {
    // maxCompressedSize returns the input size, so a buffer sized by it always passes.
    if (bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
    *compressedSize = bufferSize;
    return DT_SUCCESS;
}

dtStatus CopyCompressor::decompress(const unsigned char* compressed, const int compressedSize,
                                    unsigned char* buffer, const int maxBufferSize,
                                    int* bufferSize) {
    if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
    std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
    *bufferSize = compressedSize;
    return DT_SUCCESS;
}

ScratchAlloc::~ScratchAlloc() {
    for (void* p : spill_) std::free(p);
}

// Ends the life of every piece handed out since the last reset: spilled ones are freed and the
// block may move when it grows.
void ScratchAlloc::reset() {
    for (void* p : spill_) std::free(p);
    spill_.clear();
    // Grows to one and a half times the demand: 100 KB asked of a 64 KB block makes it 150 KB,
    // leaving room for a somewhat larger rebuild.
    if (demand_ > block_.size()) block_.resize(demand_ + demand_ / 2);
    top_ = 0;
    demand_ = 0;
}

void* ScratchAlloc::alloc(const std::size_t size) {
    // 16-byte steps keep every piece aligned like malloc's (the block itself is).
    const std::size_t rounded = (size + 15) & ~static_cast<std::size_t>(15);
    // Counts spilled pieces as well, so that reset learns the full size a rebuild needed.
    demand_ += rounded;
    if (top_ + rounded <= block_.size()) {
        void* p = block_.data() + top_;
        top_ += rounded;
        return p;
    }
    // Growing the block now would move pieces already in use, so the overflow goes to the heap.
    // Returns null if that fails too.
    void* p = std::malloc(rounded);
    if (p) spill_.push_back(p);
    return p;
}

// Runs for each tile the cache builds; polygons of any other area get 0 and stay closed to
// queries.
void FlagWalkable::process(dtNavMeshCreateParams* params, unsigned char* polyAreas,
                           unsigned short* polyFlags) {
    for (int i = 0; i < params->polyCount; ++i)
        polyFlags[i] = polyAreas[i] == DT_TILECACHE_WALKABLE_AREA ? kWalkFlag : 0;
}

}  // namespace engine::nav
