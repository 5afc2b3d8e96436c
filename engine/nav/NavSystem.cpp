/*
 * Bakes a world's walkable mesh, keeps it current as obstacles come and go, and answers path
 * queries on it. Build drops the old mesh, turns colliders into tile layers, loads them into a
 * Detour tile cache and builds mesh tiles from there. Obstacle calls edit two queues, toCarve and
 * toUncarve; ProcessRequests feeds these to the cache in small batches, and Settle runs the cache
 * until the mesh has caught up. CalculatePath applies the queues first, snaps both ends to the
 * mesh, tries a straight ray and then falls back to a polygon search.
 */
#include "engine/nav/NavSystem.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourTileCache.h>
#include <chrono>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Entity.h"
#include "engine/nav/NavBuild.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"

namespace engine {

namespace {

// The frame phase does not matter to navigation: it only settles obstacle changes at the step.
constexpr int kNavSystemOrder = 400;
// Registers a factory during static initialisation, so no other code has to name NavSystem for a
// world to get one.
struct Registration {
    Registration() {
        RegisterFrameSystem(kNavSystemOrder, [] { return std::make_unique<NavSystem>(); });
    }
} g_registration;

// Routes beyond these limits are cut short, not refused: CalculatePath returns the part that fits
// and marks it Partial.
constexpr int kMaxPathPolys = 256;
constexpr int kMaxCorners = 256;
constexpr int kMaxSearchNodes = 2048;
// Corpses accumulate over a battle; each costs about a hundred bytes.
constexpr int kMaxObstacles = 2048;
// How far off the mesh a path end may lie: sideways, up or down (a unit's hip is ~1 m up).
constexpr float kSearchExtents[3] = {2, 4, 2};
// The tile cache takes at most 64 requests and rebuilds at most 64 tiles per update round,
// dropping any beyond; an obstacle touches at most 8 tiles, so 8 requests always fit.
constexpr int kRequestsPerBatch = DT_MAX_TOUCHED_TILES;

void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "ragtag: navigation: %s\n", line);
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// Owns the Detour objects and the helpers they were initialised with. cache, mesh and query are
// set together by a successful Build and null otherwise, so testing one of them is enough outside
// Build.
struct NavSystem::Impl {
    nav::CopyCompressor compressor;
    nav::ScratchAlloc scratch;
    nav::FlagWalkable flagger;
    dtTileCache* cache = nullptr;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    Ref<NavMeshSurface> owner;
    float agentRadius = 0, agentHeight = 0;

    // Borrowed pointers. An obstacle's slot_ is its index here, which lets Unregister remove it
    // without a search.
    std::vector<NavMeshObstacle*> obstacles;  // active and enabled ones, carved or not
    std::vector<NavMeshObstacle*> toCarve;
    std::vector<dtObstacleRef> toUncarve;
    int requests = 0;  // handed to the tile cache since it was last brought up to date

    bool warnedInput = false, warnedNoMesh = false, warnedObstacle = false, warnedFull = false,
         warnedUpdate = false, warnedLarge = false;

    dtPolyRef polys[kMaxPathPolys];
    float straight[kMaxCorners * 3];
    unsigned char straightFlags[kMaxCorners];
    dtPolyRef straightRefs[kMaxCorners];

    Impl() { filter.setIncludeFlags(nav::kWalkFlag); }
    // The body runs before the members are destroyed, so the cache is freed while its allocator
    // and compressor still exist.
    ~Impl() { FreeMesh(); }

    void FreeMesh() {
        dtFreeNavMeshQuery(query);
        dtFreeTileCache(cache);
        dtFreeNavMesh(mesh);
        query = nullptr;
        cache = nullptr;
        mesh = nullptr;
    }

    // Drops the mesh; registered obstacles stay and are carved into the next one.
    void Drop() {
        // Handles and queued removals refer to the old cache and mean nothing to the next one, so
        // they are cleared along with it. The obstacles list survives, and Build queues from it
        // again.
        FreeMesh();
        owner = nullptr;
        for (NavMeshObstacle* o : obstacles) {
            o->handle_ = 0;
            o->queued_ = false;
        }
        toCarve.clear();
        toUncarve.clear();
        requests = 0;
    }

    // Runs the tile cache until every request so far is in the mesh.
    void Settle() {
        // A non-zero count implies a live cache, because requests are counted only when one exists
        // and Drop resets the count.
        if (requests == 0) return;
        bool done = false;
        // Each update call rebuilds at most one tile, so a batch needs many: 8 requests touching 8
        // tiles each take about 64 rounds. The cap ends the loop even if the cache never reports
        // itself up to date, and a failed tile does not stop the others.
        for (int round = 0; round < 1024 && !done; ++round) {
            if (dtStatusFailed(cache->update(0, mesh, &done)) && !warnedUpdate) {
                warnedUpdate = true;
                Warn("a tile could not be rebuilt around an obstacle");
            }
        }
        requests = 0;
    }

    void Queue(NavMeshObstacle& o) {
        // Without a cache nothing is queued, since Build queues every registered obstacle once a
        // mesh exists. The queued_ flag keeps an obstacle from entering toCarve twice.
        if (!cache || o.queued_) return;
        o.queued_ = true;
        toCarve.push_back(&o);
    }
};

NavSystem::NavSystem() : impl_(std::make_unique<Impl>()) {}
// The world retires every obstacle (OnDisable) before its systems go.
NavSystem::~NavSystem() = default;

bool NavSystem::hasNavMesh() const {
    return impl_->mesh != nullptr;
}

// ---- baking --------------------------------------------------------------------------------

bool NavSystem::Build(NavMeshSurface& surface) {
    Impl& m = *impl_;
    // Comes before the checks, so every failure below leaves the world with no mesh rather than a
    // stale one.
    m.Drop();
    const char* name = surface.entity().name.c_str();
    const nav::Settings s{surface.agentRadius,   surface.agentHeight, surface.agentMaxClimb,
                          surface.agentMaxSlope, surface.cellSize,    surface.cellHeight,
                          surface.tileSize};
    if (auto fault = nav::CheckSettings(s)) {
        Warn("'%s' cannot bake: %s %s", name, fault.field.c_str(), fault.reason.c_str());
        return false;
    }
    std::string why;
    nav::Geometry g;
    nav::CollectGeometry(*surface.entity().world(), surface.layerMask, g);
    if (g.empty()) {
        Warn("'%s' has nothing to bake: no static collider on its layers", name);
        return false;
    }
    nav::Grid grid;
    std::vector<nav::Layer> layers;
    if (!nav::BuildLayers(g, s, m.compressor, grid, layers, &why)) {
        Warn("'%s' cannot bake: %s", name, why.c_str());
        return false;
    }
    if (layers.empty()) {
        Warn("'%s' baked no walkable ground", name);
        return false;
    }

    // Layer data changes owner as addTile accepts it. If layer 3 of 5 is refused, the cache owns 0
    // to 2 and frees them in FreeMesh, while this loop frees 3 and 4. Once all are added, callers
    // pass layers.size() and the loop frees nothing.
    auto fail = [&](const char* what, std::size_t firstUntaken) {
        for (std::size_t i = firstUntaken; i < layers.size(); ++i) dtFree(layers[i].data);
        m.FreeMesh();
        Warn("'%s' cannot bake: %s", name, what);
        return false;
    };
    const int count = static_cast<int>(layers.size());

    dtTileCacheParams tcp;
    std::memset(&tcp, 0, sizeof tcp);
    std::memcpy(tcp.orig, grid.orig, sizeof tcp.orig);
    tcp.cs = s.cellSize;
    tcp.ch = s.cellHeight;
    tcp.width = s.tileSize;
    tcp.height = s.tileSize;
    tcp.walkableHeight = s.agentHeight;
    tcp.walkableRadius = s.agentRadius;
    tcp.walkableClimb = s.agentMaxClimb;
    tcp.maxSimplificationError = 1.3f;
    tcp.maxTiles = count;
    tcp.maxObstacles = kMaxObstacles;
    m.cache = dtAllocTileCache();
    if (!m.cache || dtStatusFailed(m.cache->init(&tcp, &m.scratch, &m.compressor, &m.flagger)))
        return fail("the tile cache did not start", 0);

    // 32-bit polygon references: tile bits for the layers, the rest (at least 10) for polygons.
    const int tileBits = static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned>(count))));
    // Five layers round up to 8 tiles, which takes 3 bits and leaves 22 - 3 = 19 bits for
    // polygons. The remaining 10 bits of the reference are the salt, the fewest Detour's init
    // accepts.
    dtNavMeshParams np;
    std::memset(&np, 0, sizeof np);
    std::memcpy(np.orig, grid.orig, sizeof np.orig);
    np.tileWidth = grid.tileWorld;
    np.tileHeight = grid.tileWorld;
    np.maxTiles = 1 << tileBits;
    np.maxPolys = 1 << (22 - tileBits);
    m.mesh = dtAllocNavMesh();
    if (!m.mesh || dtStatusFailed(m.mesh->init(&np))) return fail("the mesh did not start", 0);
    m.query = dtAllocNavMeshQuery();
    if (!m.query || dtStatusFailed(m.query->init(m.mesh, kMaxSearchNodes)))
        return fail("the query did not start", 0);

    for (std::size_t i = 0; i < layers.size(); ++i) {
        // With the free-data flag the cache takes ownership of the buffer on success, and no copy
        // is made.
        if (dtStatusFailed(m.cache->addTile(layers[i].data, layers[i].size,
                                            DT_COMPRESSEDTILE_FREE_DATA, nullptr)))
            return fail("a tile did not fit the tile cache", i);
    }
    // One buildNavMeshTilesAt call covers all layers stacked at a grid position, so layers at
    // (0,0), (0,0), (1,0) need two calls. The test against the previous entry relies on equal
    // positions being adjacent.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Layers come tile by tile; build each tile once.
        if (i > 0 && layers[i].tx == layers[i - 1].tx && layers[i].tz == layers[i - 1].tz) continue;
        if (dtStatusFailed(m.cache->buildNavMeshTilesAt(layers[i].tx, layers[i].tz, m.mesh)))
            return fail("a tile could not be built", layers.size());
    }

    // Set only once the mesh is complete. The agent sizes must be in place before ProcessRequests,
    // because Carve widens and deepens each shape by them.
    m.owner = &surface;
    m.agentRadius = s.agentRadius;
    m.agentHeight = s.agentHeight;
    for (NavMeshObstacle* o : m.obstacles) m.Queue(*o);
    ProcessRequests();
    return true;
}

void NavSystem::Release(const NavMeshSurface& surface) {
    // A surface that a later bake has replaced no longer owns the mesh, so disabling it leaves the
    // newer mesh alone.
    if (impl_->owner.get() == &surface) impl_->Drop();
}

// ---- obstacles -----------------------------------------------------------------------------

void NavSystem::AddObstacle(NavMeshObstacle& o) {
    Impl& m = *impl_;
    // A registered obstacle is left as it is, so a repeated add cannot list it twice.
    if (o.slot_ >= 0) return;
    o.slot_ = static_cast<int>(m.obstacles.size());
    m.obstacles.push_back(&o);
    m.Queue(o);
}

void NavSystem::RemoveObstacle(NavMeshObstacle& o) {
    if (o.slot_ < 0) return;
    Unregister(o);
    Impl& m = *impl_;
    // A pending carve is withdrawn so that toCarve keeps no pointer to an obstacle that may be
    // about to go. The find succeeds because queued_ is true only while the obstacle is in that
    // list.
    if (o.queued_) {
        m.toCarve.erase(std::find(m.toCarve.begin(), m.toCarve.end(), &o));
        o.queued_ = false;
    }
    if (o.handle_) {
        m.toUncarve.push_back(o.handle_);
        o.handle_ = 0;
    }
}

void NavSystem::RefreshObstacle(NavMeshObstacle& o) {
    if (o.slot_ < 0) return;
    Impl& m = *impl_;
    // An existing carve cannot be edited in place: it is queued for removal and the obstacle is
    // queued anew. ProcessRequests handles removals first, so the old shape goes before the new
    // one is added.
    if (o.handle_) {
        m.toUncarve.push_back(o.handle_);
        o.handle_ = 0;
    }
    m.Queue(o);
}

void NavSystem::Unregister(NavMeshObstacle& o) {
    auto& list = impl_->obstacles;
    // Fills the gap with the last entry to avoid shifting the list: removing A from A, B, C gives
    // C, B, with C's slot_ now 0. When o is itself the last entry, the same lines still work
    // because slot_ becomes -1 only at the end.
    NavMeshObstacle* last = list.back();
    list[static_cast<std::size_t>(o.slot_)] = last;
    last->slot_ = o.slot_;
    list.pop_back();
    o.slot_ = -1;
}

void NavSystem::UpdateObstacles() {
    if (!impl_->toCarve.empty() || !impl_->toUncarve.empty()) ProcessRequests();
}

namespace {
// Adds the wall time of its scope to a tally.
struct BusyTime {
    double& tally;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Adding the time in the destructor means that early returns are counted too.
    ~BusyTime() {
        tally += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};
}  // namespace

void NavSystem::OnPhysicsStep(float) {
    BusyTime busy{busySeconds_};
    // UpdateObstacles keeps no time of its own. CalculatePath, which also calls it, has its own
    // BusyTime, so the work is not tallied twice.
    UpdateObstacles();
}

void NavSystem::ProcessRequests() {
    Impl& m = *impl_;
    // With no mesh the queues are emptied and the flags reset, otherwise Queue would turn these
    // obstacles away after the next bake.
    if (!m.cache) {
        for (NavMeshObstacle* o : m.toCarve) o->queued_ = false;
        m.toCarve.clear();
        m.toUncarve.clear();
        return;
    }
    for (dtObstacleRef ref : m.toUncarve) {
        // The ninth request of a batch first waits for the eight before it to reach the mesh,
        // which stays within the cache's limits. Refused removals do not count, as they leave
        // nothing to settle.
        if (m.requests >= kRequestsPerBatch) m.Settle();
        if (dtStatusSucceed(m.cache->removeObstacle(ref))) ++m.requests;
    }
    m.toUncarve.clear();
    for (NavMeshObstacle* o : m.toCarve) {
        o->queued_ = false;
        if (m.requests >= kRequestsPerBatch) m.Settle();
        Carve(*o);
    }
    m.toCarve.clear();
    m.Settle();
}

// Expects handle_ to be 0, which holds for queued obstacles, so storing the new handle loses no
// live carve. If the carve is refused, the obstacle stays registered with handle_ 0 and is tried
// again only when it is refreshed, re-enabled or a new mesh is baked.
void NavSystem::Carve(NavMeshObstacle& o) {
    Impl& m = *impl_;
    const Transform& t = o.transform();
    dtObstacleRef ref = 0;
    dtStatus status = DT_FAILURE;
    bool finite = true;
    if (o.shape == NavMeshObstacleShape::Capsule) {
        const Vec3 c = t.TransformPoint(o.center);
        const Vec3 sc = t.lossyScale();
        // A cylinder cannot be oval, so the larger horizontal scale wins: radius 0.5 under scale
        // (2, 1, 3) becomes 1.5.
        const float r = std::fabs(o.radius) * std::max(std::fabs(sc.x), std::fabs(sc.z));
        const float h = std::fabs(o.height) * std::fabs(sc.y);
        // Detour's cylinder stands on its lowest point.
        const float pos[3] = {c.x, c.y - h * 0.5f - m.agentHeight, c.z};
        finite = Finite(c) && std::isfinite(r) && std::isfinite(h);
        if (finite) status = m.cache->addObstacle(pos, r + m.agentRadius, h + m.agentHeight, &ref);
    } else {
        // The upright box, turned like the entity about y, that holds the whole box.
        const Quat q = t.rotation();
        const Vec3 f = q * Vec3::forward(), rt = q * Vec3::right();
        // Yaw is read from whichever of forward and right lies flatter, since a nearly vertical
        // axis has no dependable heading. For an entity pitched by 90 degrees forward has no
        // horizontal length, so right = (1, 0, 0) gives yaw 0.
        const float yaw = f.x * f.x + f.z * f.z >= rt.x * rt.x + rt.z * rt.z
                              ? std::atan2(f.x, f.z)
                              : std::atan2(-rt.z, rt.x);
        // The world x and z axes turned by yaw. Projecting corners on them measures the box in its
        // own turned frame.
        const Vec3 ax{std::cos(yaw), 0, -std::sin(yaw)}, az{std::sin(yaw), 0, std::cos(yaw)};
        const Vec3 h = o.size * 0.5f;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        // The bits of i choose the corner's signs: i = 5 (binary 101) is +x, -y, +z. Transforming
        // all eight corners brings scale and tilt into the bounds.
        for (int i = 0; i < 8; ++i) {
            const Vec3 p = t.TransformPoint({o.center.x + (i & 1 ? h.x : -h.x),
                                             o.center.y + (i & 2 ? h.y : -h.y),
                                             o.center.z + (i & 4 ? h.z : -h.z)});
            finite = finite && Finite(p);
            const float v[3] = {Vec3::Dot(p, ax), p.y, Vec3::Dot(p, az)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        if (finite && std::isfinite(yaw)) {
            // The middle is found in the turned frame and then carried back to world axes through
            // ax and az. Height needs no turning and is handled apart.
            const float mx = (lo[0] + hi[0]) * 0.5f, mz = (lo[2] + hi[2]) * 0.5f;
            const Vec3 mid = ax * mx + az * mz;
            // A box from y = 0 to 1 with agent height 1.8 gets bottom -1.8, centre -0.4 and half
            // height 1.4, so the top remains at 1.
            const float bottom = lo[1] - m.agentHeight;
            const float centre[3] = {mid.x, (bottom + hi[1]) * 0.5f, mid.z};
            const float half[3] = {(hi[0] - lo[0]) * 0.5f + m.agentRadius, (hi[1] - bottom) * 0.5f,
                                   (hi[2] - lo[2]) * 0.5f + m.agentRadius};
            status = m.cache->addBoxObstacle(centre, half, yaw, &ref);
        } else {
            finite = false;
        }
    }
    if (!finite) {
        if (!m.warnedObstacle) {
            m.warnedObstacle = true;
            Warn("obstacle on '%s' is not carved: its placement is not a number",
                 o.entity().name.c_str());
        }
        return;
    }
    if (dtStatusFailed(status)) {
        if (!m.warnedFull) {
            m.warnedFull = true;
            Warn("obstacle on '%s' is not carved: more than %d obstacles at once",
                 o.entity().name.c_str(), kMaxObstacles);
        }
        return;
    }
    // Stored before the mesh has changed; the shape is cut out when Settle next runs.
    o.handle_ = ref;
    ++m.requests;
    // The tile cache carves an obstacle into its first 8 tile layers only; say so when a shape
    // reaches further, rather than leave part of it open without a word.
    float lo[3], hi[3];
    dtCompressedTileRef touched[64];
    int n = 0;
    m.cache->getObstacleBounds(m.cache->getObstacleByRef(ref), lo, hi);
    // The buffer holds more than the 8 tiles an obstacle may touch, so that a larger reach shows
    // up in n.
    m.cache->queryTiles(lo, hi, touched, &n, 64);
    if (n > DT_MAX_TOUCHED_TILES && !m.warnedLarge) {
        m.warnedLarge = true;
        Warn("obstacle on '%s' reaches over %d tiles and is carved only partly",
             o.entity().name.c_str(), DT_MAX_TOUCHED_TILES);
    }
}

// ---- queries -------------------------------------------------------------------------------

bool NavSystem::CalculatePath(Vec3 from, Vec3 to, NavMeshPath& path, const Entity* who) {
    BusyTime busy{busySeconds_};
    Impl& m = *impl_;
    // Cleared first, so a refused or failed query leaves no corners from an earlier path.
    path.Clear();
    if (!Finite(from) || !Finite(to)) {
        if (!m.warnedInput) {
            m.warnedInput = true;
            Warn("path for '%s' refused: a position is not a number",
                 who ? who->name.c_str() : "?");
        }
        return false;
    }
    // Must precede the polygon lookups below: rebuilding a tile invalidates references into its
    // old version.
    UpdateObstacles();
    if (!m.query) {
        if (!m.warnedNoMesh) {
            m.warnedNoMesh = true;
            Warn("path for '%s' asked for with no baked mesh (is there a NavMeshSurface?)",
                 who ? who->name.c_str() : "?");
        }
        return false;
    }
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    dtPolyRef startRef = 0, endRef = 0;
    float start[3], end[3];
    // Detour reports success even when no polygon lies within the search box, so the reference has
    // to be tested as well. start and end receive the nearest points on the mesh, and the path
    // runs between those rather than the raw positions.
    if (dtStatusFailed(m.query->findNearestPoly(a, kSearchExtents, &m.filter, &startRef, start)) ||
        !startRef)
        return false;
    if (dtStatusFailed(m.query->findNearestPoly(b, kSearchExtents, &m.filter, &endRef, end)) ||
        !endRef)
        return false;
    // Most units see their target across open ground; a walk along the mesh settles those
    // without a search, and with the truly straight line.
    float hit = 0, normal[3];
    int npolys = 0;
    dtStatus status = m.query->raycast(startRef, start, end, &m.filter, &hit, normal, m.polys,
                                       &npolys, kMaxPathPolys);
    // FLT_MAX means the ray met no wall. The ray ignores height, so the last polygon must also be
    // the target's: otherwise a ray passing beneath a target on an upper floor would count as
    // arrival.
    if (dtStatusSucceed(status) && !dtStatusDetail(status, DT_BUFFER_TOO_SMALL) && hit == FLT_MAX &&
        npolys > 0 && m.polys[npolys - 1] == endRef) {
        path.corners_.push_back({start[0], start[1], start[2]});
        path.corners_.push_back({end[0], end[1], end[2]});
        path.status_ = NavMeshPathStatus::Complete;
        return true;
    }
    npolys = 0;
    status =
        m.query->findPath(startRef, endRef, start, end, &m.filter, m.polys, &npolys, kMaxPathPolys);
    if (dtStatusFailed(status) || npolys == 0) return false;
    // An unreachable target is not a failure: findPath returns the polygons leading to the closest
    // place it reached, and the result is marked Partial.
    bool complete = m.polys[npolys - 1] == endRef && !dtStatusDetail(status, DT_PARTIAL_RESULT);
    if (m.polys[npolys - 1] != endRef) {
        // Stop where the search came nearest to the target.
        float nearest[3];
        if (dtStatusSucceed(
                m.query->closestPointOnPoly(m.polys[npolys - 1], end, nearest, nullptr)))
            dtVcopy(end, nearest);
    }
    int ncorners = 0;
    status = m.query->findStraightPath(start, end, m.polys, npolys, m.straight, m.straightFlags,
                                       m.straightRefs, &ncorners, kMaxCorners);
    if (dtStatusFailed(status) || ncorners == 0) return false;
    // The corner buffer filled up before the end, so the corners are valid but stop short of the
    // goal.
    if (dtStatusDetail(status, DT_BUFFER_TOO_SMALL)) complete = false;
    path.corners_.reserve(static_cast<std::size_t>(ncorners));
    for (int i = 0; i < ncorners; ++i)
        path.corners_.push_back({m.straight[i * 3], m.straight[i * 3 + 1], m.straight[i * 3 + 2]});
    path.status_ = complete ? NavMeshPathStatus::Complete : NavMeshPathStatus::Partial;
    return true;
}

}  // namespace engine
